#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace verbastra {

// One desktop notification: a title and a line of plain text (never markup).
struct Notice {
    std::string title;
    std::string body;
    // A passing state (a run at work) rather than news: low urgency, and kept out of the desktop's
    // list of past notifications.
    bool transient = false;
};

// Shows desktop notifications. `show` returns at once; `shown` runs once, on the main thread,
// with the desktop's number for the notification or the reason it could not be shown. A notice
// replaces the one this notifier showed before, so failures in a row do not pile up.
// Main thread only.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void show(const Notice& notice, std::function<void(Result<std::uint32_t>)> shown) = 0;
    // Takes the notice shown last off the screen, also one whose showing is still under way.
    virtual void withdraw() = 0;
};

// The desktop's notification service (org.freedesktop.Notifications on the session bus).
std::unique_ptr<Notifier> makeDesktopNotifier();

}  // namespace verbastra
