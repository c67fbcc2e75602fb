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

}  // namespace verbastra::testing
