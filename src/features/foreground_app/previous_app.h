#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace verbastra {

// The last foreign application seen in front, shared by the command workers and the watcher
// thread. Its lock is held only for one read or one replacement. Empty until the first foreign
// name; then only replaced, never cleared.
class PreviousApp {
public:
    std::optional<std::string> get() const {
        std::lock_guard lock(lock_);
        return name_;
    }
    void set(std::string name) {
        std::lock_guard lock(lock_);
        name_ = std::move(name);
    }

private:
    mutable std::mutex lock_;
    std::optional<std::string> name_;
};

// The process-wide one.
PreviousApp& previousApp();

}  // namespace verbastra
