// Keystrokes through the virtual keyboard into a GTK window of a private headless sway; skipped
// when sway is not installed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_injector.h"
#include "platform/wayland/shortcut_hold.h"
#include "platform/wayland/wayland_platform.h"
#include "support/headless_sway.h"

extern char** environ;

namespace verbastra {
namespace {

using testing::HeadlessSway;
using testing::onPath;

// Upper bound for what the window takes to get ready or to show a change.
constexpr std::chrono::seconds kDeadline{10};
// Starts a program with exactly `env`; its stdout goes to `stdoutFd` and its stderr to `stderrPath`
// when given.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd = -1,
            const std::string& stderrPath = "") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (!stderrPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// The GTK entry window, with its report lines read as they come.
class TextEntryWindow {
public:
    TextEntryWindow(const HeadlessSway& sway, const std::string& text) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        out_ = fds[0];
        pid_ = spawn({TEXT_ENTRY_PROGRAM, text}, sway.clientEnvironment(), fds[1]);
        close(fds[1]);
    }
    ~TextEntryWindow() {
        stop(pid_);
        if (out_ >= 0) close(out_);
    }

    // Reads lines until one equals `line`; false when the deadline passes or the window ends.
    bool waitFor(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        for (;;) {
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                const std::string got = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (got.rfind("text:", 0) == 0) lastText_ = got.substr(5);
                if (got == line) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[256];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool waitForText(const std::string& text) { return waitFor("text:" + text); }
    const std::string& lastText() const { return lastText_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::string lastText_;
};

Status controlChord(KeyInjector& keys, char32_t letter) {
    if (auto s = keys.press(Key::control()); !s.ok()) return s;
    if (auto s = keys.click(Key::ofCharacter(letter)); !s.ok()) return s;
    return keys.release(Key::control());
}

class VirtualKeyboardInSway : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("sway")) GTEST_SKIP() << "sway is not installed";
        if (geteuid() == 0 && !onPath("setpriv")) GTEST_SKIP() << "setpriv is needed to run sway as nobody";
        startSway();
    }

    void startSway() {
        std::string whyNot;
        sway_ = HeadlessSway::start(whyNot);
        ASSERT_NE(sway_, nullptr) << whyNot;
        sway_->useInThisProcess();
    }

    std::unique_ptr<HeadlessSway> sway_;
};

// Control+A selects, Control+C copies, a Shift character replaces the selection, Control+V pastes:
// modifiers, levels and the uploaded keymap all reach the application, the first key included.
TEST_F(VirtualKeyboardInSway, ChordsAndShiftedCharactersReachAGtkEntry) {
    TextEntryWindow window(*sway_, "hello");
    ASSERT_TRUE(window.waitFor("mapped"));
    // The session's route: sway offers the virtual keyboard, which comes first.
    auto injector = openWaylandKeyInjector();
    ASSERT_TRUE(injector.ok()) << injector.error();
    KeyInjector& keys = *injector.value();
    // The seat had no keyboard before the injector's: the window gets the keyboard only now.
    ASSERT_TRUE(window.waitFor("focused"));

    ASSERT_TRUE(controlChord(keys, U'a').ok());
    ASSERT_TRUE(controlChord(keys, U'c').ok());
    ASSERT_TRUE(keys.click(Key::ofCharacter(U'Q')).ok());
    EXPECT_TRUE(window.waitForText("Q")) << "entry shows \"" << window.lastText() << "\"";
    ASSERT_TRUE(controlChord(keys, U'v').ok());
    EXPECT_TRUE(window.waitForText("Qhello")) << "entry shows \"" << window.lastText() << "\"";
    // No keyboard but its own is visible to a client: only the held shortcut counts as a key down.
    EXPECT_FALSE(keys.anyKeyDown().value());
    setShortcutHeld(true);
    EXPECT_TRUE(keys.anyKeyDown().value());
    setShortcutHeld(false);
    EXPECT_FALSE(keys.anyKeyDown().value());

    EXPECT_EQ(keys.click(Key::ofCharacter(U'中')).error(),
              std::string(key_error::kInvalidInput) + key_error::kNoKeyForCharacter + ")");
}

// A compositor that goes away fails the next keystroke; the next opening makes a new keyboard
// on the compositor that is there now.
TEST_F(VirtualKeyboardInSway, ALostCompositorFailsTheKeystrokeAndTheNextOpeningStartsAfresh) {
    auto first = openVirtualKeyboardInjector();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first.value()->click(Key::ofCharacter(U'a')).ok());
    sway_->stop();

    Status lost = first.value()->click(Key::ofCharacter(U'a'));
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().rfind(key_error::kInjectionFailed, 0), 0u) << lost.error();
    first.value().reset();
    EXPECT_FALSE(openVirtualKeyboardInjector().ok());

    sway_.reset();
    startSway();
    TextEntryWindow window(*sway_, "");
    ASSERT_TRUE(window.waitFor("mapped"));
    auto second = openVirtualKeyboardInjector();
    ASSERT_TRUE(second.ok()) << second.error();
    ASSERT_TRUE(window.waitFor("focused"));
    ASSERT_TRUE(second.value()->click(Key::ofCharacter(U'z')).ok());
    EXPECT_TRUE(window.waitForText("z")) << "entry shows \"" << window.lastText() << "\"";
}

// Another tool's keyboard of a few keys typed last, so the seat's keymap is its own: the injector
// uploads the layouts of the environment instead (German with Russian second here). AltGr levels
// work, and a character only the second layout has is typed in it, the next in the first again.
TEST_F(VirtualKeyboardInSway, AToolsFewKeysAreNotTakenForTheUsersLayouts) {
    if (!onPath("wtype")) GTEST_SKIP() << "wtype is not installed";
    TextEntryWindow window(*sway_, "");
    ASSERT_TRUE(window.waitFor("mapped"));
    // wtype uploads a keymap of VoidSymbol alone, types it, then stays a day with its keyboard.
    ASSERT_GT(sway_->startClient({"wtype", "-k", "VoidSymbol", "-s", "86400000"}).pid(), 0);
    ASSERT_TRUE(window.waitFor("focused"));

    setenv("XKB_DEFAULT_LAYOUT", "de,ru", 1);
    auto injector = openVirtualKeyboardInjector();
    unsetenv("XKB_DEFAULT_LAYOUT");
    ASSERT_TRUE(injector.ok()) << injector.error();
    std::string expected;
    for (char32_t c : {U'ß', U'@', U'ж', U'z'}) {
        Status typed = injector.value()->click(Key::ofCharacter(c));
        EXPECT_TRUE(typed.ok()) << typed.error();
        expected += Key::ofCharacter(c).describe();
        EXPECT_TRUE(window.waitForText(expected)) << "entry shows \"" << window.lastText() << "\"";
    }
}

TEST(VirtualKeyboard, NoCompositorIsAnInjectionFailure) {
    const char* saved = std::getenv("WAYLAND_DISPLAY");
    const std::string previous = saved ? saved : "";
    setenv("WAYLAND_DISPLAY", "verbastra-no-such-compositor", 1);
    auto injector = openVirtualKeyboardInjector();
    if (saved) {
        setenv("WAYLAND_DISPLAY", previous.c_str(), 1);
    } else {
        unsetenv("WAYLAND_DISPLAY");
    }
    ASSERT_FALSE(injector.ok());
    EXPECT_EQ(injector.error().rfind(key_error::kInjectionFailed, 0), 0u) << injector.error();
}

}  // namespace
}  // namespace verbastra
