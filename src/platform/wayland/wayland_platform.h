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

namespace verbastra {

// Keystrokes by the first protocol the compositor offers (virtual keyboard, then KWin's fake
// input); an error naming what the session lacks when it offers none.
Result<std::unique_ptr<KeyInjector>> openWaylandKeyInjector();
Result<std::unique_ptr<KeyInjector>> openVirtualKeyboardInjector();
Result<std::unique_ptr<KeyInjector>> openFakeInputInjector();
std::unique_ptr<Clipboard> makeDataControlClipboard();
std::unique_ptr<ForegroundAppSource> makeWaylandForegroundAppSource();
void watchWaylandForegroundApp(const std::function<void(const std::string&)>& onChange);
std::unique_ptr<HotkeyRegistrar> makeWaylandHotkeyRegistrar();
// Whether the desktop's GlobalShortcuts portal takes the shortcuts; the registrar's finding once it
// exists, else asked of the portal once. Any thread.
bool waylandShortcutPortalOffered();

}  // namespace verbastra
