#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace verbastra {

// Ends the program without losing a settings change: first the settings page writes the change
// its auto-save is still holding back, then the store finishes its queued file work, then the
// process ends. Each wait is bounded, so a page or a keyring that does not answer cannot keep the
// program from ending; with nothing pending the process ends at once.
class ExitSequence {
public:
    struct Steps {
        // Asks the settings page to write what it holds back and calls `answered` once it has
        // (at once when there is no page). A later second call of `answered` is harmless.
        std::function<void(std::function<void()> answered)> flushPage;
        // Waits for the store's queued saves, at most the given time.
        std::function<void(std::chrono::milliseconds limit)> drainStore;
        std::function<void()> end;
    };

    // The page gets `pageLimit` to answer; page and store together get `totalLimit`.
    ExitSequence(Steps steps, std::chrono::milliseconds pageLimit, std::chrono::milliseconds totalLimit);

    // Main thread. Starts the sequence; it goes on from the main loop. Later calls do nothing:
    // a second "Quit" or signal does not start a second sequence.
    void begin();
    // Main thread. For the last window closed: its page is gone, so only the store is waited for.
    void beginWithoutPage();

    // Main thread, when the main loop cannot go on (the display is gone): the page cannot be
    // reached any more, so whatever the sequence was doing, the store gets what is left of the
    // total limit and the process ends before this returns.
    void endNow();

    bool started() const { return state_ != nullptr; }

private:
    struct State;
    Steps steps_;
    std::chrono::milliseconds pageLimit_;
    std::chrono::milliseconds totalLimit_;
    std::shared_ptr<State> state_;
};

}  // namespace verbastra
