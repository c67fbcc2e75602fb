#include "shell/exit_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/main_loop.h"

namespace verbastra {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPageLimit(200);
constexpr milliseconds kTotalLimit(2000);

// Records the steps in order; the page answers however the test tells it to.
struct Recorder {
    std::vector<std::string> steps;
    std::function<void()> answer;  // the page's pending answer, when it has not given it yet
    milliseconds drainLimit{-1};
    int ends = 0;

    ExitSequence::Steps make(bool pageAnswersAtOnce) {
        return {
            [this, pageAnswersAtOnce](std::function<void()> answered) {
                steps.push_back("flush page");
                if (pageAnswersAtOnce)
                    answered();
                else
                    answer = std::move(answered);
            },
            [this](milliseconds limit) {
                steps.push_back("drain store");
                drainLimit = limit;
            },
            [this] {
                steps.push_back("end");
                ++ends;
            },
        };
    }
};

TEST(ExitSequenceTest, PageFirstThenStoreThenEndOnceEvenWhenAskedAgain) {
    main_thread::adopt();
    Recorder recorder;
    ExitSequence sequence(recorder.make(true), kPageLimit, kTotalLimit);
    sequence.begin();
    sequence.begin();  // a second "Quit" while the first runs
    ASSERT_TRUE(testing::pumpUntil([&] { return recorder.ends > 0; }));
    EXPECT_EQ(recorder.steps, (std::vector<std::string>{"flush page", "drain store", "end"}));
    // The page answered at once, so nearly all of the time is left for the store.
    EXPECT_GT(recorder.drainLimit, kTotalLimit - kPageLimit);
    EXPECT_LE(recorder.drainLimit, kTotalLimit);

    sequence.beginWithoutPage();
    ASSERT_TRUE(testing::pumpPast());
    EXPECT_EQ(recorder.ends, 1);
}

TEST(ExitSequenceTest, PageThatNeverAnswersIsGivenUpAfterItsLimit) {
    main_thread::adopt();
    Recorder recorder;
    ExitSequence sequence(recorder.make(false), kPageLimit, kTotalLimit);
    sequence.begin();
    ASSERT_TRUE(testing::pumpUntil([&] { return recorder.ends > 0; }));
    EXPECT_EQ(recorder.steps, (std::vector<std::string>{"flush page", "drain store", "end"}));
    // What the page used counts against the whole bound.
    EXPECT_LE(recorder.drainLimit, kTotalLimit - kPageLimit);

    // A late answer, from another thread as the web view may give it, changes nothing.
    std::thread([&] { recorder.answer(); }).join();
    ASSERT_TRUE(testing::pumpPast());
    EXPECT_EQ(recorder.ends, 1);
}

TEST(ExitSequenceTest, WithoutPageOnlyTheStoreIsWaitedFor) {
    main_thread::adopt();
    Recorder recorder;
    ExitSequence sequence(recorder.make(true), kPageLimit, kTotalLimit);
    sequence.beginWithoutPage();
    EXPECT_EQ(recorder.steps, (std::vector<std::string>{"drain store", "end"}));
    EXPECT_EQ(recorder.drainLimit, kTotalLimit);
}

TEST(ExitSequenceTest, EndingNowDrainsTheStoreAtOnceEvenWhileThePageIsAwaited) {
    main_thread::adopt();
    for (const bool begunBefore : {false, true}) {
        SCOPED_TRACE(begunBefore ? "page awaited" : "not begun");
        Recorder recorder;
        ExitSequence sequence(recorder.make(false), kPageLimit, kTotalLimit);
        if (begunBefore) sequence.begin();
        sequence.endNow();
        // Before it returns, without the main loop: that loop is what can no longer run.
        const std::vector<std::string> expected = begunBefore
                                                      ? std::vector<std::string>{"flush page", "drain store", "end"}
                                                      : std::vector<std::string>{"drain store", "end"};
        EXPECT_EQ(recorder.steps, expected);
        EXPECT_LE(recorder.drainLimit, kTotalLimit);
        EXPECT_GT(recorder.drainLimit, milliseconds(0));
        // The page's time-out, had it been left running, would end a second time: it falls due
        // before a timer of the same length started now.
        ASSERT_TRUE(testing::pumpPast(kPageLimit));
        EXPECT_EQ(recorder.ends, 1);
    }
}

}  // namespace
}  // namespace verbastra
