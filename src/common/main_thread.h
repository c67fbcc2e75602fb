#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace verbastra::main_thread {

// Marks the calling thread as the GTK main thread (called once at start).
void adopt();
bool isCurrent();

// Runs `task` once on the main loop and returns at once; callable from any thread. The default
// priority puts replies and window changes before redraws; G_PRIORITY_DEFAULT puts a task among
// the loop's ordinary events.
void post(std::function<void()> task, int priority = G_PRIORITY_HIGH_IDLE);

// Runs `task` once on the main loop after `delay` (a negative one counts as none). The returned
// source id cancels it when given to g_source_remove before then; what `task` holds goes with it
// either way.
guint postAfter(std::chrono::milliseconds delay, std::function<void()> task);

// Runs `task` on the main loop and waits for it (or runs it directly on the main thread).
// Commands on the task pool use this for every window change.
void runAndWait(const std::function<void()>& task);

}  // namespace verbastra::main_thread

#define VERBASTRA_ASSERT_MAIN_THREAD() g_assert(::verbastra::main_thread::isCurrent())
