// The CLIPBOARD selection on the X server named by DISPLAY, checked against xclip.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "common/main_thread.h"
#include "features/clipboard/clipboard_facility.h"
#include "platform/linux/xfixes_clipboard_watch.h"
#include "support/main_loop.h"

// Xlib's macros (None, Bool, Status) clash with GoogleTest's names: include it last.
#include <X11/Xlib.h>

namespace verbastra {
namespace {

using testing::pumpUntil;

// Invokes a facility operation and runs the main loop until its one reply arrives.
Result<Json> callOnTheLoop(Facility& facility, std::string_view op, const Json& args) {
    std::optional<Result<Json>> answer;
    facility.invoke(op, args, Caller{}, [&](Result<Json> result) { answer = std::move(result); });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); })) << "no reply to " << op;
    // Without a reply the caller gets a failed result, not an exception from an empty optional.
    return answer.value_or(fail("no reply"));
}

// Takes the clipboard and lets it go, so an xclip that served it exits.
void releaseClipboard() {
    // Opens a connection of its own, so the X server treats this as a separate client from GTK's.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // The server tells the previous owner that it lost the selection, which is what makes xclip
    // exit. Closing the connection then destroys the window, and the selection is left with no
    // owner.
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

// Runs a shell command while the main loop keeps running, so this process can answer the
// selection requests that the command makes. Returns its standard output.
std::optional<std::string> runWithLoop(const std::string& command) {
    GError* error = nullptr;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    // Only standard output is piped. The arguments are needed just for the launch, so pointing
    // into command is enough.
    GSubprocess* process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!process) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    // The callback writes into this local through a pointer, so the function has to see it finish
    // before it returns.
    struct Outcome {
        bool finished = false;
        std::optional<std::string> out;
    } outcome;
    g_subprocess_communicate_utf8_async(
        process, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* outcome = static_cast<Outcome*>(data);
            char* out = nullptr;
            // The output is kept only if the command exited with status 0 and printed valid UTF-8.
            // An empty optional therefore means failure, while an empty string means success
            // without output.
            if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr) &&
                g_subprocess_get_successful(G_SUBPROCESS(source))) {
                outcome->out = out ? out : "";
            }
            g_free(out);
            outcome->finished = true;
        },
        &outcome);
    const bool finished = pumpUntil([&] { return outcome.finished; });
    // After a time-out the process is killed and the loop runs once more, so that the pending
    // callback can still fire while outcome exists.
    if (!finished) g_subprocess_force_exit(process);
    pumpUntil([&] { return outcome.finished; });
    g_object_unref(process);
    return outcome.out;
}

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test body, but GoogleTest still calls TearDown, which is why
        // that checks DISPLAY again.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        main_thread::adopt();
    }
    void TearDown() override {
        // Ends an xclip that a test left serving the clipboard, and gives the next test a
        // clipboard without an owner.
        if (std::getenv("DISPLAY")) releaseClipboard();
    }
};

TEST_F(X11ClipboardTest, CounterGrowsWithEveryCopyOfAnotherProgram) {
    auto watch = XFixesClipboardWatch::start();
    ASSERT_TRUE(watch.ok()) << watch.error();
    // The tests compare counts with an earlier reading, as the starting value is not fixed.
    const std::uint64_t before = watch.value()->changeCount();

    // xclip stays in the background to serve the selection. Its output goes to /dev/null because
    // it would otherwise hold the pipe open, and runWithLoop reads that pipe to its end.
    ASSERT_TRUE(runWithLoop("echo hi | xclip -selection clipboard >/dev/null 2>&1"));
    // News of the change comes from the X server as an event, so the count is polled while the
    // loop runs.
    EXPECT_TRUE(pumpUntil([&] { return watch.value()->changeCount() > before; }));
    const std::uint64_t afterFirst = watch.value()->changeCount();

    ASSERT_TRUE(runWithLoop("echo again | xclip -selection clipboard >/dev/null 2>&1"));
    EXPECT_TRUE(pumpUntil([&] { return watch.value()->changeCount() > afterFirst; }));
}

TEST_F(X11ClipboardTest, CounterGrowsWhenTheOwnerTakesTheClipboardAgain) {
    auto watch = XFixesClipboardWatch::start();
    ASSERT_TRUE(watch.ok()) << watch.error();

    // A second connection plays the other program, with a window that can own the selection.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
    const std::uint64_t before = watch.value()->changeCount();
    XSetSelectionOwner(other, clipboard, window, CurrentTime);
    XSync(other, False);
    EXPECT_TRUE(pumpUntil([&] { return watch.value()->changeCount() > before; }));
    // Read only after the first take has been counted; otherwise growth past this value could
    // still stem from the first take and prove nothing about the second.
    const std::uint64_t owned = watch.value()->changeCount();
    XSetSelectionOwner(other, clipboard, window, CurrentTime);  // same owner again
    XSync(other, False);
    EXPECT_TRUE(pumpUntil([&] { return watch.value()->changeCount() > owned; }));
    XCloseDisplay(other);
}

