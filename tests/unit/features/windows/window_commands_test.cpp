/*
 * Runs the window commands and the tray menu's choices against a FakeWindowHost and compares the
 * steps it logged. A window that does not exist yet is created from its spec, while an existing
 * one goes through a fixed series of steps. The tests mark a window as existing by putting a spec
 * into the fake's created map, and provoke errors through its failing set.
 */
#include "features/windows/window_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_window_host.h"
#include "shell/tray/tray_menu.h"
#include "support/main_loop.h"

namespace verbastra {
namespace {

using testing::FakeWindowHost;

class WindowCommandsTest : public ::testing::Test {
protected:
    WindowCommandsTest() {
        main_thread::adopt();  // commands run their window steps directly on this thread
        for (auto& command : windowCommands(host_)) commands_.add(std::move(command));
    }

    // The result of find is dereferenced unchecked, so the name must be one that windowCommands
    // registered.
    CommandResult run(const std::string& name, const Json& args = Json::object()) {
        return commands_.find(name)->run(args);
    }

    // Declared before commands_, so it is built before the commands that receive it and destroyed
    // after them.
    FakeWindowHost host_;
    CommandRegistry commands_;
};

TEST_F(WindowCommandsTest, ShowCreatesOnFirstUseWithTheWindowsOwnLook) {
    ASSERT_TRUE(run("show_popup").ok());
    // Null coordinates count as not given: the spec's x stays empty below.
    ASSERT_TRUE(run("show_loading", Json{{"x", nullptr}, {"y", nullptr}}).ok());
    ASSERT_TRUE(run("show_settings_window").ok());

    const WindowSpec& popup = host_.created.at("popup");
    EXPECT_EQ(popup.route, "index.html#/popup");
    EXPECT_EQ(popup.title, "Translation");
    EXPECT_EQ(std::make_pair(popup.width, popup.height), std::make_pair(420, 450));
    EXPECT_TRUE(popup.alwaysOnTop && popup.resizable && popup.decorated && !popup.skipTaskbar && popup.takesFocus);
    EXPECT_EQ(popup.role, WindowRole::Dialog);

    const WindowSpec& loading = host_.created.at("loading");
    EXPECT_EQ(loading.route, "index.html#/loading");
    EXPECT_EQ(std::make_pair(loading.width, loading.height), std::make_pair(120, 36));
    EXPECT_TRUE(loading.alwaysOnTop && loading.skipTaskbar);
    EXPECT_FALSE(loading.resizable || loading.decorated || loading.takesFocus);
    EXPECT_FALSE(loading.x.has_value());
    EXPECT_EQ(loading.role, WindowRole::Overlay);

    const WindowSpec& settings = host_.created.at("settings");
    EXPECT_EQ(std::make_pair(settings.width, settings.height), std::make_pair(850, 500));
    EXPECT_EQ(settings.title, "Verbastra");
    // The settings window has two heights: 480 in the spec for the start, 500 when a command
    // creates it.
    EXPECT_EQ(windows::settingsAtStart().height, 480);
    EXPECT_EQ(settings.role, WindowRole::Normal);
}

TEST_F(WindowCommandsTest, ShowOnAnExistingWindowFollowsItsSteps) {
    struct Case {
        const char* command;
        Json args;
        std::vector<std::string> steps;
    };
    // Coordinates lose their fraction, so 100.7 and -20.2 move the window to 100,-20. A move needs
    // both values: x 100 with y null leaves the window where it is.
    const std::vector<Case> cases = {
        {"show_settings_window", Json::object(), {"unminimize settings", "show settings", "focus settings"}},
        {"show_popup", Json::object(), {"show popup", "focus popup"}},
        {"show_loading",
         Json{{"x", 100.7}, {"y", -20.2}},
         {"move loading 100,-20", "show loading", "above loading on"}},
        {"show_loading", Json{{"x", 100}, {"y", nullptr}}, {"show loading", "above loading on"}},
        {"show_loading", Json::object(), {"show loading", "above loading on"}},
    };
    for (const Case& c : cases) {
        // Assigned in place, because the commands were built with host_ itself and must see the
        // cleared state.
        host_ = FakeWindowHost{};
        // Blank specs are enough, as exists only looks for the label.
        for (const char* label : {"settings", "popup", "loading"}) host_.created[label] = WindowSpec{};
        ASSERT_TRUE(run(c.command, c.args).ok()) << c.command;
        EXPECT_EQ(host_.calls, c.steps) << c.command << " " << c.args.dump();
    }
}

TEST_F(WindowCommandsTest, OnlyTheNamedStepsMayFailQuietly) {
    struct Case {
        const char* command;
        const char* failingStep;
        bool commandFails;
    };
    const Case cases[] = {
        {"show_settings_window", "unminimize", false},
        {"show_settings_window", "show", true},
        {"show_settings_window", "focus", true},
        {"show_popup", "show", true},
        {"show_popup", "focus", true},
        {"show_loading", "move", false},
        {"show_loading", "above", false},
        {"show_loading", "show", true},
        {"hide_popup", "hide", true},
    };
    for (const Case& c : cases) {
        host_ = FakeWindowHost{};
        for (const char* label : {"settings", "popup", "loading"}) host_.created[label] = WindowSpec{};
        host_.failing = {c.failingStep};
        // Coordinates go to every command so that show_loading reaches its move step; without them
        // the "move" case would fail nothing.
        auto result = run(c.command, Json{{"x", 1}, {"y", 2}});
        EXPECT_EQ(!result.ok(), c.commandFails) << c.command << " with " << c.failingStep << " failing";
        // The host's message must arrive unchanged, for example "focus failed".
        if (!result.ok()) EXPECT_EQ(result.error(), std::string(c.failingStep) + " failed");
    }
}

TEST_F(WindowCommandsTest, HidingAMissingWindowIsNoError) {
    for (const char* command : {"hide_settings_window", "hide_popup", "hide_loading"}) {
        EXPECT_TRUE(run(command).ok()) << command;
    }
    // An empty log shows that hide is not even attempted when the window is missing.
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_TRUE(host_.created.empty());
}

TEST_F(WindowCommandsTest, FirstLoadingWindowIsPlacedWhenBothCoordinatesAreGiven) {
    ASSERT_TRUE(run("show_loading", Json{{"x", 40.9}, {"y", 30}}).ok());
    EXPECT_EQ(host_.created.at("loading").x, 40);
    EXPECT_EQ(host_.created.at("loading").y, 30);
}

TEST(WindowCoordinateTest, TruncatesSaturatesAndZeroesNaN) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // Fractions are cut toward zero, so -0.9 gives 0 and not -1. Values beyond the int range stop
    // at its ends and NaN gives 0, because converting such a double straight to int is undefined
    // behaviour in C++.
    const std::pair<double, int> cases[] = {
        {100.7, 100},  {-20.2, -20},      {-0.9, 0},        {0.0, 0},          {1e12, kMax},
        {-1e12, kMin}, {std::nan(""), 0}, {INFINITY, kMax}, {-INFINITY, kMin}, {2147483647.9, kMax},
    };
    for (auto [input, expected] : cases) EXPECT_EQ(toWindowCoordinate(input), expected) << input;
}

TEST(TrayMenuTest, SettingsBringsTheWindowBackOrMakesItAnew) {
    main_thread::adopt();
    FakeWindowHost host;
    int quits = 0;
    auto quit = [&] { ++quits; };

    handleTrayChoice("settings", host, quit);
    EXPECT_EQ(host.calls, std::vector<std::string>{"create settings"});
    // The window made from the tray has the commands' height of 500, not the 480 of
    // settingsAtStart.
    EXPECT_EQ(host.created.at("settings").height, 500);

    host.calls.clear();
    host.failing = {"unminimize", "show"};  // every step is still tried
    handleTrayChoice("settings", host, quit);
    // A failed show makes show_settings_window return an error, whereas here focus still follows
    // it.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"unminimize settings", "show settings", "focus settings"}));

    // Ids are compared by case, so "QUIT" must not call quit.
    handleTrayChoice("Settings", host, quit);
    handleTrayChoice("QUIT", host, quit);
    EXPECT_EQ(quits, 0);
    handleTrayChoice("quit", host, quit);
    EXPECT_EQ(quits, 1);
    // Each row holds the id that handleTrayChoice expects, then the visible label.
    EXPECT_STREQ(kTrayMenu[0][0], "settings");
    EXPECT_STREQ(kTrayMenu[0][1], "Settings");
    EXPECT_STREQ(kTrayMenu[1][0], "quit");
    EXPECT_STREQ(kTrayMenu[1][1], "Quit");
}

}  // namespace
}  // namespace verbastra
