#pragma once

// The Wayland implementations of the platform interfaces; platform_selection.cpp installs them in
// a Wayland session. Each speaks the compositor's own protocols (wlroots: virtual keyboard, data
// control, foreign toplevels; KWin: fake input, plasma window management) or a desktop portal, on
// a connection of its own.

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/clipboard.h"
#include "platform/foreground_app.h"
#include "platform/hotkey_registrar.h"
#include "platform/key_injector.h"
#include "platform/session_abilities.h"

namespace verbastra {

// Keystrokes by the first way the desktop offers (virtual keyboard, KWin's fake input, then the
// RemoteDesktop portal); an error naming what the session lacks when it offers none.
Result<std::unique_ptr<KeyInjector>> openWaylandKeyInjector();
Result<std::unique_ptr<KeyInjector>> openVirtualKeyboardInjector();
// Keystrokes through the desktop's RemoteDesktop portal (GNOME, KDE): the program's one portal
// session, opened (and the desktop's dialog shown) unless it is open already. Worker threads.
Result<std::unique_ptr<KeyInjector>> openRemoteDesktopInjector();
Result<std::unique_ptr<KeyInjector>> openFakeInputInjector();
std::unique_ptr<Clipboard> makeDataControlClipboard();
// Data control, or why the compositor does not offer it.
Result<std::unique_ptr<Clipboard>> openDataControlClipboard();
// The clipboard through the portal's Clipboard interface in the program's RemoteDesktop session,
// which starts opening now (so the desktop's dialog shows when the program starts, not in the
// middle of a run). Where the desktop lacks it, every call fails with a text that says what is
// missing (`dataControlReason` says why data control could not serve either).
std::unique_ptr<Clipboard> makeRemoteDesktopClipboard(const std::string& dataControlReason);

// Where the program stands with the desktop's RemoteDesktop portal, for the session report.
struct RemoteDesktopState {
    enum class Kind {
        NotOffered,   // no portal, or a portal without RemoteDesktop
        NotYetAsked,  // offered; no session was opened yet (or the last one was closed)
        Asking,       // a session is being opened: the desktop may be showing its dialog
        Granted,      // a session is open and takes keystrokes
        Denied,       // the user refused in the desktop's dialog (reason says so)
        Failed,       // the portal failed or did not answer (reason says how)
    };
    Kind kind = Kind::NotOffered;
    std::string reason;             // for Denied and Failed: a text for the user
    bool clipboardOffered = false;  // the portal has the Clipboard interface (xdg-desktop-portal 1.18+)
    bool clipboardGranted = false;  // the open session has the clipboard
};
// Any thread; asks the bus (bounded) the first time, never opens a session.
RemoteDesktopState remoteDesktopState();
const char* remoteDesktopStateName(RemoteDesktopState::Kind kind);
std::unique_ptr<ForegroundAppSource> makeWaylandForegroundAppSource();
void watchWaylandForegroundApp(const std::function<void(const std::string&)>& onChange);
std::unique_ptr<HotkeyRegistrar> makeWaylandHotkeyRegistrar();
// Whether the desktop's GlobalShortcuts portal takes the shortcuts; the registrar's finding once it
// exists, else asked of the portal once. Any thread.
bool waylandShortcutPortalOffered();
SessionAbilities waylandSessionAbilities();

}  // namespace verbastra
