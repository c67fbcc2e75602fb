#pragma once

#include <memory>
#include <string>

#include "platform/hotkey_registrar.h"

namespace verbastra {

// The registrar of a Wayland session whose session bus is at `busAddress`: the desktop's
// GlobalShortcuts portal where the bus offers it (its "version" is read first, within a bounded
// time), else one that takes no keys. Tests pass the address of a private bus.
std::unique_ptr<HotkeyRegistrar> makePortalHotkeyRegistrar(const std::string& busAddress);

// A combination as the portal's preferred trigger writes it: modifier
// names CTRL, ALT, SHIFT, LOGO, then the xkbcommon keysym name, joined by "+" ("CTRL+ALT+t").
std::string xdgTriggerText(const HotkeyCombo& combo);

}  // namespace verbastra
