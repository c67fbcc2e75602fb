#pragma once

#include <functional>
#include <string>

#include "features/windows/window_host.h"

namespace verbastra {

// The tray menu's entries, in order: (id, label).
inline constexpr const char* kTrayMenu[][2] = {{"settings", "Settings"}, {"quit", "Quit"}};

// What a chosen tray entry does. Failures are ignored: the user only sees that no window came.
// Main thread.
void handleTrayChoice(const std::string& id, WindowHost& windows, const std::function<void()>& quit);

}  // namespace verbastra
