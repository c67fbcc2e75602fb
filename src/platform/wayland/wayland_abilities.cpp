// What a Wayland session lets the program do, read from the globals the compositor offers. KWin
// lists fake input and its window list only to a program installed with its desktop entry, so
// their absence on KDE Plasma usually means a program run from elsewhere.

#include <cstdlib>

#include "platform/session_abilities.h"
#include "platform/wayland/key_injector_route.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {

SessionAbilities waylandSessionAbilities() {
    SessionAbilities abilities;
    auto connection = wl::Connection::open();
    if (!connection.ok()) return abilities;
    const wl::Connection& wayland = *connection.value();

    using Keystrokes = SessionAbilities::KeystrokeWay;
    using Clipboard = SessionAbilities::ClipboardWay;
    const bool dataControl =
        wayland.offers("ext_data_control_manager_v1") || wayland.offers("zwlr_data_control_manager_v1");
    if (dataControl) abilities.clipboard = Clipboard::DataControl;
    // The same tests as the key injector's route, so the report names the way keys really go.
    if (offersVirtualKeyboard(wayland)) {
        abilities.keystrokes = Keystrokes::VirtualKeyboard;
    } else if (offersFakeInputKeys(wayland)) {
        abilities.keystrokes = Keystrokes::FakeInput;
    } else {
        // The route's last way: the portal.
        const RemoteDesktopState portal = remoteDesktopState();
        if (portal.kind != RemoteDesktopState::Kind::NotOffered) {
            abilities.keystrokes = Keystrokes::RemoteDesktop;
            abilities.permission = remoteDesktopStateName(portal.kind);
            abilities.permissionProblem = portal.reason;
            if (!dataControl && portal.clipboardOffered) abilities.clipboard = Clipboard::Portal;
        }
    }
    abilities.windowNames = std::getenv("SWAYSOCK") != nullptr || wayland.offers("zwlr_foreign_toplevel_manager_v1") ||
                            wayland.offers("org_kde_plasma_window_management");
    abilities.overlay = wayland.offers("zwlr_layer_shell_v1");
    return abilities;
}

}  // namespace verbastra
