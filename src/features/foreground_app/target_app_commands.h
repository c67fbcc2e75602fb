#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/command_registry.h"
#include "common/result.h"
#include "features/foreground_app/previous_app.h"
#include "platform/foreground_app.h"

namespace verbastra {

// Error texts when one of this program's windows is in front and no foreign one was seen yet.
inline constexpr const char* kNoTargetApp = "No target app";
inline constexpr const char* kNoPreviousAppSaved = "No previous app saved";

// The application the user is working in: the one in front, or, while this program's own
// window is in front, the last foreign one remembered. A foreign name is remembered.
// `whenNoneRemembered` is the error text for an own window with nothing remembered.
Result<std::string> resolveTargetApp(ForegroundAppSource& source, PreviousApp& previous,
                                     const std::string& whenNoneRemembered);

// "get_target_app" and "save_active_app"; both resolve to the name as a JSON string.
// "get_focused_window" resolves to the focused window's identity, or null where the session
// names no window (see ForegroundAppSource::focusedWindow). "get_target_window_class" resolves to
// the focused window's class names, a list that is empty where there are none.
std::vector<Command> targetAppCommands();
std::vector<Command> targetAppCommands(std::shared_ptr<ForegroundAppSource> source, PreviousApp& previous);

}  // namespace verbastra
