/*
 * Gathers what is known about the desktop session into one JSON object for the pages. The command
 * reads the session state afresh on each call and keeps nothing between calls.
 */
#include "features/session/session_commands.h"

#include <cstdlib>

namespace verbastra {

std::string desktopName(const char* xdgCurrentDesktop) {
    if (!xdgCurrentDesktop) return {};
    std::string name(xdgCurrentDesktop);
    // Without a colon the whole text stays. "Unity:Unity7" has its colon at index 5, is cut to
    // "Unity" and ends as "unity"; a text that starts with a colon gives an empty name.
    name.resize(name.find(':') == std::string::npos ? name.size() : name.find(':'));
    for (char& c : name) {
        // Only ASCII letters change, whatever the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

Json sessionInfo(SessionKind session, ShortcutMethod method, const std::string& desktop,
                 const SessionAbilities& abilities) {
    return {{"session", session::name(session)},
            {"shortcuts", shortcutMethodName(method)},
            {"desktop", desktop},
            {"keystrokes", keystrokesName(abilities.keystrokes)},
            {"clipboard", clipboardName(abilities.clipboard)},
            {"permission", abilities.permission},
            {"permissionProblem", abilities.permissionProblem},
            {"windowNames", abilities.windowNames},
            {"overlay", abilities.overlay}};
}

std::vector<Command> sessionCommands() {
    return {Command{"get_session_info", {}, [](const Json&) -> CommandResult {
                        // The environment is read, never changed, after start: reading it from a
                        // worker is safe.
                        return sessionInfo(session::current(), shortcutMethod(),
                                           desktopName(std::getenv("XDG_CURRENT_DESKTOP")), sessionAbilities());
                    }}};
}

}  // namespace verbastra
