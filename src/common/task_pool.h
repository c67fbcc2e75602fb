#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

struct _GThreadPool;

namespace verbastra {

// Background workers that run posted tasks off the main thread: application commands, so their
// pauses never block windows, and the store's file and keyring work, so the main thread never
// waits for them.
class TaskPool {
public:
    // Up to `maxThreads` workers, started as tasks need them.
    explicit TaskPool(int maxThreads);
    // One worker thread of its own: tasks run one at a time, in the order they were posted, and
    // always on the same thread, so a client that belongs to its thread (the keyring's) can live
    // on it.
    static TaskPool serial();
    // Runs every task already posted, then stops: a save requested before shutdown still happens.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Thread-safe. Tasks must not throw.
    void run(std::function<void()> task);

    // Waits until every task posted so far has finished, at most `limit`; returns whether they
    // all did. For the program's exit, which must not lose a save but must not hang on one either.
    bool drain(std::chrono::milliseconds limit);

private:
    TaskPool(int maxThreads, bool exclusive);
    static void runPosted(void* data, void* self);

    std::mutex mutex_;
    std::condition_variable idle_;
    int unfinished_ = 0;  // posted and not yet finished
    ::_GThreadPool* pool_;
};

}  // namespace verbastra
