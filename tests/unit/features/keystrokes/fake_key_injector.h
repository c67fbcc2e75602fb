#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/key_injector.h"

namespace verbastra::testing {

// Shared between a fake injector and the test that outlives it.
struct FakeKeyboard {
    std::vector<std::string> log;  // "press Control", "click c", "release Control", "sleep 100"
    std::set<std::string> down;    // keys down now, as the server would see them
    int failAtStep = 0;            // 1-based request number that fails; 0: none
    int steps = 0;
    int busyPolls = 0;  // how many key-state queries still report a key down
    int polls = 0;
    bool queryFails = false;
    bool layoutHasLetters = true;  // false: like a layout without Latin letters
    bool dropped = false;
};

// Records what would have been typed; can be told to fail at request N.
class FakeKeyInjector final : public KeyInjector {
public:
    explicit FakeKeyInjector(std::shared_ptr<FakeKeyboard> keyboard) : kb_(std::move(keyboard)) {}
    ~FakeKeyInjector() override { kb_->dropped = true; }

    Status press(const Key& key) override { return step("press", key); }
    Status release(const Key& key) override { return step("release", key); }
    Status click(const Key& key) override { return step("click", key); }

    Result<bool> anyKeyDown() override {
        ++kb_->polls;
        if (kb_->queryFails) return fail("no keyboard state");
        if (kb_->busyPolls > 0) {
            --kb_->busyPolls;
            return true;
        }
        return !kb_->down.empty();
    }

private:
    Status step(const std::string& what, const Key& key) {
        ++kb_->steps;
        const std::string name = key.describe();
        if (kb_->failAtStep == kb_->steps) {
            kb_->log.push_back(what + " " + name + " FAILED");
            return key_error::injectionFailed("not all input events were sent");
        }
        if (key.kind == Key::Kind::Character && !kb_->layoutHasLetters) {
            kb_->log.push_back(what + " " + name + " FAILED");
            return key_error::noKeyForCharacter();
        }
        kb_->log.push_back(what + " " + name);
        if (what == "press") kb_->down.insert(name);
        if (what == "release") kb_->down.erase(name);
        return ok();
    }

    std::shared_ptr<FakeKeyboard> kb_;
};

}  // namespace verbastra::testing
