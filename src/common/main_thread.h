#pragma once

#include <functional>

namespace verbastra::main_thread {

// Marks the calling thread as the GTK main thread (called once at start).
void adopt();
bool isCurrent();

// Runs `task` on the main loop and returns at once.
void post(std::function<void()> task);

// Runs `task` on the main loop and waits for it (or runs it directly on the main thread).
// Commands on the task pool use this for every window change.
void runAndWait(const std::function<void()>& task);

}  // namespace verbastra::main_thread

#define VERBASTRA_ASSERT_MAIN_THREAD() g_assert(::verbastra::main_thread::isCurrent())
