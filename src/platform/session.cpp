/*
 * Works out the session kind from two environment values and keeps one process-wide kind in an
 * atomic. The two are not linked here: `fromEnvironment` returns its answer without storing it, so
 * `current` reports X11 until `setCurrent` runs.
 */
#include "platform/session.h"

#include <atomic>
#include <string_view>

namespace verbastra::session {

namespace {
std::atomic<SessionKind> currentKind{SessionKind::X11};

// GDK_BACKEND is a comma-separated preference list; its first known entry decides.
bool backendListPrefersX11(std::string_view list) {
    // Unknown entries are skipped: "foo,wayland,x11" drops "foo", then stops at "wayland" and
    // returns false. An empty list returns false too.
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view entry = list.substr(0, comma);
        if (entry == "x11") return true;
        if (entry == "wayland" || entry == "*") return false;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}
}  // namespace

SessionKind fromEnvironment(const char* waylandDisplay, const char* gdkBackend) {
    if (!waylandDisplay || !*waylandDisplay) return SessionKind::X11;
    if (gdkBackend && backendListPrefersX11(gdkBackend)) return SessionKind::X11;
    return SessionKind::Wayland;
}

SessionKind current() { return currentKind.load(std::memory_order_acquire); }

void setCurrent(SessionKind kind) { currentKind.store(kind, std::memory_order_release); }

const char* name(SessionKind kind) { return kind == SessionKind::Wayland ? "Wayland" : "X11"; }

}  // namespace verbastra::session