TEST_F(X11ClipboardTest, FacilityWritesReadsAndCountsThroughTheRealClipboard) {
    auto facility = makeClipboardFacility();
    auto call = [&](std::string_view op, const Json& args = Json::object()) {
        return callOnTheLoop(*facility, op, args);
    };
    auto count = [&] { return call("change_count").value().get<std::uint64_t>(); };

    // Written text is what other programs read.
    const std::uint64_t beforeWrite = count();
    ASSERT_TRUE(call("write_text", {{"text", "Grüße aus Verbastra\nzweite Zeile"}}).ok());
    // xclip has to ask this process for the text, so the loop must run meanwhile. A blocking call
    // would leave the request unanswered.
    EXPECT_EQ(runWithLoop("xclip -o -selection clipboard"), "Grüße aus Verbastra\nzweite Zeile");
    EXPECT_TRUE(pumpUntil([&] { return count() > beforeWrite; }));
    EXPECT_EQ(call("read_text").value(), "Grüße aus Verbastra\nzweite Zeile");

    // Another program copies while this one owns the clipboard.
    const std::uint64_t beforeCopy = count();
    ASSERT_TRUE(runWithLoop("printf 'from xclip' | xclip -selection clipboard >/dev/null 2>&1"));
    EXPECT_TRUE(pumpUntil([&] { return count() > beforeCopy; }));
    EXPECT_EQ(call("read_text").value(), "from xclip");

    // No owner, no text: the empty text.
    releaseClipboard();
    EXPECT_EQ(call("read_text").value(), "");
}

TEST_F(X11ClipboardTest, FailedWriteLeavesNoOlderTextOfOursToPaste) {
    auto facility = makeClipboardFacility();
    auto call = [&](std::string_view op, const Json& args) { return callOnTheLoop(*facility, op, args); };
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // The length 11 covers "trans", the NUL and "lated" (5 + 1 + 5); without it the string would
    // stop at the NUL. In the second case \xC3 opens a two-byte UTF-8 sequence that never gets its
    // second byte.
    const Case cases[] = {
        {"NUL", std::string("trans\0lated", 11), "Failed to write the clipboard: the text holds a NUL character"},
        {"invalid UTF-8", "caf\xC3", "Failed to write the clipboard: the text is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first puts good text on the clipboard and confirms that xclip can read it, so
        // its absence afterwards is due to the failed write.
        ASSERT_TRUE(call("write_text", {{"text", "the previous translation"}}).ok());
        ASSERT_EQ(runWithLoop("xclip -o -selection clipboard"), "the previous translation");
        auto failed = call("write_text", {{"text", c.text}});
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), c.error);
        // Nothing is offered any more: a paste now inserts nothing rather than the older text.
        EXPECT_NE(runWithLoop("xclip -o -selection clipboard"), "the previous translation");
    }
}

TEST_F(X11ClipboardTest, AwaitFetchHearsTheNextReaderOrTheTimeOutOrTheLoss) {
    auto facility = makeClipboardFacility();
    auto call = [&](std::string_view op, const Json& args = Json::object()) {
        return callOnTheLoop(*facility, op, args);
    };
    // Returns without waiting, so the test can act while the operation is pending. The reply lands
    // in answer later, which must outlive the wait.
    auto await = [&](const char* selection, int timeoutMs, std::optional<Result<Json>>& answer) {
        facility->invoke("await_fetch", {{"selection", selection}, {"timeoutMs", timeoutMs}}, Caller{},
                         [&](Result<Json> result) { answer = std::move(result); });
    };

    // A reader after the call is heard, and gets the text.
    ASSERT_TRUE(call("write_text", {{"text", "the replacement"}}).ok());
    std::optional<Result<Json>> fetched;
    // The wait starts before xclip does, because only a reader that comes after the call should
    // count.
    await("clipboard", 5000, fetched);
    EXPECT_EQ(runWithLoop("xclip -o -selection clipboard"), "the replacement");
    ASSERT_TRUE(pumpUntil([&] { return fetched.has_value(); }));
    EXPECT_EQ(fetched->value(), "fetched");

    // Nobody reads: the time runs out.
    std::optional<Result<Json>> unread;
    // The earlier fetch of the same text must not satisfy this new wait, so with no further reader
    // it ends after 100 ms.
    await("clipboard", 100, unread);
    ASSERT_TRUE(pumpUntil([&] { return unread.has_value(); }));
    EXPECT_EQ(unread->value(), "timeout");

    // Another program takes the clipboard first.
    std::optional<Result<Json>> taken;
    // The long limit makes sure that the loss of ownership, not the time-out, ends this wait.
    await("clipboard", 5000, taken);
    ASSERT_TRUE(runWithLoop("printf 'newer' | xclip -selection clipboard >/dev/null 2>&1"));
    ASSERT_TRUE(pumpUntil([&] { return taken.has_value(); }));
    EXPECT_EQ(taken->value(), "lost");

    // The primary selection works alike.
    ASSERT_TRUE(call("write_primary", {{"text", "for Shift+Insert"}}).ok());
    std::optional<Result<Json>> primary;
    await("primary", 5000, primary);
    EXPECT_EQ(runWithLoop("xclip -o -selection primary"), "for Shift+Insert");
    ASSERT_TRUE(pumpUntil([&] { return primary.has_value(); }));
    EXPECT_EQ(primary->value(), "fetched");
}

