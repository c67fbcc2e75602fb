#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/result.h"

namespace verbastra {

// Modifier bits of a system-wide key combination.
enum HotkeyModifier : std::uint32_t {
    kHotkeyControl = 1u << 0,
    kHotkeyAlt = 1u << 1,
    kHotkeyShift = 1u << 2,
    kHotkeySuper = 1u << 3,
};

// One system-wide key combination. `keysym` uses the X keysym numbering (shared by X11 and
// xkbcommon): Latin-1 characters are their own code, other Unicode characters are
// 0x01000000 + code point, named keys have their own codes (F5 = 0xffc2).
struct HotkeyCombo {
    std::uint32_t modifiers = 0;
    std::uint32_t keysym = 0;

    bool operator==(const HotkeyCombo&) const = default;
    bool operator<(const HotkeyCombo& other) const {
        return modifiers != other.modifiers ? modifiers < other.modifiers : keysym < other.keysym;
    }
};

enum class HotkeyState { Pressed, Released };

// Grabs key combinations for the whole desktop and reports their presses and releases.
// Thread rule: every member, and the listener, run on the GTK main thread.
class HotkeyRegistrar {
public:
    using Listener = std::function<void(const HotkeyCombo&, HotkeyState)>;
    // A held combination stopped working (a failure with the reason) or works again (ok).
    using GrabListener = std::function<void(const HotkeyCombo&, const Status&)>;

    virtual ~HotkeyRegistrar() = default;

    // Fails with a display text when the system refuses the combination (another program
    // holds it, the keyboard has no such key, no display).
    virtual Status grab(const HotkeyCombo& combo) = 0;
    // Releasing a combination that is not grabbed does nothing.
    virtual void ungrab(const HotkeyCombo& combo) = 0;
    // One press is reported once, however long the key is held; each press is followed by
    // exactly one release.
    virtual void setListener(Listener listener) = 0;
    // Where the desktop can take a grab away (a new keyboard layout without the key), the lost
    // combination stays held: it is tried again whenever the keyboard changes, and the listener
    // hears of the loss and of the recovery.
    virtual void setGrabListener(GrabListener) {}
    // False where the session lets no program take key combinations: registrations are then
    // kept for the trigger command only.
    virtual bool takesKeys() const { return true; }
};

// The desktop's registrar (X11). Never fails: without a display every grab fails instead.
std::unique_ptr<HotkeyRegistrar> makeSystemHotkeyRegistrar();

}  // namespace verbastra
