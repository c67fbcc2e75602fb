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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wayland/shortcut_hold.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_platform.h"
#include "platform/wayland/xkb_layout.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace verbastra {

namespace {

// wl_seat 5 has the release request; nothing newer is needed.
constexpr std::uint32_t kSeatVersion = 5;
// How long the applications get to take up the seat's first keyboard, when the program's is the
// first. Happens once per keyboard and only on seats without a physical one (headless sessions).
constexpr std::chrono::milliseconds kFirstSeatKeyboardSettle{200};

void releaseSeat(wl_seat* seat) {
    if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(seat);
    } else {
        wl_seat_destroy(seat);
    }
}

void releaseKeyboard(wl_keyboard* keyboard) {
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(keyboard);
    } else {
        wl_keyboard_destroy(keyboard);
    }
}

using SeatPtr = wl::ProxyPtr<wl_seat, releaseSeat>;
using KeyboardPtr = wl::ProxyPtr<wl_keyboard, releaseKeyboard>;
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

// What the seat tells a client about its keyboard: whether it has one, and the keymap in use.
struct SeatKeyboardInfo {
    std::uint32_t capabilities = 0;
    std::optional<std::string> keymapText;
};

void onSeatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<SeatKeyboardInfo*>(data)->capabilities = capabilities;
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {&onSeatCapabilities, &onSeatName};

// Copies the keymap out of the compositor's read-only shared memory; never throws into libwayland.
void onKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) noexcept {
    const UniqueFd owned(fd);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) return;
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, owned.get(), 0);
    if (mapped == MAP_FAILED) return;
    try {
        const char* text = static_cast<const char*>(mapped);
        static_cast<SeatKeyboardInfo*>(data)->keymapText = std::string(text, strnlen(text, size));
    } catch (...) {
        // Out of memory: the layout then comes from the defaults.
    }
    munmap(mapped, size);
}
void onEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener = {&onKeymap, &onEnter, &onLeave, &onKey, &onModifiers, &onRepeatInfo};

// One key request: a key and the keys to hold around it for its level. `layout` is set for
// characters, which are typed in the layout that has them.
struct Stroke {
    xkb_keycode_t key = 0;
    std::optional<xkb_layout_index_t> layout;
    std::vector<xkb_keycode_t> modifierKeys;
};

std::uint32_t nowMillis() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The program's virtual keyboard and the state of its keys. Thread rule: every public method
// takes the keyboard's mutex, so commands on different worker threads take turns.
class VirtualKeyboard {
public:
    static Result<std::shared_ptr<VirtualKeyboard>> create();

    // Whether the connection still answers; a broken one is never used again.
    bool alive() {
        std::lock_guard guard(mutex_);
        if (!broken_ && !connection_->roundtrip()) broken_ = true;
        return !broken_;
    }

    // `held` lists the keys the caller pressed and did not release; each call keeps it current.
    Status press(const Key& key, std::vector<xkb_keycode_t>& held) {
        std::lock_guard guard(mutex_);
        auto stroke = resolve(key);
        if (!stroke.ok()) return Error{stroke.error()};
        if (auto s = selectLayout(stroke.value().layout); !s.ok()) return s;
        for (xkb_keycode_t modifier : stroke.value().modifierKeys) {
            if (isDown(modifier)) continue;
            if (auto s = sendKey(modifier, true, held); !s.ok()) return s;
        }
        return sendKey(stroke.value().key, true, held);
    }

    // Lets the key go, then the level keys pressed for it.
    Status release(const Key& key, std::vector<xkb_keycode_t>& held) {
        std::lock_guard guard(mutex_);
        auto stroke = resolve(key);
        if (!stroke.ok()) return Error{stroke.error()};
        if (auto s = sendKey(stroke.value().key, false, held); !s.ok()) return s;
        const auto& modifiers = stroke.value().modifierKeys;
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
            if (!isDown(*it)) continue;
            if (auto s = sendKey(*it, false, held); !s.ok()) return s;
        }
        return ok();
    }

    // Press and release, with the level keys around it that were not down already.
    Status click(const Key& key, std::vector<xkb_keycode_t>& held) {
        std::lock_guard guard(mutex_);
        auto stroke = resolve(key);
        if (!stroke.ok()) return Error{stroke.error()};
        if (auto s = selectLayout(stroke.value().layout); !s.ok()) return s;
        std::vector<xkb_keycode_t> pressedHere;
        for (xkb_keycode_t modifier : stroke.value().modifierKeys) {
            if (isDown(modifier)) continue;
            if (auto s = sendKey(modifier, true, held); !s.ok()) return s;
            pressedHere.push_back(modifier);
        }
        if (auto s = sendKey(stroke.value().key, true, held); !s.ok()) return s;
        if (auto s = sendKey(stroke.value().key, false, held); !s.ok()) return s;
        for (auto it = pressedHere.rbegin(); it != pressedHere.rend(); ++it) {
            if (auto s = sendKey(*it, false, held); !s.ok()) return s;
        }
        return ok();
    }

    // Releases what a caller left down, latest first (best effort: the caller is going away).
    void releaseAll(std::vector<xkb_keycode_t>& held) {
        std::lock_guard guard(mutex_);
        while (!held.empty()) {
            if (!sendKey(held.back(), false, held).ok()) break;
        }
    }

