// Real grabs on the X server named by DISPLAY, pressed with xdotool.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/main_thread.h"
#include "features/shortcuts/global_shortcut_facility.h"
#include "support/main_loop.h"

// Xlib's macros (None, Bool, Status) clash with GoogleTest's names: include it last.
#include <X11/Xlib.h>

namespace verbastra {
namespace {

using testing::pumpUntil;

class RecordingPage final : public ChannelTarget {
public:
    bool send(std::int64_t, const Json& payload) override {
        std::lock_guard lock(mutex_);
        std::string event = payload["shortcut"].get<std::string>() + " " + payload["state"].get<std::string>();
        if (payload.contains("error")) event += ": " + payload["error"].get<std::string>();
        events_.push_back(std::move(event));
        return true;
    }
    bool alive() const override { return true; }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

void xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class X11GlobalShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        main_thread::adopt();
        facility_ = makeGlobalShortcutFacility();
    }

    Result<Json> call(std::string_view op, const Json& args) {
        std::optional<Result<Json>> answer;
        facility_->invoke(op, args, Caller{"settings", 1, page_},
                          [&](Result<Json> result) { answer = std::move(result); });
        return answer.value_or(fail("no reply"));
    }

    Result<Json> registerShortcut(const std::string& text) {
        return call("register", {{"shortcuts", {text}}, {"handler", {{"__channel__", 1}}}});
    }

    // Presses `keys`, then a marker combination; events come in order, so once the marker's
    // release is here every event of `keys` is too.
    std::vector<std::string> pressThenMark(const std::string& xdotoolArgs) {
        page_->clear();
        xdotool(xdotoolArgs);
        xdotool("key ctrl+alt+m");
        EXPECT_TRUE(pumpUntil([&] {
            auto events = page_->events();
            return !events.empty() && events.back() == "Control+Alt+M Released";
        })) << "marker never arrived";
        auto events = page_->events();
        if (events.size() >= 2) events.resize(events.size() - 2);
        return events;
    }

    std::shared_ptr<RecordingPage> page_ = std::make_shared<RecordingPage>();
    std::unique_ptr<Facility> facility_;
};

TEST_F(X11GlobalShortcutTest, PressAndReleaseArriveOnceEach) {
    ASSERT_TRUE(registerShortcut("CommandOrControl+Alt+T").ok());
    ASSERT_TRUE(registerShortcut("Control+Alt+M").ok());

    EXPECT_EQ(pressThenMark("key ctrl+alt+t"),
              (std::vector<std::string>{"CommandOrControl+Alt+T Pressed", "CommandOrControl+Alt+T Released"}));

    // Held long enough for the server's auto-repeat (delay 660 ms by default).
    EXPECT_EQ(pressThenMark("keydown ctrl+alt+t sleep 1.2 keyup t keyup alt keyup ctrl"),
              (std::vector<std::string>{"CommandOrControl+Alt+T Pressed", "CommandOrControl+Alt+T Released"}));

    // Letting go of a modifier before the key still ends the press.
    EXPECT_EQ(pressThenMark("keydown ctrl+alt+t keyup ctrl keyup alt keyup t"),
              (std::vector<std::string>{"CommandOrControl+Alt+T Pressed", "CommandOrControl+Alt+T Released"}));

    // Other modifiers make another combination.
    EXPECT_TRUE(pressThenMark("key ctrl+alt+shift+t").empty());

    ASSERT_TRUE(call("unregister", {{"shortcuts", {"CommandOrControl+Alt+T"}}}).ok());
    EXPECT_TRUE(pressThenMark("key ctrl+alt+t").empty());
}

TEST_F(X11GlobalShortcutTest, LockKeysDoNotHideThePress) {
    ASSERT_TRUE(registerShortcut("Control+Alt+T").ok());
    ASSERT_TRUE(registerShortcut("Control+Alt+M").ok());
    for (const char* locks : {"Caps_Lock", "Num_Lock", "Caps_Lock Num_Lock"}) {
        SCOPED_TRACE(locks);
        xdotool(std::string("key ") + locks);  // on
        EXPECT_EQ(pressThenMark("key ctrl+alt+t"),
                  (std::vector<std::string>{"Control+Alt+T Pressed", "Control+Alt+T Released"}));
        xdotool(std::string("key ") + locks);  // off again
    }
}

TEST_F(X11GlobalShortcutTest, CombinationHeldByAnotherProgramIsAClearError) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode g = XKeysymToKeycode(other, 'g');
    XGrabKey(other, g, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    auto result = registerShortcut("Control+Alt+G");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Failed to register shortcut Control+Alt+G: the key combination is already taken by another program");
    EXPECT_FALSE(call("is_registered", {{"shortcut", "Control+Alt+G"}}).value().get<bool>());

    // The facility keeps working, and the combination is free once the other program lets go.
    XCloseDisplay(other);
    ASSERT_TRUE(registerShortcut("Control+Alt+G").ok());
    ASSERT_TRUE(registerShortcut("Control+Alt+M").ok());
    EXPECT_EQ(pressThenMark("key ctrl+alt+g"),
              (std::vector<std::string>{"Control+Alt+G Pressed", "Control+Alt+G Released"}));
}

// A keyboard layout without the key takes the grab away; the shortcut says so, and works again
// once a layout with the key is back.
TEST_F(X11GlobalShortcutTest, ShortcutLostWithTheLayoutSaysSoAndComesBackWithIt) {
    ASSERT_TRUE(registerShortcut("Control+Alt+J").ok());
    ASSERT_TRUE(registerShortcut("Control+Alt+M").ok());

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode j = XKeysymToKeycode(other, 'j');
    int perKey = 0;
    KeySym* saved = XGetKeyboardMapping(other, j, 1, &perKey);
    ASSERT_NE(saved, nullptr);
    auto setMapping = [&](KeySym* symbols) {
        XChangeKeyboardMapping(other, j, perKey, symbols, 1);
        XSync(other, False);
    };
    // Put back whatever happens, for the tests that come after.
    std::shared_ptr<void> restore(nullptr, [&](void*) {
        setMapping(saved);
        XFree(saved);
        XCloseDisplay(other);
    });

    std::vector<KeySym> noSymbols(static_cast<std::size_t>(perKey), NoSymbol);
    setMapping(noSymbols.data());
    const std::string lost =
        "Shortcut Control+Alt+J stopped working with the new keyboard layout: the keyboard has no key for it";
    EXPECT_TRUE(pumpUntil([&] {
        auto events = page_->events();
        return std::ranges::find(events, "Control+Alt+J Lost: " + lost) != events.end();
    })) << "the loss was never reported";
    EXPECT_TRUE(call("is_registered", {{"shortcut", "Control+Alt+J"}}).value().get<bool>());
    // Asking again tries the grab again, and says why it still cannot work.
    auto again = registerShortcut("Control+Alt+J");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), lost);

    page_->clear();
    setMapping(saved);
    EXPECT_TRUE(pumpUntil([&] {
        auto events = page_->events();
        return std::ranges::find(events, std::string("Control+Alt+J Regained")) != events.end();
    })) << "the grab never came back";
    EXPECT_EQ(pressThenMark("key ctrl+alt+j"),
              (std::vector<std::string>{"Control+Alt+J Pressed", "Control+Alt+J Released"}));
}

}  // namespace
}  // namespace verbastra
