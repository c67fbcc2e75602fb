#pragma once

#include <memory>

#include "bridge/facility.h"
#include "platform/notifier.h"

namespace verbastra {

// "notification": desktop notifications for the pages.
//   notify {title: text, body: text} -> null
//     once the desktop took the notification; rejected with the reason when no notification
//     service answers. Both texts are shown as plain text; the body is cut to a glance's length.
// Thread rule: lives and is invoked on the GTK main thread.
std::unique_ptr<Facility> makeNotificationFacility();
std::unique_ptr<Facility> makeNotificationFacility(std::unique_ptr<Notifier> notifier);

}  // namespace verbastra
