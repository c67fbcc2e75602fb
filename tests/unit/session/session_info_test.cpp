/*
 * Checks two mappings behind the session commands: the text of XDG_CURRENT_DESKTOP to a short
 * desktop name, and a session kind with its shortcut method to the JSON that describes them. Both
 * tests walk a table, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include "features/session/session_commands.h"

namespace verbastra {
namespace {

// Unset and empty both give an empty name, and so does an empty first entry: ":GNOME" yields "",
// not "gnome".
TEST(SessionInfo, DesktopIsTheFirstEntryOfXdgCurrentDesktopLowerCased) {
    const struct {
        const char* variable;
        const char* desktop;
    } cases[] = {
        {"KDE", "kde"}, {"ubuntu:GNOME", "ubuntu"}, {"sway", "sway"}, {"Hyprland", "hyprland"}, {"", ""}, {nullptr, ""},
        {":GNOME", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktopName(c.variable), c.desktop) << (c.variable ? c.variable : "unset");
}

TEST(SessionInfo, NamesTheSessionAndItsShortcutMethod) {
    const struct {
        SessionKind session;
        ShortcutMethod method;
        Json expected;
    } cases[] = {
        {SessionKind::X11, ShortcutMethod::Grab, {{"session", "X11"}, {"shortcuts", "grab"}, {"desktop", "kde"}}},
        {SessionKind::Wayland,
         ShortcutMethod::Portal,
         {{"session", "Wayland"}, {"shortcuts", "portal"}, {"desktop", "kde"}}},
        {SessionKind::Wayland,
         ShortcutMethod::Command,
         {{"session", "Wayland"}, {"shortcuts", "command"}, {"desktop", "kde"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(sessionInfo(c.session, c.method, "kde"), c.expected);
}

}  // namespace
}  // namespace verbastra
