#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

#include "common/main_thread.h"

namespace verbastra::testing {

// Makes the test's thread the main thread and spins its loop until `done` or a time-out.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    main_thread::adopt();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

}  // namespace verbastra::testing
