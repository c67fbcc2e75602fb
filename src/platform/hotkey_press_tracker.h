#pragma once

#include <map>
#include <optional>

#include "platform/hotkey_registrar.h"

namespace verbastra {

// Turns the raw key events of grabbed combinations into one press and one release per hold.
// Held keys auto-repeat (as repeated presses, or as release+press pairs that the caller has
// already folded away), and the user may let go of a modifier before the key, so a release is
// matched by key alone. Not thread-safe: owned by the registrar's thread.
class HotkeyPressTracker {
public:
    // A press of `keycode` that matched `combo`; false when it only repeats a key still held.
    bool press(unsigned keycode, const HotkeyCombo& combo) { return held_.try_emplace(keycode, combo).second; }

    // A release of `keycode`; the combination whose hold it ends, if any.
    std::optional<HotkeyCombo> release(unsigned keycode) {
        auto it = held_.find(keycode);
        if (it == held_.end()) return std::nullopt;
        HotkeyCombo combo = it->second;
        held_.erase(it);
        return combo;
    }

    // The combination is no longer grabbed: its release will not come to us.
    void forget(const HotkeyCombo& combo) {
        std::erase_if(held_, [&](const auto& entry) { return entry.second == combo; });
    }

    void clear() { held_.clear(); }

private:
    std::map<unsigned, HotkeyCombo> held_;
};

}  // namespace verbastra
