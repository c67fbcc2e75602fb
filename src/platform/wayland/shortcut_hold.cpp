/*
 * Shares the hold state between threads through one process-wide atomic flag that starts false.
 */
#include "platform/wayland/shortcut_hold.h"

#include <atomic>

namespace verbastra {

namespace {
std::atomic<bool> held{false};
}  // namespace

void setShortcutHeld(bool value) { held.store(value); }

bool shortcutHeld() { return held.load(); }

}  // namespace verbastra
