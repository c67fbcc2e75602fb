#pragma once

#include <string>
#include <vector>

#include "bridge/command_registry.h"
#include "platform/session.h"
#include "platform/shortcut_method.h"

namespace verbastra {

// The desktop's name as the settings window uses it: the first entry of XDG_CURRENT_DESKTOP
// ("ubuntu:GNOME" -> "ubuntu"), lower-cased; empty when unset.
std::string desktopName(const char* xdgCurrentDesktop);

// {session: "X11" | "Wayland", shortcuts: "grab" | "portal" | "command", desktop}
Json sessionInfo(SessionKind session, ShortcutMethod method, const std::string& desktop);

// "get_session_info" without arguments: how this session takes shortcuts, for the settings window.
std::vector<Command> sessionCommands();

}  // namespace verbastra
