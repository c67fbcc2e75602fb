// The desktop's implementation of each platform interface, chosen by the session the program
// started in (see session.h).
#include "platform/linux/x11_platform.h"
#include "platform/session.h"
#include "platform/shortcut_method.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {

namespace {
// Asked afresh at each call and X11 until `setCurrent` has run, so a factory called earlier hands
// out the X11 implementation even under Wayland.
bool onWayland() { return session::current() == SessionKind::Wayland; }
}  // namespace

Result<std::unique_ptr<KeyInjector>> openKeyInjector() {
    return onWayland() ? openWaylandKeyInjector() : openXTestKeyInjector();
}

// Under Wayland a failed open still yields an object, an `UnavailableClipboard` whose reads and
// writes report the reason, so the failure shows at first use.
std::unique_ptr<Clipboard> makeSystemClipboard() {
    return onWayland() ? makeDataControlClipboard() : makeX11Clipboard();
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
    // X11 is answered first, so the portal is asked about only in a Wayland session.
    if (!onWayland()) return ShortcutMethod::Grab;
    return waylandShortcutPortalOffered() ? ShortcutMethod::Portal : ShortcutMethod::Command;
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
    // Reached only by a value outside the enum; without a `default`, a compiler can warn when the
    // switch misses a new enumerator.
    return "grab";
}

}  // namespace verbastra
