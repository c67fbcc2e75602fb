#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace verbastra::store {

// One background thread that runs tasks in the order they were posted. Store files and keyring
// traffic go through it, so the main thread never blocks on them and two saves of the same file
// can never overtake each other.
class SerialWorker {
public:
    SerialWorker();
    // Runs every task already posted, then stops: a save requested before shutdown still happens.
    ~SerialWorker();

    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Thread-safe. Tasks must not throw.
    void post(std::function<void()> task);

    // Waits until every task posted so far has finished, at most `limit`; returns whether they
    // all did. For the program's exit, which must not lose a save but must not hang on one either.
    bool drain(std::chrono::milliseconds limit);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;  // a task is under way outside the lock
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace verbastra::store
