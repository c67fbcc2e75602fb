/*
 * Checks two plain functions that turn facts about the session into text and Json. One cuts a
 * desktop name out of an environment value, and the other builds the report made of the session
 * kind, the shortcut method and the abilities. Both tests walk a table of inputs beside the
 * answers expected, with no fixture and no state shared between rows.
 */
#include <gtest/gtest.h>

#include "features/session/session_commands.h"

namespace verbastra {
namespace {

// The name ends at the first colon, so "ubuntu:GNOME" gives "ubuntu" and ":GNOME" gives an empty
// name. An unset variable, passed as null, must give the same empty name as an empty one.
TEST(SessionInfo, DesktopIsTheFirstEntryOfXdgCurrentDesktopLowerCased) {
    const struct {
        const char* variable;
        const char* desktop;
    } cases[] = {
        {"KDE", "kde"}, {"ubuntu:GNOME", "ubuntu"}, {"sway", "sway"}, {"Hyprland", "hyprland"}, {"", ""}, {nullptr, ""},
        {":GNOME", ""},
    };
    // The label shows "unset" for the null row, which keeps it apart from the row with empty text.
    for (const auto& c : cases) EXPECT_EQ(desktopName(c.variable), c.desktop) << (c.variable ? c.variable : "unset");
}

TEST(SessionInfo, NamesTheSessionItsShortcutMethodAndItsAbilities) {
    using K = SessionAbilities::KeystrokeWay;
    using C = SessionAbilities::ClipboardWay;
    const struct {
        SessionKind session;
        ShortcutMethod method;
        SessionAbilities abilities;
        const char* shortcuts;
        const char* keystrokes;
        const char* clipboard;
    } cases[] = {
        {SessionKind::X11, ShortcutMethod::Grab, {K::XTest, C::X11, "", "", true, true}, "grab", "xtest", "x11"},
        {SessionKind::Wayland,
         ShortcutMethod::Command,
         {K::VirtualKeyboard, C::DataControl, "", "", true, true},
         "command",
         "virtual-keyboard",
         "data-control"},
        {SessionKind::Wayland,
         ShortcutMethod::Portal,
         {K::FakeInput, C::DataControl, "", "", true, true},
         "portal",
         "fake-input",
         "data-control"},
        {SessionKind::Wayland,
         ShortcutMethod::Portal,
         {K::RemoteDesktop, C::Portal, "denied", "The desktop refused Verbastra permission to type keys", false, false},
         "portal",
         "remote-desktop",
         "portal"},
        {SessionKind::Wayland,
         ShortcutMethod::Command,
         {K::Unavailable, C::Unavailable, "", "", false, false},
         "command",
         "none",
         "none"},
    };
    for (const auto& c : cases) {
        // Enum values become fixed words, with Unavailable reading "none" for both keystrokes and
        // clipboard, while the permission texts and the two flags must come through unchanged.
        const Json info = sessionInfo(c.session, c.method, "kde", c.abilities);
        EXPECT_EQ(info["session"], session::name(c.session));
        EXPECT_EQ(info["shortcuts"], c.shortcuts);
        EXPECT_EQ(info["desktop"], "kde");
        EXPECT_EQ(info["keystrokes"], c.keystrokes);
        EXPECT_EQ(info["clipboard"], c.clipboard);
        EXPECT_EQ(info["permission"], c.abilities.permission);
        EXPECT_EQ(info["permissionProblem"], c.abilities.permissionProblem);
        EXPECT_EQ(info["windowNames"], c.abilities.windowNames);
        EXPECT_EQ(info["overlay"], c.abilities.overlay);
    }
}

}  // namespace
}  // namespace verbastra
