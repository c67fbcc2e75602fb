// The Wayland clipboard through data control, against a headless sway of the suite's own. The
// other program is a second clipboard object: a client of its own to the compositor.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/glib_ptr.h"
#include "common/main_thread.h"
#include "platform/wayland/wayland_platform.h"
#include "support/headless_sway.h"
#include "support/main_loop.h"

namespace verbastra {
namespace {

using testing::HeadlessSway;
using testing::pumpUntil;

using Text = Result<std::optional<std::string>>;

// Turns a callback read into a plain call: starts it, runs the main loop until the callback has
// stored its answer, then returns that. If none comes in time, the test is marked failed but goes
// on, with a failed Text in hand. The outer optional means "not answered yet"; the one inside Text
// means "answered, but there is no text".
Text readWith(const std::function<void(Clipboard::TextCallback)>& read) {
    std::optional<Text> answer;
    read([&](Text text) { answer = std::move(text); });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); })) << "no answer";
    return answer.value_or(fail("no answer"));
}

Text readClipboard(Clipboard& clipboard) {
    return readWith([&](Clipboard::TextCallback done) { clipboard.readText(std::move(done)); });
}
Text readPrimary(Clipboard& clipboard) {
    return readWith([&](Clipboard::TextCallback done) { clipboard.readForegroundSelection(std::move(done)); });
}
// Whether `read` comes to give `expected`: another client hears of a new selection only once the
// compositor's event has reached it.
bool comesToRead(const std::function<Text()>& read, const std::optional<std::string>& expected) {
    // Each pass starts a fresh read, which pumps the same loop while it waits. A failed read
    // counts as "not yet", so an expected nullopt is met by a successful read that found no text,
    // not by an error.
    return pumpUntil([&] {
        const Text text = read();
        return text.ok() && text.value() == expected;
    });
}

// Needs a working connection, since the Result is unwrapped unchecked; SetUp asserts that for
// ours_.
std::uint64_t countOf(const Clipboard& clipboard) { return clipboard.changeCount().value(); }

// One sway serves the whole suite, while each test gets two new clipboard objects. What an earlier
// test did to the compositor may still show, so tests write their own text first and compare
// counts with one taken just before.
class WaylandDataControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing::onPath("sway")) return;
        // A failed start leaves sway_ null and its reason in startError_, which SetUp then reports
        // in each test.
        sway_ = HeadlessSway::start(startError_).release();
        if (sway_) sway_->useInThisProcess();
    }
    static void TearDownTestSuite() {
        delete sway_;
        sway_ = nullptr;
    }
    void SetUp() override {
        if (!testing::onPath("sway")) {
            std::printf("skipped: sway is not installed\n");
            GTEST_SKIP() << "sway is not installed";
        }
        ASSERT_NE(sway_, nullptr) << startError_;
        main_thread::adopt();
        ours_ = makeDataControlClipboard();
        other_ = makeDataControlClipboard();
        // Shows that the connection was made before a test unwraps a count.
        ASSERT_TRUE(ours_->changeCount().ok()) << ours_->changeCount().error();
    }

    static inline HeadlessSway* sway_ = nullptr;
    static inline std::string startError_;
    std::unique_ptr<Clipboard> ours_;
    std::unique_ptr<Clipboard> other_;
};