private:
    VirtualKeyboard() = default;

    Result<Stroke> resolve(const Key& key) const {
        switch (key.kind) {
            case Key::Kind::Control:
                if (auto code = layout_->controlKey()) return Stroke{*code, std::nullopt, {}};
                return key_error::injectionFailed("the keyboard layout has no Control key");
            case Key::Kind::Shift:
                if (auto code = layout_->shiftKey()) return Stroke{*code, std::nullopt, {}};
                return key_error::injectionFailed("the keyboard layout has no Shift key");
            case Key::Kind::Insert:
                if (auto code = layout_->insertKey()) return Stroke{*code, std::nullopt, {}};
                return key_error::injectionFailed("the keyboard layout has no Insert key");
            case Key::Kind::Character:
                break;
        }
        auto found = layout_->keyFor(key.character);
        if (!found) return key_error::noKeyForCharacter();
        return Stroke{found->keycode, found->layout, std::move(found->modifierKeys)};
    }

    bool isDown(xkb_keycode_t code) const { return std::find(down_.begin(), down_.end(), code) != down_.end(); }

    // Switches the keyboard to the layout (group) a character is on, so the key types it.
    Status selectLayout(std::optional<xkb_layout_index_t> layout) {
        if (!layout || xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE) == *layout) return ok();
        xkb_state_update_mask(state_.get(), xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_DEPRESSED),
                              xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LATCHED),
                              xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LOCKED), 0, 0, *layout);
        sendModifiers();
        return sync();
    }

    // One key request, the modifiers request when the key changed them, then a round trip.
    Status sendKey(xkb_keycode_t code, bool down, std::vector<xkb_keycode_t>& held) {
        if (broken_) return brokenError();
        zwp_virtual_keyboard_v1_key(keyboard_.get(), nowMillis(), code - xkb::kEvdevOffset,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        const xkb_state_component changed = xkb_state_update_key(state_.get(), code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        if (down) {
            down_.push_back(code);
            held.push_back(code);  // listed before the check: a failed press may still have landed
        } else {
            std::erase(down_, code);
            std::erase(held, code);
        }
        if (changed & (XKB_STATE_MODS_EFFECTIVE | XKB_STATE_LAYOUT_EFFECTIVE)) sendModifiers();
        return sync();
    }

    void sendModifiers() {
        zwp_virtual_keyboard_v1_modifiers(keyboard_.get(),
                                          xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE));
    }

    // Waits until the compositor handled the requests, so a refusal belongs to this step.
    Status sync() {
        if (!broken_ && connection_->roundtrip()) return ok();
        broken_ = true;
        return brokenError();
    }

    Error brokenError() const {
        return key_error::injectionFailed("the Wayland compositor ended the virtual keyboard: " +
                                          connection_->errorText());
    }

    std::mutex mutex_;
    // Declared in the order they are made; destroyed in reverse, the connection last.
    std::unique_ptr<wl::Connection> connection_;
    SeatPtr seat_;
    ManagerPtr manager_;
    VirtualKeyboardPtr keyboard_;
    xkb::ContextPtr context_;
    xkb::KeymapPtr keymap_;
    std::optional<xkb::Layout> layout_;
    xkb::StatePtr state_;
    std::vector<xkb_keycode_t> down_;  // keys down on the virtual keyboard, in the order pressed
    bool broken_ = false;
};

