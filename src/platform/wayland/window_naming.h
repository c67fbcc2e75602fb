#pragma once

// The name that stands for a window the compositor described, in the form the X11 session
// gives (the process name, such as "foot"), so that this program's own windows and terminals
// are recognised the same way in both sessions.

#include <optional>
#include <string>

#include "platform/wayland/sway_ipc.h"

namespace verbastra {

// Its process's name when the process is one this program can see as it is: the compositor
// shares this program's pid namespace (`compositorPid` is the compositor as seen from here, 0
// when hidden) and so does the window's process. Otherwise the window's app_id, or for an
// XWayland window its WM_CLASS instance, then class. nullopt when the window names nothing.
std::optional<std::string> nameOfWindow(const sway_ipc::FocusedWindow& window, pid_t compositorPid);

}  // namespace verbastra
