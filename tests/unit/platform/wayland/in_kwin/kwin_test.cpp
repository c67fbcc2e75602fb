// Keystrokes through KWin's fake input and the window in front by KWin's window list, in a
// private headless KWin with a GTK window; skipped when KWin is not installed. KWin grants both
// interfaces by desktop entry: the tests install one naming this test program, or none.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foreground_app.h"
#include "platform/key_injector.h"
#include "platform/wayland/shortcut_hold.h"
#include "platform/wayland/wayland_platform.h"
#include "support/headless_kwin.h"

namespace verbastra {
namespace {

using testing::DesktopEntry;
using testing::HeadlessKwin;

// Upper bound for one step inside a client: KWin activating a window, the watcher reporting it.
// Three of them stay within the client's own time-out (testing::kStartTimeout).
constexpr std::chrono::seconds kStepTimeout{8};

constexpr const char* kBothInterfaces = "org_kde_kwin_fake_input,org_kde_plasma_window_management";

// The GTK entry window in KWin; it reports "mapped", "focused" and "text:<text>" lines to its log.
class TextEntryWindow {
public:
    TextEntryWindow(HeadlessKwin& kwin, const std::string& text, const std::string& name,
                    const std::string& program = TEXT_ENTRY_PROGRAM) {
        // In the home folder, which the compositor's user may write to from a client too.
        log_ = kwin.dir() + "/home/" + name + ".log";
        pid_ = kwin.startClient({program, text}, log_).pid();
    }
    pid_t pid() const { return pid_; }
    bool waitFor(const std::string& line, std::chrono::steady_clock::duration timeout = testing::kStartTimeout) {
        return testing::waitUntil([&] { return hasLine(line); }, timeout);
    }
    bool waitForText(const std::string& text) { return waitFor("text:" + text); }
    // Every line the window reported, for a failure's message.
    std::string lines() const {
        std::ifstream in(log_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string lastText() const {
        std::ifstream in(log_);
        std::string line;
        std::string last;
        while (std::getline(in, line))
            if (line.rfind("text:", 0) == 0) last = line.substr(5);
        return last;
    }

private:
    bool hasLine(const std::string& wanted) const {
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line))
            if (line == wanted) return true;
        return false;
    }
    std::string log_;
    pid_t pid_ = 0;
};

Status controlChord(KeyInjector& keys, char32_t letter) {
    if (auto s = keys.press(Key::control()); !s.ok()) return s;
    if (auto s = keys.click(Key::ofCharacter(letter)); !s.ok()) return s;
    return keys.release(Key::control());
}

// "ok" or the first failure, from inside the client.
std::string check(const Status& s, const char* step) { return s.ok() ? "" : std::string(step) + ": " + s.error(); }

class InKwin : public ::testing::Test {
protected:
    void start(const std::vector<DesktopEntry>& entries) {
        std::string whyNot;
        kwin_ = HeadlessKwin::start(whyNot, entries);
        // A machine without KWin (or without setpriv, as root) skips; a KWin that fails to start fails.
        if (!kwin_ &&
            (whyNot.find("not installed") != std::string::npos || whyNot.find("setpriv") != std::string::npos))
            GTEST_SKIP() << whyNot;
        ASSERT_NE(kwin_, nullptr) << whyNot;
    }
    void startWithOwnEntry() { start({{"verbastra-kwin-test", testing::ownExecutable(), kBothInterfaces}}); }