TEST_F(WaylandDataControlTest, TextTravelsBetweenProgramsAndEveryCopyIsCounted) {
    const std::string text = "Grüße aus Verbastra\nzweite Zeile";
    const std::uint64_t beforeWrite = countOf(*ours_);
    ASSERT_TRUE(ours_->writeText(text).ok());
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*other_); }, text));
    EXPECT_EQ(readClipboard(*ours_).value(), text);
    EXPECT_TRUE(pumpUntil([&] { return countOf(*ours_) > beforeWrite; })) << "our own copy is counted";

    const std::uint64_t beforeCopy = countOf(*ours_);
    ASSERT_TRUE(other_->writeText("from another program").ok());
    // Once the count has moved, ours_ has heard of the other copy, so the single read below needs
    // no retry.
    EXPECT_TRUE(pumpUntil([&] { return countOf(*ours_) > beforeCopy; }));
    EXPECT_EQ(readClipboard(*ours_).value(), "from another program");

    // The same owner copying again counts again.
    const std::uint64_t beforeRecopy = countOf(*ours_);
    // The text is the same as before, so reading it could not tell the two copies apart; the count
    // does.
    ASSERT_TRUE(other_->writeText("from another program").ok());
    EXPECT_TRUE(pumpUntil([&] { return countOf(*ours_) > beforeRecopy; }));

    // More than a pipe holds, both ends on one main loop.
    const std::string large(2 * 1024 * 1024, 'z');
    // 2 MiB is 32 times the usual 64 KiB pipe of Linux. A write that blocked until all was taken
    // would hang here, because the reader runs on the same thread.
    ASSERT_TRUE(ours_->writeText(large).ok());
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*other_); }, large));
}

TEST_F(WaylandDataControlTest, ThePrimarySelectionIsReadUnlessItIsOurOwn) {
    ASSERT_TRUE(other_->writePrimary("selected in a terminal").ok());
    EXPECT_TRUE(comesToRead([&] { return readPrimary(*ours_); }, "selected in a terminal"));

    ASSERT_TRUE(ours_->writePrimary("our result for Shift+Insert").ok());
    EXPECT_TRUE(comesToRead([&] { return readPrimary(*other_); }, "our result for Shift+Insert"));
    // Our own offer is no selection of the application in front.
    EXPECT_EQ(readPrimary(*ours_).value(), std::nullopt);
}

TEST_F(WaylandDataControlTest, NothingOfferedReadsAsNoText) {
    ASSERT_TRUE(other_->writeText("soon gone").ok());
    // Seeing the text first makes the later nullopt the effect of clear() and not of a copy that
    // had yet to arrive.
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*ours_); }, "soon gone"));
    other_->clear();
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*ours_); }, std::nullopt));
}

TEST_F(WaylandDataControlTest, AFailedWriteLeavesNoOlderTextOfOursToPaste) {
    ASSERT_TRUE(ours_->writeText("the previous translation").ok());
    ASSERT_TRUE(comesToRead([&] { return readClipboard(*other_); }, "the previous translation"));
    // The length is spelled out: 5 + 1 + 5 = 11 characters. Without it the string would end at the
    // NUL and "trans" would be written as valid text.
    const Status failed = ours_->writeText(std::string("trans\0lated", 11));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the text holds a NUL character");
    // The earlier text was readable a moment ago, so finding none shows that the failed write
    // withdrew it.
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*other_); }, std::nullopt));
}

