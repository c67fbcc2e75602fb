#include "common/task_pool.h"

#include <glib.h>

namespace verbastra {

namespace {

void runTask(gpointer data, gpointer) {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    delete task;
}

}  // namespace

TaskPool::TaskPool(int maxThreads) : pool_(g_thread_pool_new(runTask, nullptr, maxThreads, FALSE, nullptr)) {}

TaskPool::~TaskPool() {
    // Waits for queued commands; the process only destroys the pool when it ends normally.
    g_thread_pool_free(pool_, FALSE, TRUE);
}

void TaskPool::run(std::function<void()> task) {
    g_thread_pool_push(pool_, new std::function<void()>(std::move(task)), nullptr);
}

}  // namespace verbastra
