// Which way keystrokes take in a Wayland session: the first the desktop offers, in this order.

#include "platform/wayland/wayland_platform.h"

namespace verbastra {

Result<std::unique_ptr<KeyInjector>> openWaylandKeyInjector() {
    // wlroots compositors (sway, Hyprland, ...): nothing to ask the user.
    auto virtualKeyboard = openVirtualKeyboardInjector();
    if (virtualKeyboard) return virtualKeyboard;
    // GNOME and others: the RemoteDesktop portal, whose dialog the user answers once.
    auto portal = openRemoteDesktopInjector();
    if (portal) return portal;
    // Where the portal is missing too, the compositor's own refusal says more.
    return remoteDesktopState().kind == RemoteDesktopState::Kind::NotOffered ? std::move(virtualKeyboard)
                                                                             : std::move(portal);
}

}  // namespace verbastra
