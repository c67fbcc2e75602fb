/*
 * Hands work to the GLib main loop from whichever thread calls, and tells whether the caller is on
 * the thread that adopt recorded. A posted task belongs to its GLib source, whose destroy callback
 * releases it. adopt has to run before other threads ask isCurrent, because the recorded id is a
 * plain variable without a lock.
 */
#include "common/main_thread.h"

#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/callback_data.h"

namespace verbastra::main_thread {

namespace {

std::thread::id gMainThread;

using Task = std::function<void()>;

// The task goes with its source: GLib drops it once the source has run or was removed.
gboolean runOnce(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

}  // namespace

void adopt() { gMainThread = std::this_thread::get_id(); }

bool isCurrent() { return std::this_thread::get_id() == gMainThread; }

void post(std::function<void()> task, int priority) {
    g_idle_add_full(priority, runOnce, giveCallbackData<Task>(std::move(task)), dropCallbackData<Task>);
}

guint postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    const auto milliseconds = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, delay.count()));
    return g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, runOnce, giveCallbackData<Task>(std::move(task)),
                              dropCallbackData<Task>);
}

void runAndWait(const std::function<void()>& task) {
    // Posting from the main thread and then waiting would block the very loop that has to run the
    // task.
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    post([&] {
        task();
        // Notifying with the lock held keeps the waiter from returning, and so destroying `done`,
        // while notify_one is still using it.
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

}  // namespace verbastra::main_thread
