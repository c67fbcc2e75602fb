#pragma once

#include <functional>
#include <mutex>

namespace verbastra {

// A flag that lets exactly one caller through, under a lock.
class StartOnce {
public:
    // True for the first caller only.
    bool claim() {
        std::lock_guard lock(lock_);
        if (started_) return false;
        started_ = true;
        return true;
    }

private:
    std::mutex lock_;
    bool started_ = false;
};

// Starts `spawn` if the flag was not yet claimed; reports whether it did.
bool startWatcherOnce(StartOnce& watcherStarted, const std::function<void()>& spawn);

// Starts the foreground-application watcher: one detached thread with its own X connection that
// sleeps until the focused window changes and remembers every foreign application in
// `previousApp`. It never reports and never blocks the commands. Called from the setup hook on
// the main thread; later calls do nothing.
void startForegroundAppWatcher();

}  // namespace verbastra