    std::unique_ptr<HeadlessKwin> kwin_;
};

// Control+A selects, Control+C copies, a Shift character replaces the selection, Control+V pastes:
// the route picks fake input, and modifiers and levels reach the application through KWin's keymap.
TEST_F(InKwin, FakeInputTypesChordsAndShiftedCharactersIntoAGtkEntry) {
    startWithOwnEntry();
    TextEntryWindow window(*kwin_, "hello", "entry");
    // KWin's seat always has a keyboard: the window has it once KWin activated the window.
    ASSERT_TRUE(window.waitFor("focused"));

    const std::string failures = kwin_->runAsClient([] {
        auto injector = openWaylandKeyInjector();
        if (!injector.ok()) return "open: " + injector.error();
        KeyInjector& keys = *injector.value();
        // One statement a step: the operands of one expression may be evaluated in any order.
        std::string out = check(controlChord(keys, U'a'), "select");
        out += check(controlChord(keys, U'c'), "copy");
        out += check(keys.click(Key::ofCharacter(U'Q')), "Q");
        out += check(controlChord(keys, U'v'), "paste");
        // No keyboard but its own is visible to a client: only the held shortcut counts as a key down.
        if (keys.anyKeyDown().value()) out += " a key seems down;";
        setShortcutHeld(true);
        if (!keys.anyKeyDown().value()) out += " the held shortcut is not a key down;";
        setShortcutHeld(false);
        const SessionAbilities abilities = waylandSessionAbilities();
        if (abilities.keystrokes != SessionAbilities::KeystrokeWay::FakeInput || !abilities.windowNames)
            out += std::string(" the session report says keys by ") + keystrokesName(abilities.keystrokes) +
                   (abilities.windowNames ? "" : " and no window names") + ";";
        const Status none = keys.click(Key::ofCharacter(U'中'));
        if (none.ok() || none.error() != std::string(key_error::kInvalidInput) + key_error::kNoKeyForCharacter + ")")
            out += " a character without a key: " + (none.ok() ? std::string("typed") : none.error());
        return out.empty() ? std::string("ok") : out;
    });
    EXPECT_EQ(failures, "ok");
    EXPECT_TRUE(window.waitForText("Qhello")) << "the window reported:\n" << window.lines();
}

// A command's handle that goes away lets up what it left down: the next command's keys are plain.
TEST_F(InKwin, ClosingAHandleReleasesTheKeysItHeld) {
    startWithOwnEntry();
    TextEntryWindow window(*kwin_, "", "entry");
    ASSERT_TRUE(window.waitFor("focused"));

    const std::string failures = kwin_->runAsClient([] {
        std::string out;
        {
            auto first = openWaylandKeyInjector();
            if (!first.ok()) return "first: " + first.error();
            // Shift stays down when the handle goes: closing must let it up, or the next key is "X".
            out += check(first.value()->press(Key::shift()), "shift");
        }
        auto second = openWaylandKeyInjector();
        if (!second.ok()) return out + "second: " + second.error();
        out += check(second.value()->click(Key::ofCharacter(U'x')), "x");
        return out.empty() ? std::string("ok") : out;
    });
    EXPECT_EQ(failures, "ok");
    EXPECT_TRUE(window.waitForText("x")) << "entry shows \"" << window.lastText() << "\"";
}

// Without a desktop entry asking for them, KWin offers neither interface: the keystrokes fail with
// words that say what to install, and the window in front has no name.
TEST_F(InKwin, AClientWithoutTheDesktopEntryIsRefusedInPlainWords) {
    start({{"other-program", "/usr/bin/true", kBothInterfaces}});
    TextEntryWindow window(*kwin_, "", "entry");
    ASSERT_TRUE(window.waitFor("mapped"));

    const std::string answer = kwin_->runAsClient([] {
        auto injector = openWaylandKeyInjector();
        auto name = makeWaylandForegroundAppSource()->query();
        // What the Shortcuts tab would say: no keys and no names, but the clipboard and overlay.
        const SessionAbilities abilities = waylandSessionAbilities();
        return (injector.ok() ? std::string("opened") : injector.error()) + "\n" +
               (name.ok() ? "named " + name.value() : name.error()) + "\n" + keystrokesName(abilities.keystrokes) +
               " " + clipboardName(abilities.clipboard) + (abilities.windowNames ? " names" : " no-names") +
               (abilities.overlay ? " overlay" : " no-overlay");
    });
    std::istringstream lines(answer);
    std::string keys;
    std::string foreground;
    std::string report;
    std::getline(lines, keys);
    std::getline(lines, foreground);
    std::getline(lines, report);
    EXPECT_EQ(report, "none data-control no-names overlay");
    EXPECT_EQ(keys.rfind(key_error::kInjectionFailed, 0), 0u) << keys;
    for (const std::string& part : {std::string("no virtual keyboard"), std::string("org_kde_kwin_fake_input"),
                                    std::string("X-KDE-Wayland-Interfaces"), testing::ownExecutable()})
        EXPECT_NE(keys.find(part), std::string::npos) << "\"" << part << "\" missing in: " << keys;
    EXPECT_EQ(foreground, foreground_error::kNoForegroundApp);
}

// The window in front is named by its process (as on X11), looked up and watched; the watcher
// reports the window of another program that takes the focus.
TEST_F(InKwin, TheWindowInFrontIsNamedByItsProcessAndWatched) {
    startWithOwnEntry();
    TextEntryWindow first(*kwin_, "", "first");
    ASSERT_TRUE(first.waitFor("mapped"));
    // The same window under another program name.
    const std::string other = kwin_->dir() + "/other_entry";
    std::filesystem::copy_file(TEXT_ENTRY_PROGRAM, other);
    chmod(other.c_str(), 0755);

    std::unique_ptr<TextEntryWindow> second;
    const std::string answer = kwin_->runAsClient([&] {
        // KWin activates a window as it maps it; the list may still be a step behind.
        Result<std::string> name = fail("not asked");
        testing::waitUntil([&] { return (name = makeWaylandForegroundAppSource()->query()).ok(); }, kStepTimeout);
        std::string out = (name.ok() ? name.value() : "error: " + name.error());
        // Shared with the watcher thread, which outlives this function until the child ends.
        struct Reports {
            std::mutex lock;
            std::condition_variable changed;
            std::vector<std::string> names;
        };
        auto reports = std::make_shared<Reports>();
        std::thread([reports] {
            watchWaylandForegroundApp([reports](const std::string& n) {
                std::lock_guard guard(reports->lock);
                reports->names.push_back(n);
                reports->changed.notify_all();
            });
        }).detach();
        std::unique_lock guard(reports->lock);
        reports->changed.wait_for(guard, kStepTimeout, [&] { return !reports->names.empty(); });
        guard.unlock();
        // The other program's window takes the focus: KWin may leave it with the first window
        // (a new window asks for none), and gives it to the second when the first one closes.
        second = std::make_unique<TextEntryWindow>(*kwin_, "", "second", other);
        if (!second->waitFor("mapped", kStepTimeout)) return out + " | the second window did not map";
        kill(first.pid(), SIGTERM);
        guard.lock();
        reports->changed.wait_for(guard, kStepTimeout, [&] { return reports->names.size() >= 2; });
        for (const std::string& n : reports->names) out += " | " + n;
        return out;
    });
    EXPECT_EQ(answer, "wayland_text_entry | wayland_text_entry | other_entry");
}

}  // namespace
}  // namespace verbastra
