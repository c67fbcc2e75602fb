// The desktop's implementation of each platform interface, chosen by the session the program
// started in (see session.h).
#include "platform/linux/x11_platform.h"
#include "platform/session.h"
#include "platform/session_abilities.h"
#include "platform/shortcut_method.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {

namespace {
bool onWayland() { return session::current() == SessionKind::Wayland; }
}  // namespace

Result<std::unique_ptr<KeyInjector>> openKeyInjector() {
    return onWayland() ? openWaylandKeyInjector() : openXTestKeyInjector();
}

std::unique_ptr<Clipboard> makeSystemClipboard() {
    if (!onWayland()) return makeX11Clipboard();
    // Data control where the compositor offers it (wlroots, KWin); else the portal's clipboard
    // (GNOME), or a clipboard whose every call says what the desktop lacks.
    auto dataControl = openDataControlClipboard();
    if (dataControl) return std::move(dataControl.value());
    return makeRemoteDesktopClipboard(dataControl.error());
}

std::unique_ptr<ForegroundAppSource> makeForegroundAppSource() {
    return onWayland() ? makeWaylandForegroundAppSource() : makeX11ForegroundAppSource();
}

void watchForegroundApp(const std::function<void(const std::string&)>& onChange) {
    if (onWayland()) return watchWaylandForegroundApp(onChange);
    watchX11ForegroundApp(onChange);
}

std::unique_ptr<HotkeyRegistrar> makeSystemHotkeyRegistrar() {
    return onWayland() ? makeWaylandHotkeyRegistrar() : makeX11HotkeyRegistrar();
}

ShortcutMethod shortcutMethod() {
    if (!onWayland()) return ShortcutMethod::Grab;
    return waylandShortcutPortalOffered() ? ShortcutMethod::Portal : ShortcutMethod::Command;
}

SessionAbilities sessionAbilities() {
    if (onWayland()) return waylandSessionAbilities();
    // An X server lets every client type keys, read both selections and name the active window;
    // a keep-above window that refuses the focus stays above the user's.
    return SessionAbilities{
        SessionAbilities::KeystrokeWay::XTest, SessionAbilities::ClipboardWay::X11, "", "", true, true};
}

const char* keystrokesName(SessionAbilities::KeystrokeWay way) {
    switch (way) {
        case SessionAbilities::KeystrokeWay::XTest:
            return "xtest";
        case SessionAbilities::KeystrokeWay::VirtualKeyboard:
            return "virtual-keyboard";
        case SessionAbilities::KeystrokeWay::FakeInput:
            return "fake-input";
        case SessionAbilities::KeystrokeWay::RemoteDesktop:
            return "remote-desktop";
        case SessionAbilities::KeystrokeWay::Unavailable:
            return "none";
    }
    return "none";
}

const char* clipboardName(SessionAbilities::ClipboardWay way) {
    switch (way) {
        case SessionAbilities::ClipboardWay::X11:
            return "x11";
        case SessionAbilities::ClipboardWay::DataControl:
            return "data-control";
        case SessionAbilities::ClipboardWay::Portal:
            return "portal";
        case SessionAbilities::ClipboardWay::Unavailable:
            return "none";
    }
    return "none";
}

const char* shortcutMethodName(ShortcutMethod method) {
    switch (method) {
        case ShortcutMethod::Grab:
            return "grab";
        case ShortcutMethod::Portal:
            return "portal";
        case ShortcutMethod::Command:
            return "command";
    }
    return "grab";
}

}  // namespace verbastra
