// The foreground lookup and watcher against a real headless sway with foot windows in it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/foreground_app.h"
#include "platform/wayland/wayland_platform.h"
#include "support/headless_sway.h"

namespace verbastra {
namespace {

using testing::HeadlessSway;

class WaylandForegroundApp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        sway_ = HeadlessSway::start(whyNot);
        if (!sway_) {
            std::printf("skipped: %s\n", whyNot.c_str());
            GTEST_SKIP() << whyNot;
        }
        // The lookups read the session from the environment, as in the program.
        setenv("XDG_RUNTIME_DIR", sway_->runtimeDir().c_str(), 1);
        setenv("WAYLAND_DISPLAY", sway_->waylandDisplay().c_str(), 1);
        setenv("SWAYSOCK", sway_->ipcSocket().c_str(), 1);
        unsetenv("I3SOCK");
    }

    // A foot window with its own app_id, focused once it is up; `shell` is its command line.
    void startFoot(const std::string& appId, const std::vector<std::string>& shell = {}) {
        std::vector<std::string> argv = {"foot", "--app-id=" + appId};
        argv.insert(argv.end(), shell.begin(), shell.end());
        sway_->startClient(argv);
        ASSERT_TRUE(sway_->waitForFocused("app_id", appId)) << "foot (" << appId << ") did not take the focus";
    }

    // The same in a pid namespace of its own, as a sandboxed application runs; false when this
    // machine cannot make one.
    bool startSandboxedFoot(const std::string& appId, const std::vector<std::string>& shell = {}) {
        if (!testing::onPath("unshare")) return false;
        std::vector<std::string> argv = {"unshare", "--pid", "--fork", "--kill-child", "foot", "--app-id=" + appId};
        argv.insert(argv.end(), shell.begin(), shell.end());
        testing::Child& child = sway_->startClient(argv);
        return sway_->waitForFocused("app_id", appId) && child.running();
    }

    std::string query() {
        auto name = makeWaylandForegroundAppSource()->query();
        return name.ok() ? name.value() : "error: " + name.error();
    }

    std::unique_ptr<HeadlessSway> sway_;
};

TEST_F(WaylandForegroundApp, NamesTheFocusedWindowByItsProcess) {
    startFoot("vb-test-foot");
    // "foot" is what the front end's terminal test knows, whatever app_id the window carries.
    EXPECT_EQ(query(), "foot");
}

TEST_F(WaylandForegroundApp, TheFocusedWindowKeepsItsIdentityAndAnotherHasItsOwn) {
    auto identity = [] {
        auto window = makeWaylandForegroundAppSource()->focusedWindow();
        return window.ok() && window.value() ? *window.value() : std::string("none");
    };
    startFoot("vb-test-first");
    const std::string first = identity();
    EXPECT_TRUE(first.starts_with("sway:")) << first;
    EXPECT_EQ(identity(), first);
    startFoot("vb-test-second");
    const std::string second = identity();
    EXPECT_TRUE(second.starts_with("sway:")) << second;
    EXPECT_NE(second, first);

    // Without sway's IPC the session names no window: the run keeps pasting where the focus is.
    unsetenv("SWAYSOCK");
    auto none = makeWaylandForegroundAppSource()->focusedWindow();
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none.value());
}

TEST_F(WaylandForegroundApp, WithoutSwayIpcNamesTheActivatedToplevelByAppId) {
    startFoot("vb-test-foot");
    unsetenv("SWAYSOCK");
    EXPECT_EQ(query(), "vb-test-foot");
}

TEST_F(WaylandForegroundApp, SandboxedWindowIsNamedByAppIdNotByAForeignPid) {
    startFoot("vb-test-foot");
    if (!startSandboxedFoot("vb-test-sandboxed")) GTEST_SKIP() << "cannot run foot in a new pid namespace here";
    EXPECT_EQ(query(), "vb-test-sandboxed");
}

TEST_F(WaylandForegroundApp, UnreachableCompositorIsReportedAsSuch) {
    setenv("WAYLAND_DISPLAY", "wayland-none", 1);
    unsetenv("SWAYSOCK");
    const std::string answer = query();
    EXPECT_EQ(answer.rfind(std::string("error: ") + foreground_error::kUnreachable, 0), 0u) << answer;
}

// Names the watcher reported, for the test thread to wait on.
class Reports {
public:
    void add(const std::string& name) {
        std::lock_guard lock(lock_);
        names_.push_back(name);
        changed_.notify_all();
    }
    // Waits until `count` names came in; the names so far.
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, testing::kStartTimeout, [&] { return names_.size() >= count; });
        return names_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
};

TEST_F(WaylandForegroundApp, WatcherReportsEachFocusChangeAndEndsWithTheCompositor) {
    startFoot("vb-test-foot");
    // The second window renames itself when the test says so: a title change is no focus change.
    const std::string renameSignal = sway_->dir() + "/rename";
    ASSERT_EQ(mkfifo(renameSignal.c_str(), 0600), 0);
    const std::vector<std::string> renamesItself = {
        "sh", "-c", "read line < '" + renameSignal + "'; printf '\\033]2;renamed\\007'; exec sleep 600"};
    std::string local = "foot";
    std::string other = "vb-test-sandboxed";
    if (!startSandboxedFoot(other, renamesItself)) {
        // Two local foot windows share their process name; without the IPC they go by app_id.
        std::printf("note: no pid namespace here; the watcher is tested without sway's IPC\n");
        other = "vb-test-other";
        startFoot(other, renamesItself);
        unsetenv("SWAYSOCK");
        local = "vb-test-foot";
    }

    Reports reports;
    std::thread watcher([&] { watchWaylandForegroundApp([&](const std::string& name) { reports.add(name); }); });
    EXPECT_EQ(reports.waitFor(1), std::vector<std::string>({other}));

    std::ofstream(renameSignal) << "now\n";
    ASSERT_TRUE(sway_->waitForFocused("name", "renamed"));
    ASSERT_TRUE(sway_->command("[app_id=vb-test-foot] focus"));
    EXPECT_EQ(reports.waitFor(2), std::vector<std::string>({other, local}));
    ASSERT_TRUE(sway_->command("[app_id=" + other + "] focus"));
    EXPECT_EQ(reports.waitFor(3), std::vector<std::string>({other, local, other}));

    sway_->stop();
    watcher.join();  // returns once the connection ends
    EXPECT_EQ(reports.waitFor(3).size(), 3u);
}

// What the Shortcuts tab says of a sway session: keys, clipboard, the window's name and the overlay
// all work; without a compositor, nothing does.
TEST_F(WaylandForegroundApp, TheSessionsAbilitiesAreReadFromTheCompositor) {
    using Abilities = SessionAbilities;
    Abilities sway = waylandSessionAbilities();
    EXPECT_EQ(sway.keystrokes, Abilities::KeystrokeWay::VirtualKeyboard);
    EXPECT_EQ(sway.clipboard, Abilities::ClipboardWay::DataControl);
    EXPECT_TRUE(sway.windowNames);
    EXPECT_TRUE(sway.overlay);

    setenv("WAYLAND_DISPLAY", "no-such-display", 1);
    unsetenv("SWAYSOCK");
    Abilities none = waylandSessionAbilities();
    EXPECT_EQ(none.keystrokes, Abilities::KeystrokeWay::Unavailable);
    EXPECT_EQ(none.clipboard, Abilities::ClipboardWay::Unavailable);
    EXPECT_FALSE(none.windowNames);
    EXPECT_FALSE(none.overlay);
}

}  // namespace
}  // namespace verbastra
