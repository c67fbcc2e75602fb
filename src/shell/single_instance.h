#pragma once

#include <functional>
#include <memory>

namespace verbastra {

// One program per user session. The first start owns the application identifier on the session
// bus; a later start finds it there, may ask it to come forward, and ends. Without a session bus
// every start counts as the first (there is then nothing to hand over to). Main thread only.
class SingleInstance {
public:
    explicit SingleInstance(const char* applicationId);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process of this user session started first.
    bool isFirst() const { return first_; }

    // Asks the first process to run its later-start handler; returns once the request has left.
    void wakeFirst();

    // What the first process does when a later start hands over; runs on the main loop.
    void onLaterStart(std::function<void()> handler) { laterStart_ = std::move(handler); }

    struct Impl;  // GApplication handle, private to the implementation

private:
    std::unique_ptr<Impl> impl_;
    bool first_ = true;
    std::function<void()> laterStart_;
};

}  // namespace verbastra
