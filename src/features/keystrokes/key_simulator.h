#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.h"
#include "platform/key_injector.h"

namespace verbastra {

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// One keystroke session of a command. It remembers every key pressed through it and not yet
// released, and releases them when it is dropped, on success and failure alike, so a failed
// command never leaves Control down. Used by one thread.
class KeySimulator {
public:
    explicit KeySimulator(std::unique_ptr<KeyInjector> injector);
    ~KeySimulator();

    KeySimulator(const KeySimulator&) = delete;
    KeySimulator& operator=(const KeySimulator&) = delete;

    Status press(const Key& key);
    // Removes every entry of the key from the held list once the release went through; a key
    // whose release failed stays listed so that dropping the session tries again.
    Status release(const Key& key);
    // Press and release together: the held list is unchanged.
    Status click(const Key& key);

    const std::vector<Key>& held() const { return held_; }

    // Waits until no key of the keyboard is down, or until `timeout` has passed, polling every
    // `interval`. While the user still holds the keys of the global shortcut, the shortcut's
    // passive grab would combine them with the injected ones (Control+Alt+C instead of
    // Control+C), so a command waits for them to come up first. Returns whether the keyboard
    // was free; a failed query counts as free, since it cannot be waited out.
    bool waitForKeysUp(const Sleeper& sleep, std::chrono::milliseconds interval, std::chrono::milliseconds timeout);

private:
    std::unique_ptr<KeyInjector> injector_;
    std::vector<Key> held_;
};

}  // namespace verbastra
