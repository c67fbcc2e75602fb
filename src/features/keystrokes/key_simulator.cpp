#include "features/keystrokes/key_simulator.h"

#include <algorithm>

namespace verbastra {

KeySimulator::KeySimulator(std::unique_ptr<KeyInjector> injector) : injector_(std::move(injector)) {}

KeySimulator::~KeySimulator() {
    // Latest press first, the way a typist lets go.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        (void)injector_->release(*it);
    }
}

Status KeySimulator::press(const Key& key) {
    // Listed before the request: a press that failed on the way may still have reached the
    // server, and releasing a key that is up does nothing.
    held_.push_back(key);
    return injector_->press(key);
}

Status KeySimulator::release(const Key& key) {
    Status result = injector_->release(key);
    if (result.ok()) std::erase(held_, key);
    return result;
}

Status KeySimulator::click(const Key& key) { return injector_->click(key); }

bool KeySimulator::waitForKeysUp(const Sleeper& sleep, std::chrono::milliseconds interval,
                                 std::chrono::milliseconds timeout) {
    std::chrono::milliseconds waited{0};
    for (;;) {
        Result<bool> down = injector_->anyKeyDown();
        if (!down.ok() || !down.value()) return true;
        if (waited >= timeout) return false;
        sleep(interval);
        waited += interval;
    }
}

}  // namespace verbastra