// The wait of a run's copy: another program takes the clipboard a while after the wait began (as
// a slow application answers the copy keystroke), before it began, or not at all.
TEST_F(X11ClipboardTest, AwaitChangeEndsWhenAnotherProgramTakesTheClipboard) {
    auto facility = makeClipboardFacility();
    auto count = [&] { return callOnTheLoop(*facility, "change_count", Json::object()).value().get<std::uint64_t>(); };
    auto await = [&](std::uint64_t since, int timeoutMs, std::optional<Result<Json>>& answer) {
        facility->invoke("await_change", {{"since", since}, {"timeoutMs", timeoutMs}}, Caller{},
                         [&](Result<Json> result) { answer = std::move(result); });
    };

    const std::uint64_t beforeLate = count();
    std::optional<Result<Json>> late;
    // The wait is registered first and the shell sleeps 0.3 s before copying, so the change falls
    // inside the wait.
    await(beforeLate, 5000, late);
    ASSERT_TRUE(runWithLoop("sleep 0.3; printf 'late copy' | xclip -selection clipboard >/dev/null 2>&1"));
    ASSERT_TRUE(pumpUntil([&] { return late.has_value(); }));
    ASSERT_TRUE(late->ok()) << late->error();
    // The reply carries the new count, which a caller can use as the starting point of its next
    // wait.
    EXPECT_GT(late->value().get<std::uint64_t>(), beforeLate);
    EXPECT_EQ(callOnTheLoop(*facility, "read_text", Json::object()).value(), "late copy");

    const std::uint64_t beforeEarly = count();
    ASSERT_TRUE(runWithLoop("printf 'early copy' | xclip -selection clipboard >/dev/null 2>&1"));
    ASSERT_TRUE(pumpUntil([&] { return count() > beforeEarly; }));
    std::optional<Result<Json>> early;
    // The count has already moved past since, so the reply should come at once. The pump below
    // allows 1000 ms, well short of the 5000 ms time-out, so a reply that came only at the
    // time-out would fail the test.
    await(beforeEarly, 5000, early);
    ASSERT_TRUE(pumpUntil([&] { return early.has_value(); }, std::chrono::milliseconds(1000)));
    EXPECT_GT(early->value().get<std::uint64_t>(), beforeEarly);

    const std::uint64_t unchanged = count();
    std::optional<Result<Json>> none;
    await(unchanged, 200, none);
    ASSERT_TRUE(pumpUntil([&] { return none.has_value(); }));
    // Running out of time is not an error: the reply is the count unchanged, and comparing it with
    // since tells the two outcomes apart.
    EXPECT_EQ(none->value(), unchanged);
}

TEST_F(X11ClipboardTest, TheForegroundSelectionIsReadOnlyFromTheProgramInFront) {
    auto facility = makeClipboardFacility();
    auto read = [&] {
        std::optional<Result<Json>> answer;
        facility->invoke("read_foreground_selection", Json::object(), Caller{},
                         [&](Result<Json> result) { answer = std::move(result); });
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        return answer.value_or(fail("no reply")).value();
    };
    // A window of another client is in front while this process's clipboard widget owns PRIMARY.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window front = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(other, front);
    // The window has to exist on the server before xdotool, a separate client, can refer to it by
    // number.
    XSync(other, False);
    // With --sync, xdotool returns only once the window is active. This needs a window manager
    // that supports activation.
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(front) + " >/dev/null 2>&1").c_str()), 0);
    // The -1 lets GTK measure the text up to its terminating NUL.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), "not the front's", -1);
    // PRIMARY does hold text, but its owner is not the client in front, so the answer is the empty
    // text.
    EXPECT_EQ(read(), "");
    XCloseDisplay(other);
}

TEST_F(X11ClipboardTest, SilentOwnerGivesAnErrorInsteadOfAHang) {
    // An owner that never answers the request for its text.
    Display* silent = XOpenDisplay(nullptr);
    ASSERT_NE(silent, nullptr);
    const Window window = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
    // Nothing ever reads events on this connection, so a request for the text stays queued without
    // an answer.
    XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), window, CurrentTime);
    XSync(silent, False);

    auto facility = makeClipboardFacility();
    std::optional<Result<Json>> answer;
    // Invoked directly instead of through callOnTheLoop, so that the pump can be given 20 seconds
    // for the facility to give up.
    facility->invoke("read_text", Json::object(), Caller{}, [&](Result<Json> result) { answer = std::move(result); });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error(), "the clipboard could not be read: the program that owns it did not answer");
    // Closed only after the reply: closing earlier would leave the clipboard without an owner,
    // which reads as empty text and not as an error.
    XCloseDisplay(silent);
}

}  // namespace
}  // namespace verbastra
