#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/main_thread.h"

namespace verbastra::testing {

// Upper bound for what a test waits for on the main loop; the test goes on as soon as it holds.
constexpr std::chrono::milliseconds kMainLoopDeadline = std::chrono::seconds(5);

// Makes the test's thread the main thread and runs its loop until `done` holds or `limit` passes;
// returns whether `done` held.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kMainLoopDeadline) {
    main_thread::adopt();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the main loop until all that is already on it has run: a marker of the lowest priority,
// added now, comes after it. With `after`, the marker is a timer of that length, so timers that
// fall due before it run first. Returns whether the marker was reached.
inline bool pumpPast(std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
    bool reached = false;
    const GSourceFunc mark = [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    };
    if (after.count() > 0)
        g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(after.count()), mark, &reached, nullptr);
    else
        g_idle_add_full(G_PRIORITY_LOW, mark, &reached, nullptr);
    return pumpUntil([&] { return reached; }, after + kMainLoopDeadline);
}

}  // namespace verbastra::testing
