#pragma once

#include <functional>
#include <memory>

#include "common/result.h"
#include "features/shortcuts/shortcut_action.h"

namespace verbastra {

// One program per user session. The first start owns the application identifier on the session
// bus; a later start finds it there, may ask it to come forward or to start a run, and ends.
// Without a session bus every start counts as the first (there is then nothing to hand over to).
// Main thread only.
class SingleInstance {
public:
    // A run a later start asked for; `answered` runs once, on the main loop, with ok once the run
    // is taken or with a one-line refusal.
    using RunHandler = std::function<void(ShortcutAction action, std::function<void(Status)> answered)>;

    explicit SingleInstance(const char* applicationId);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process of this user session started first.
    bool isFirst() const { return first_; }

    // Asks the first process to run its later-start handler; returns once the request has left.
    void wakeFirst();

    // Asks the first process to start a run and waits for its answer: ok once it took the run,
    // else the refusal or why it could not be reached.
    Status askFirstToRun(ShortcutAction action);

    // What the first process does when a later start hands over; runs on the main loop.
    void onLaterStart(std::function<void()> handler) { laterStart_ = std::move(handler); }

    // First process: from now on answers later starts' run requests, from this user only, with
    // `handler`. Fails with a display text when the bus refuses the object.
    Status answerRunRequests(RunHandler handler);

    struct Impl;  // GApplication handle and the run object's registration, private to the implementation

private:
    std::unique_ptr<Impl> impl_;
    bool first_ = true;
    std::function<void()> laterStart_;
};

}  // namespace verbastra
