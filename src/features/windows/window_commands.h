#pragma once

#include <vector>

#include "bridge/command_registry.h"
#include "features/windows/window_host.h"

namespace verbastra {

// "show_settings_window", "hide_settings_window", "show_popup", "hide_popup", "show_loading",
// "hide_loading", and "get_session_kind" (which answers "X11" or "Wayland"). `host` must outlive
// the commands; they reach it on the main thread.
std::vector<Command> windowCommands(WindowHost& host);

// A page's coordinate as a window position: truncated toward zero, saturated at the 32-bit
// range, NaN as 0.
int toWindowCoordinate(double value);

}  // namespace verbastra
