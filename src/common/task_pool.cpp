#include "common/task_pool.h"

#include <glib.h>

#include "common/callback_data.h"

namespace verbastra {

void TaskPool::runPosted(void* data, void* selfPtr) {
    auto* self = static_cast<TaskPool*>(selfPtr);
    {
        // Gone before the task counts as finished: what it holds is released before drain returns.
        const auto task = takeCallbackData<std::function<void()>>(data);
        (*task)();
    }
    std::lock_guard lock(self->mutex_);
    if (--self->unfinished_ == 0) self->idle_.notify_all();
}

TaskPool::TaskPool(int maxThreads) : TaskPool(maxThreads, false) {}

TaskPool TaskPool::serial() { return TaskPool(1, true); }

// An exclusive pool starts its threads at once and keeps them to itself; a shared one borrows
// GLib's idle threads as tasks arrive.
TaskPool::TaskPool(int maxThreads, bool exclusive)
    : pool_(g_thread_pool_new(runPosted, this, maxThreads, exclusive, nullptr)) {}

TaskPool::~TaskPool() {
    // Not immediate, and waiting: every queued task runs first.
    g_thread_pool_free(pool_, FALSE, TRUE);
}

void TaskPool::run(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        ++unfinished_;
    }
    g_thread_pool_push(pool_, giveCallbackData<std::function<void()>>(std::move(task)), nullptr);
}

bool TaskPool::drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return unfinished_ == 0; });
}

}  // namespace verbastra
