#pragma once

// Internal to the Wayland clipboards: one awaitFetch, answered once, by the first of fetch, loss
// and time-out. Main thread only.

#include <glib.h>

#include <chrono>
#include <memory>
#include <utility>

#include "common/main_thread.h"
#include "platform/clipboard.h"

namespace verbastra::wl {

struct FetchWaiter {
    Selection selection = Selection::Clipboard;
    Clipboard::FetchCallback done;
    guint timer = 0;

    // A waiter for `selection` that settles as TimedOut after `limit` unless settled before.
    static std::shared_ptr<FetchWaiter> start(Selection selection, std::chrono::milliseconds limit,
                                              Clipboard::FetchCallback done) {
        auto waiter = std::make_shared<FetchWaiter>();
        waiter->selection = selection;
        waiter->done = std::move(done);
        waiter->timer = main_thread::postAfter(limit, [waiter] {
            waiter->timer = 0;
            waiter->settle(Clipboard::FetchOutcome::TimedOut);
        });
        return waiter;
    }

    bool pending() const { return static_cast<bool>(done); }
    void settle(Clipboard::FetchOutcome outcome) {
        if (!done) return;
        if (timer != 0) g_source_remove(timer);
        timer = 0;
        auto callback = std::move(done);
        done = nullptr;
        callback(outcome);
    }
};

}  // namespace verbastra::wl
