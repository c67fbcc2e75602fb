// Keystrokes through KWin's fake input (org_kde_kwin_fake_input), on a connection of the
// program's own.
//
// KWin offers fake input only to a program whose installed desktop entry names its executable and
// lists the interface under X-KDE-Wayland-Interfaces, and then grants it on the authenticate
// request. The keys go through KWin's own keymap and modifier state, as a physical keyboard's do:
// the program resolves characters in the seat's keymap (the one KWin uses) and presses the level's
// modifier keys itself; it cannot choose the layout, so a character only another layout has fails
// as a character without a key. One device serves the whole program and is kept as the virtual
// keyboard is (see virtual_keyboard_injector.cpp).

#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "fake-input-client-protocol.h"
#include "platform/wayland/injected_keyboard.h"
#include "platform/wayland/key_injector_route.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {

namespace {

// Version 4 brings keyboard_key; KWin 5.27 offers no newer one.
constexpr std::uint32_t kFakeInputVersion = 4;
// The name and reason KWin may show the user when it asks whether to allow the keystrokes.
constexpr const char* kApplicationName = "Verbastra";
constexpr const char* kReason = "types the copy and paste shortcuts that replace the selected text";

// Version 4 of the interface has no destructor request.
void destroyFakeInput(org_kde_kwin_fake_input* input) { wl_proxy_destroy(reinterpret_cast<wl_proxy*>(input)); }
using FakeInputPtr = wl::ProxyPtr<org_kde_kwin_fake_input, destroyFakeInput>;

// The executable KWin looks for in the desktop entries, as KWin sees it.
std::string ownExecutable() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("this program") : path.string();
}

class FakeInputKeyboard final : public InjectedKeyboard {
public:
    // On `connection` when given, else on a new one.
    static Result<std::shared_ptr<FakeInputKeyboard>> create(std::unique_ptr<wl::Connection> connection);

private:
    FakeInputKeyboard() : InjectedKeyboard("the fake input keyboard") {}

    void sendKey(xkb_keycode_t code, bool down, xkb_state_component) override {
        org_kde_kwin_fake_input_keyboard_key(input_.get(), code - xkb::kEvdevOffset,
                                             down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    }

    // KWin types in the layout the user has active; a client has no say in it.
    Status selectLayout(xkb_layout_index_t layout) override {
        if (layout == 0) return ok();
        return key_error::noKeyForCharacter();
    }

    FakeInputPtr input_;
};

Result<std::shared_ptr<FakeInputKeyboard>> FakeInputKeyboard::create(std::unique_ptr<wl::Connection> connection) {
    if (!connection) {
        auto opened = wl::Connection::open();
        if (!opened.ok()) return key_error::injectionFailed(opened.error());
        connection = std::move(opened.value());
    }
    std::shared_ptr<FakeInputKeyboard> kb(new FakeInputKeyboard());
    kb->adopt(std::move(connection));
    wl::Connection& wl = kb->connection();

    if (!offersFakeInputKeys(wl)) return key_error::injectionFailed(fakeInputRefusal(wl));
    auto keymap = userKeymap(kb->context(), seatKeyboard(wl));
    if (!keymap.ok()) return key_error::injectionFailed(keymap.error());
    if (auto s = kb->useKeymap(std::move(keymap.value())); !s.ok()) return Error{s.error()};

    kb->input_.reset(wl.bind<org_kde_kwin_fake_input>(&org_kde_kwin_fake_input_interface, kFakeInputVersion));
    org_kde_kwin_fake_input_authenticate(kb->input_.get(), kApplicationName, kReason);
    if (auto s = kb->sync(); !s.ok()) return Error{s.error()};
    return kb;
}

std::mutex programKeyboardMutex;
std::shared_ptr<FakeInputKeyboard> programKeyboard;

}  // namespace

bool offersFakeInputKeys(const wl::Connection& connection) {
    return connection.versionOf(org_kde_kwin_fake_input_interface.name) >=
           ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION;
}

std::string fakeInputRefusal(const wl::Connection& connection) {
    if (connection.offers(org_kde_kwin_fake_input_interface.name)) {
        return "this KDE Plasma session offers a fake input (org_kde_kwin_fake_input) older than version 4, which "
               "has no keystrokes";
    }
    return "this Wayland compositor offers no fake input (org_kde_kwin_fake_input); KDE Plasma offers it only "
           "to a program whose installed desktop entry names its executable (" +
           ownExecutable() + ") in Exec and lists org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces";
}

Result<std::unique_ptr<KeyInjector>> openFakeInputInjectorOn(std::unique_ptr<wl::Connection> connection) {
    auto keyboard = sharedKeyboard(programKeyboardMutex, programKeyboard,
                                   [&connection] { return FakeInputKeyboard::create(std::move(connection)); });
    if (!keyboard.ok()) return Error{keyboard.error()};
    return std::unique_ptr<KeyInjector>(std::make_unique<InjectedKeyboardInjector>(std::move(keyboard.value())));
}

Result<std::unique_ptr<KeyInjector>> openFakeInputInjector() { return openFakeInputInjectorOn(nullptr); }

}  // namespace verbastra
