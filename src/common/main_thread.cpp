#include "common/main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace verbastra::main_thread {

namespace {

std::thread::id gMainThread;

gboolean runPosted(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    delete task;
    return G_SOURCE_REMOVE;
}

}  // namespace

void adopt() { gMainThread = std::this_thread::get_id(); }

bool isCurrent() { return std::this_thread::get_id() == gMainThread; }

void post(std::function<void()> task) {
    // High priority: replies and window changes should not wait behind redraws.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, runPosted, new std::function<void()>(std::move(task)), nullptr);
}

void runAndWait(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    post([&] {
        task();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

}  // namespace verbastra::main_thread
