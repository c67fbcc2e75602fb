// The desktop's implementation of each platform interface, chosen by the session the program
// started in (see session.h).
#include "platform/linux/x11_platform.h"
#include "platform/session.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {

namespace {
bool onWayland() { return session::current() == SessionKind::Wayland; }
}  // namespace

Result<std::unique_ptr<KeyInjector>> openKeyInjector() {
    return onWayland() ? openVirtualKeyboardInjector() : openXTestKeyInjector();
}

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

}  // namespace verbastra
