/*
 * Holds pending waits in one list, where a count change and a timer compete to answer each. Both
 * go through settle, which ignores a wait already gone from the list, so none is answered twice. A
 * wait that add can answer immediately never enters the list.
 */
#include "platform/clipboard_change_waiters.h"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "common/main_thread.h"

namespace verbastra {

struct ClipboardChangeWaiters::Waiter {
    ClipboardChangeWaiters* owner = nullptr;
    std::uint64_t since = 0;
    Clipboard::ChangeCallback done;
    guint timer = 0;
};

void ClipboardChangeWaiters::add(std::uint64_t since, std::chrono::milliseconds limit, Clipboard::ChangeCallback done) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    Result<std::uint64_t> now = count_();
    if (!now || now.value() != since) return done(std::move(now));
    auto waiter = std::make_shared<Waiter>();
    waiter->owner = this;
    waiter->since = since;
    waiter->done = std::move(done);
    waiter->timer = main_thread::postAfter(limit, [waiter] {
        // Cleared first so that settle does not remove the source this callback is running from.
        waiter->timer = 0;
        waiter->owner->settle(waiter, waiter->owner->count_());
    });
    waiters_.push_back(std::move(waiter));
}

void ClipboardChangeWaiters::changed() {
    VERBASTRA_ASSERT_MAIN_THREAD();
    if (waiters_.empty()) return;
    const Result<std::uint64_t> now = count_();
    // A copy: a callback may add a new wait.
    const auto waiting = waiters_;
    // An earlier callback may have settled or abandoned later entries of the copy; settle then
    // skips them.
    for (const auto& waiter : waiting) {
        if (!now || now.value() != waiter->since) settle(waiter, now);
    }
}

void ClipboardChangeWaiters::abandon() {
    for (auto& waiter : waiters_) {
        if (waiter->timer != 0) g_source_remove(waiter->timer);
        waiter->timer = 0;
        waiter->done = nullptr;
    }
    waiters_.clear();
}

void ClipboardChangeWaiters::settle(const std::shared_ptr<Waiter>& waiter, Result<std::uint64_t> count) {
    auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
    if (it == waiters_.end()) return;
    // Unlisted and its timer stopped before the callback runs, since that callback may call add,
    // changed or abandon.
    waiters_.erase(it);
    if (waiter->timer != 0) g_source_remove(waiter->timer);
    waiter->timer = 0;
    auto done = std::move(waiter->done);
    if (done) done(std::move(count));
}

}  // namespace verbastra
