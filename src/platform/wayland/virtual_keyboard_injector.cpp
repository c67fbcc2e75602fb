// Keystrokes through the virtual keyboard of wlroots compositors (sway and others), on a
// connection of the program's own.
//
// One virtual keyboard serves the whole program: a keyboard made for one keystroke loses its
// first key in sway, because the seat hands the new device to the focused client only after the
// key went out. It is made on first use and kept; when its connection breaks, the next opening
// makes a new one. It uploads the user's complete layout: applications then read the keys with
// the keymap they already know (GTK 3 ignores a Control binding on the last key of a tiny keymap).

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/wayland/injected_keyboard.h"
#include "platform/wayland/key_injector_route.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_platform.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace verbastra {

namespace {

// How long the applications get to take up the seat's first keyboard, when the program's is the
// first. Happens once per keyboard and only on seats without a physical one (headless sessions).
constexpr std::chrono::milliseconds kFirstSeatKeyboardSettle{200};

using ManagerPtr = wl::ProxyPtr<zwp_virtual_keyboard_manager_v1, zwp_virtual_keyboard_manager_v1_destroy>;
using VirtualKeyboardPtr = wl::ProxyPtr<zwp_virtual_keyboard_v1, zwp_virtual_keyboard_v1_destroy>;

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd& operator=(UniqueFd&&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::uint32_t nowMillis() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// An in-memory file with the keymap text and its final NUL, as the keymap request wants.
Result<UniqueFd> keymapFile(const std::string& text) {
    UniqueFd file(memfd_create("verbastra-keymap", MFD_CLOEXEC));
    if (file.get() < 0) return fail(std::string("cannot make the keymap file: ") + std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size() + 1) {
        const ssize_t n = write(file.get(), text.c_str() + written, text.size() + 1 - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(std::string("cannot write the keymap file: ") + std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
    return file;
}

// The program's virtual keyboard: it uploads its keymap and tells the compositor the modifiers
// and layout itself.
class VirtualKeyboard final : public InjectedKeyboard {
public:
    // On `connection` when given, else on a new one.
    static Result<std::shared_ptr<VirtualKeyboard>> create(std::unique_ptr<wl::Connection> connection);

private:
    VirtualKeyboard() : InjectedKeyboard("the virtual keyboard") {}

    void sendKey(xkb_keycode_t code, bool down, xkb_state_component changed) override {
        zwp_virtual_keyboard_v1_key(keyboard_.get(), nowMillis(), code - xkb::kEvdevOffset,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        if (changed & (XKB_STATE_MODS_EFFECTIVE | XKB_STATE_LAYOUT_EFFECTIVE)) sendModifiers();
    }

    Status selectLayout(xkb_layout_index_t layout) override {
        if (xkb_state_serialize_layout(state(), XKB_STATE_LAYOUT_EFFECTIVE) == layout) return ok();
        xkb_state_update_mask(state(), xkb_state_serialize_mods(state(), XKB_STATE_MODS_DEPRESSED),
                              xkb_state_serialize_mods(state(), XKB_STATE_MODS_LATCHED),
                              xkb_state_serialize_mods(state(), XKB_STATE_MODS_LOCKED), 0, 0, layout);
        sendModifiers();
        return sync();
    }

    void sendModifiers() {
        zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), xkb_state_serialize_mods(state(), XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state(), XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state(), XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state(), XKB_STATE_LAYOUT_EFFECTIVE));
    }

    SeatPtr seat_;
    ManagerPtr manager_;
    VirtualKeyboardPtr keyboard_;
};

Result<std::shared_ptr<VirtualKeyboard>> VirtualKeyboard::create(std::unique_ptr<wl::Connection> connection) {
    if (!connection) {
        auto opened = wl::Connection::open();
        if (!opened.ok()) return key_error::injectionFailed(opened.error());
        connection = std::move(opened.value());
    }
    std::shared_ptr<VirtualKeyboard> kb(new VirtualKeyboard());
    kb->adopt(std::move(connection));
    wl::Connection& wl = kb->connection();

    if (!offersVirtualKeyboard(wl)) return key_error::injectionFailed(virtualKeyboardRefusal());
    kb->seat_.reset(wl.bind<wl_seat>(&wl_seat_interface, kSeatVersion));
    if (!kb->seat_) return key_error::injectionFailed("this Wayland compositor offers no seat");
    kb->manager_.reset(wl.bind<zwp_virtual_keyboard_manager_v1>(&zwp_virtual_keyboard_manager_v1_interface, 1));

    const SeatKeyboardInfo seat = seatKeyboard(wl);
    auto keymap = userKeymap(kb->context(), seat);
    if (!keymap.ok()) return key_error::injectionFailed(keymap.error());
    if (auto s = kb->useKeymap(std::move(keymap.value())); !s.ok()) return Error{s.error()};
    std::unique_ptr<char, decltype(&std::free)> text(xkb_keymap_get_as_string(kb->keymap(), XKB_KEYMAP_FORMAT_TEXT_V1),
                                                     &std::free);
    if (!text) return key_error::injectionFailed("the keyboard layout could not be prepared");

    auto file = keymapFile(text.get());
    if (!file.ok()) return key_error::injectionFailed(file.error());

    kb->keyboard_.reset(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(kb->manager_.get(), kb->seat_.get()));
    zwp_virtual_keyboard_v1_keymap(kb->keyboard_.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.value().get(),
                                   static_cast<std::uint32_t>(std::strlen(text.get()) + 1));
    if (auto s = kb->sync(); !s.ok()) return Error{s.error()};
    // A seat without a keyboard until now gains one: the focused application asks for it only
    // when told, and a key sent before that is lost (measured in headless sway).
    if (!(seat.capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) std::this_thread::sleep_for(kFirstSeatKeyboardSettle);
    return kb;
}

std::mutex programKeyboardMutex;
std::shared_ptr<VirtualKeyboard> programKeyboard;

}  // namespace

bool offersVirtualKeyboard(const wl::Connection& connection) {
    return connection.offers(zwp_virtual_keyboard_manager_v1_interface.name);
}

std::string virtualKeyboardRefusal() {
    return "this Wayland compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1), which sway and "
           "other wlroots compositors offer";
}

Result<std::unique_ptr<KeyInjector>> openVirtualKeyboardInjectorOn(std::unique_ptr<wl::Connection> connection) {
    auto keyboard = sharedKeyboard(programKeyboardMutex, programKeyboard,
                                   [&connection] { return VirtualKeyboard::create(std::move(connection)); });
    if (!keyboard.ok()) return Error{keyboard.error()};
    return std::unique_ptr<KeyInjector>(std::make_unique<InjectedKeyboardInjector>(std::move(keyboard.value())));
}

Result<std::unique_ptr<KeyInjector>> openVirtualKeyboardInjector() { return openVirtualKeyboardInjectorOn(nullptr); }

}  // namespace verbastra
