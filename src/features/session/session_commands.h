#pragma once

#include <string>
#include <vector>

#include "bridge/command_registry.h"
#include "platform/session.h"
#include "platform/session_abilities.h"
#include "platform/shortcut_method.h"

namespace verbastra {

// The desktop's name as the settings window uses it: the first entry of XDG_CURRENT_DESKTOP
// ("ubuntu:GNOME" -> "ubuntu"), lower-cased; empty when unset.
std::string desktopName(const char* xdgCurrentDesktop);

// {session: "X11" | "Wayland", shortcuts: "grab" | "portal" | "command", desktop,
//  keystrokes, clipboard (the ways of sessionAbilities by name), permission, permissionProblem,
//  windowNames, overlay}
Json sessionInfo(SessionKind session, ShortcutMethod method, const std::string& desktop,
                 const SessionAbilities& abilities);

// "get_session_info" without arguments: how this session takes shortcuts and what else it allows,
// for the settings window.
std::vector<Command> sessionCommands();

}  // namespace verbastra
