#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace verbastra {

// Error texts of the foreground lookup.
namespace foreground_error {
// Followed by the system's own text when the desktop cannot be reached.
inline constexpr const char* kUnreachable = "Failed to get active app: ";
// No focused window, or no owner can be found for it.
inline constexpr const char* kNoForegroundApp = "Failed to get frontmost app";
}  // namespace foreground_error

// The name given when the owner of the focused window ended between the lookups.
inline constexpr const char* kUnknownAppName = "Unknown";

// Names the program that owns the focused window: its process name (as `ps` shows it, such as
// "xterm" or "gnome-terminal-server"). Thread-safe: every query uses its own connection.
class ForegroundAppSource {
public:
    virtual ~ForegroundAppSource() = default;
    virtual Result<std::string> query() = 0;

    // The focused window itself: a text that stays the same while that window keeps the focus
    // and differs for any other window (X11: "x11:" and the window id; sway: "sway:" and the
    // container id). nullopt when the session names no window to this program (Wayland without
    // sway's IPC): a run then cannot tell whether the focus moved. An error when the desktop
    // cannot be reached or no window has the focus.
    virtual Result<std::optional<std::string>> focusedWindow() { return std::optional<std::string>{}; }

    // The names the focused window's program gives its window class (X11's WM_CLASS: instance,
    // then class). They name a program truthfully where its process id cannot: a sandbox's
    // process ids are its own. Empty where the session has no such names or the window none.
    virtual Result<std::vector<std::string>> windowClass() { return std::vector<std::string>{}; }
};

// The desktop's source (X11: the owner of _NET_ACTIVE_WINDOW; Wayland: the focused window's
// process by sway's IPC or KWin's window list, else its app_id).
std::unique_ptr<ForegroundAppSource> makeForegroundAppSource();

// Calls `onChange` on the calling thread with the name of the application in front, once at
// the start and then whenever the focused window changes; sleeps in between (no polling).
// Returns only when the desktop cannot be reached or the connection ends.
void watchForegroundApp(const std::function<void(const std::string&)>& onChange);

}  // namespace verbastra