TEST_F(WaylandDataControlTest, AwaitFetchHearsTheNextReaderTheTimeOutOrTheLoss) {
    using Outcome = Clipboard::FetchOutcome;
    struct Case {
        const char* name;
        Selection selection;
        std::function<Status(Clipboard&, const std::string&)> write;
        std::function<Text(Clipboard&)> read;
    };
    const Case cases[] = {
        {"clipboard", Selection::Clipboard, [](Clipboard& c, const std::string& t) { return c.writeText(t); },
         readClipboard},
        {"primary", Selection::Primary, [](Clipboard& c, const std::string& t) { return c.writePrimary(t); },
         readPrimary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback keeps a reference to `outcome`, so each step below pumps until its own
        // outcome is set before moving on.
        auto await = [&](std::chrono::milliseconds limit, std::optional<Outcome>& outcome) {
            ours_->awaitFetch(c.selection, limit, [&outcome](Outcome o) { outcome = o; });
        };
        ASSERT_TRUE(c.write(*ours_, "the replacement").ok());
        // A reader before the call does not count.
        ASSERT_TRUE(comesToRead([&] { return c.read(*other_); }, "the replacement"));

        std::optional<Outcome> fetched;
        // The wait starts before the read, as only a later reader counts. One plain read is
        // enough, since other_ has already seen this offer.
        await(std::chrono::seconds(5), fetched);
        EXPECT_EQ(c.read(*other_).value(), "the replacement");
        ASSERT_TRUE(pumpUntil([&] { return fetched.has_value(); }));
        EXPECT_EQ(*fetched, Outcome::Fetched);

        std::optional<Outcome> unread;
        // Nobody reads during these 50 ms. The offer itself stays, which lets the next step lose
        // it.
        await(std::chrono::milliseconds(50), unread);
        ASSERT_TRUE(pumpUntil([&] { return unread.has_value(); }));
        EXPECT_EQ(*unread, Outcome::TimedOut);

        std::optional<Outcome> taken;
        await(std::chrono::seconds(5), taken);
        ASSERT_TRUE(c.write(*other_, "newer").ok());
        ASSERT_TRUE(pumpUntil([&] { return taken.has_value(); }));
        EXPECT_EQ(*taken, Outcome::Lost);

        // Not offering at all: lost at once.
        std::optional<Outcome> never;
        // "newer" from other_ still holds the selection, so ours_ has nothing to be fetched.
        await(std::chrono::seconds(5), never);
        ASSERT_TRUE(pumpUntil([&] { return never.has_value(); }));
        EXPECT_EQ(*never, Outcome::Lost);
    }
}

TEST_F(WaylandDataControlTest, ACompositorThatGoesAwayFailsEveryOperation) {
    std::string error;
    auto leaving = HeadlessSway::start(error);
    ASSERT_NE(leaving, nullptr) << error;
    leaving->useInThisProcess();
    auto clipboard = makeDataControlClipboard();
    // The new clipboard stays connected to the compositor it was made under. Pointing the process
    // back at the suite's sway at once keeps later tests off the one about to end.
    sway_->useInThisProcess();
    ASSERT_TRUE(clipboard->writeText("offered before the end").ok());

    leaving.reset();
    // The loss shows once the main loop has noticed the broken connection, hence the pumping
    // before the single read.
    EXPECT_TRUE(pumpUntil([&] { return !clipboard->changeCount().ok(); }));
    const Text read = readClipboard(*clipboard);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().starts_with("the connection to the Wayland compositor broke")) << read.error();
    EXPECT_FALSE(clipboard->writeText("after the end").ok());
}

// Stands outside the fixture, so it also runs where sway is not installed and has to adopt the
// main thread itself.
TEST(DataControlWithoutCompositor, EveryOperationSaysWhyWithoutACompositor) {
    main_thread::adopt();
    const char* previous = std::getenv("WAYLAND_DISPLAY");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards `previous`
    // merely tells whether the variable was set.
    const std::string saved = previous ? previous : "";
    setenv("WAYLAND_DISPLAY", "verbastra-no-such-compositor", 1);
    auto clipboard = makeDataControlClipboard();
    // Restored before the first assertion, so a failing check cannot leave the wrong display to
    // later tests. The error still names the missing compositor, as the clipboard was made while
    // the variable pointed there.
    if (previous) {
        setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("WAYLAND_DISPLAY");
    }
    const auto count = clipboard->changeCount();
    ASSERT_FALSE(count.ok());
    EXPECT_NE(count.error().find("cannot connect to the Wayland compositor verbastra-no-such-compositor"),
              std::string::npos)
        << count.error();
    EXPECT_FALSE(clipboard->writeText("x").ok());
    EXPECT_FALSE(clipboard->writePrimary("x").ok());
    // Reads report the failure through their callback too, so readWith gets an answer instead of
    // running into its time limit.
    EXPECT_FALSE(readClipboard(*clipboard).ok());
    EXPECT_FALSE(readPrimary(*clipboard).ok());
}

}  // namespace
}  // namespace verbastra
