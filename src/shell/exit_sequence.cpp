#include "shell/exit_sequence.h"

#include <glib.h>

#include <algorithm>

#include "common/main_thread.h"

namespace verbastra {

struct ExitSequence::State {
    std::chrono::steady_clock::time_point startedAt;
    bool pageDone = false;
    guint pageTimer = 0;
};

ExitSequence::ExitSequence(Steps steps, std::chrono::milliseconds pageLimit, std::chrono::milliseconds totalLimit)
    : steps_(std::move(steps)), pageLimit_(pageLimit), totalLimit_(totalLimit) {}

void ExitSequence::begin() {
    VERBASTRA_ASSERT_MAIN_THREAD();
    if (state_) return;
    state_ = std::make_shared<State>();
    state_->startedAt = std::chrono::steady_clock::now();

    // Whichever comes first, the page's answer or the time-out, moves on to the store; the other
    // then finds the page step done. The sequence lives until the process ends.
    auto afterPage = [this, state = state_] {
        if (state->pageDone) return;
        state->pageDone = true;
        if (state->pageTimer) g_source_remove(state->pageTimer);
        state->pageTimer = 0;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - state->startedAt);
        steps_.drainStore(std::max(std::chrono::milliseconds(0), totalLimit_ - spent));
        steps_.end();
    };
    state_->pageTimer = main_thread::postAfter(pageLimit_, [afterPage, state = state_] {
        state->pageTimer = 0;  // the source ends itself
        afterPage();
    });
    // The answer may come from any thread; the rest of the sequence runs on the main loop.
    steps_.flushPage([afterPage] { main_thread::post(afterPage); });
}

void ExitSequence::endNow() {
    VERBASTRA_ASSERT_MAIN_THREAD();
    const auto now = std::chrono::steady_clock::now();
    const auto spent = state_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - state_->startedAt)
                              : std::chrono::milliseconds(0);
    if (!state_) state_ = std::make_shared<State>();
    state_->pageDone = true;  // a page answer or time-out still queued finds nothing to do
    if (state_->pageTimer) g_source_remove(state_->pageTimer);
    state_->pageTimer = 0;
    steps_.drainStore(std::max(std::chrono::milliseconds(0), totalLimit_ - spent));
    steps_.end();
}

void ExitSequence::beginWithoutPage() {
    VERBASTRA_ASSERT_MAIN_THREAD();
    if (state_) return;
    state_ = std::make_shared<State>();
    state_->pageDone = true;
    steps_.drainStore(totalLimit_);
    steps_.end();
}

}  // namespace verbastra
