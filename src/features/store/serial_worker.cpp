/*
 * Posting threads push tasks onto a queue under mutex_, while one thread takes them from the front
 * and runs each outside the lock, so posting never waits for a task to finish.
 */
#include "features/store/serial_worker.h"

namespace verbastra::store {

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

bool SerialWorker::drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Both halves are needed: a task under way has already left tasks_, so an empty queue alone
    // does not mean that its work is done.
    return idle_.wait_for(lock, limit, [this] { return tasks_.empty() && !running_; });
}

void SerialWorker::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            running_ = false;
            if (tasks_.empty()) idle_.notify_all();
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing left to do
            task = std::move(tasks_.front());
            tasks_.pop_front();
            running_ = true;
        }
        task();
    }
}

}  // namespace verbastra::store