// The seat's keyboard as the compositor shows it to a client: whether the seat has one, and the
// keymap in use. The seat object is bound for this question alone, so no later event reaches the
// listener's data.
SeatKeyboardInfo seatKeyboard(wl::Connection& connection) {
    SeatKeyboardInfo info;
    const SeatPtr seat(connection.bind<wl_seat>(&wl_seat_interface, kSeatVersion));
    if (!seat) return info;
    wl_seat_add_listener(seat.get(), &kSeatListener, &info);
    if (!connection.roundtrip() || !(info.capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) return info;
    KeyboardPtr keyboard(wl_seat_get_keyboard(seat.get()));
    wl_keyboard_add_listener(keyboard.get(), &kKeyboardListener, &info);
    connection.roundtrip();
    return info;
}

// The user's layout: the seat's own keymap, else the defaults and XKB_DEFAULT_* of the environment.
Result<xkb::KeymapPtr> userKeymap(xkb_context* context, const SeatKeyboardInfo& seat) {
    // The seat's keymap is that of the keyboard that typed last, which may be another tool's few keys.
    if (seat.keymapText) {
        auto keymap = xkb::keymapFromText(context, *seat.keymapText);
        if (keymap.ok() && xkb::Layout(keymap.value().get()).isComplete()) return std::move(keymap.value());
    }
    return xkb::keymapFromNames(context);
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

Result<std::shared_ptr<VirtualKeyboard>> VirtualKeyboard::create() {
    auto connection = wl::Connection::open();
    if (!connection.ok()) return key_error::injectionFailed(connection.error());
    std::shared_ptr<VirtualKeyboard> kb(new VirtualKeyboard());
    kb->connection_ = std::move(connection.value());
    wl::Connection& wl = *kb->connection_;

    if (!wl.offers(zwp_virtual_keyboard_manager_v1_interface.name)) {
        return key_error::injectionFailed(
            "this Wayland compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1); keystrokes "
            "can be sent in sway and other wlroots compositors");
    }
    kb->seat_.reset(wl.bind<wl_seat>(&wl_seat_interface, kSeatVersion));
    if (!kb->seat_) return key_error::injectionFailed("this Wayland compositor offers no seat");
    kb->manager_.reset(wl.bind<zwp_virtual_keyboard_manager_v1>(&zwp_virtual_keyboard_manager_v1_interface, 1));

    kb->context_ = xkb::newContext();
    const SeatKeyboardInfo seat = seatKeyboard(wl);
    auto keymap = userKeymap(kb->context_.get(), seat);
    if (!keymap.ok()) return key_error::injectionFailed(keymap.error());
    kb->keymap_ = std::move(keymap.value());
    kb->layout_.emplace(kb->keymap_.get());
    kb->state_.reset(xkb_state_new(kb->keymap_.get()));
    std::unique_ptr<char, decltype(&std::free)> text(
        xkb_keymap_get_as_string(kb->keymap_.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    if (!kb->state_ || !text) return key_error::injectionFailed("the keyboard layout could not be prepared");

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

// The program's keyboard, made on first use; guarded by its mutex.
std::mutex sharedKeyboardMutex;
std::shared_ptr<VirtualKeyboard> sharedKeyboard;

Result<std::shared_ptr<VirtualKeyboard>> programKeyboard() {
    std::lock_guard guard(sharedKeyboardMutex);
    if (sharedKeyboard && sharedKeyboard->alive()) return sharedKeyboard;
    sharedKeyboard.reset();
    auto made = VirtualKeyboard::create();
    if (!made.ok()) return Error{made.error()};
    sharedKeyboard = made.value();
    return sharedKeyboard;
}

// A command's handle on the program's keyboard; what it leaves down goes up when it closes.
class VirtualKeyboardInjector final : public KeyInjector {
public:
    explicit VirtualKeyboardInjector(std::shared_ptr<VirtualKeyboard> keyboard) : keyboard_(std::move(keyboard)) {}
    ~VirtualKeyboardInjector() override { keyboard_->releaseAll(held_); }

    Status press(const Key& key) override { return keyboard_->press(key, held_); }
    Status release(const Key& key) override { return keyboard_->release(key, held_); }
    Status click(const Key& key) override { return keyboard_->click(key, held_); }

    // The compositor shows a client no keyboard but its own; the portal's word that the user
    // still holds the shortcut is all there is (see shortcut_hold.h).
    Result<bool> anyKeyDown() override { return shortcutHeld(); }

private:
    std::shared_ptr<VirtualKeyboard> keyboard_;
    std::vector<xkb_keycode_t> held_;
};

}  // namespace

Result<std::unique_ptr<KeyInjector>> openVirtualKeyboardInjector() {
    auto keyboard = programKeyboard();
    if (!keyboard.ok()) return Error{keyboard.error()};
    return std::unique_ptr<KeyInjector>(std::make_unique<VirtualKeyboardInjector>(std::move(keyboard.value())));
}

}  // namespace verbastra
