#pragma once

// KWin's list of windows (org_kde_plasma_window_management) on a connection, and which of them is
// active: the one with the keyboard focus. KWin tells each window's app_id and process id, and
// offers the list only to a program whose installed desktop entry asks for it (as fake input).
// Belongs to the thread that dispatches the connection.

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/wayland_client.h"

struct org_kde_plasma_window_management;
struct org_kde_plasma_window;

namespace verbastra::wl {

struct PlasmaWindowInfo {
    std::string appId;  // valid UTF-8; may be empty
    std::string title;
    std::optional<pid_t> pid;  // in the compositor's pid namespace
};

class PlasmaWindows {
public:
    // nullptr when the compositor offers no plasma window management (to this program).
    static std::unique_ptr<PlasmaWindows> bind(Connection& connection);
    ~PlasmaWindows();
    PlasmaWindows(const PlasmaWindows&) = delete;
    PlasmaWindows& operator=(const PlasmaWindows&) = delete;

    // Round trips until every window KWin announced has sent its first state: the windows come
    // one round trip after the binding, their states one after that. False when the connection broke.
    bool settle(Connection& connection);

    // The active window among those whose first state came.
    std::optional<PlasmaWindowInfo> active() const;

    // True once after the active window became another one (or changed its app_id or process);
    // focus leaving every window does not count, coming back does.
    bool takeActiveChange();

    // Listeners; noexcept, since they are called from C.
    static void onShowDesktopChanged(void*, org_kde_plasma_window_management*, std::uint32_t) noexcept {}
    static void onWindow(void* data, org_kde_plasma_window_management*, std::uint32_t id) noexcept;
    static void onStackingOrderChanged(void*, org_kde_plasma_window_management*, wl_array*) noexcept {}
    static void onStackingOrderUuidChanged(void*, org_kde_plasma_window_management*, const char*) noexcept {}
    static void onWindowWithUuid(void* data, org_kde_plasma_window_management*, std::uint32_t id,
                                 const char* uuid) noexcept;

private:
    struct Window;
    // Defined beside the generated code, whose functions are static inline.
    struct ManagerCloser {
        void operator()(org_kde_plasma_window_management* manager) const;
    };

    PlasmaWindows() = default;
    void track(org_kde_plasma_window* handle) noexcept;
    void noteState() noexcept;
    void forget(Window* window) noexcept;
    const Window* activeWindow() const;
    bool allAnnounced() const;

    std::unique_ptr<org_kde_plasma_window_management, ManagerCloser> manager_;
    std::list<std::unique_ptr<Window>> windows_;
    // Last active one seen, by identity, app_id and process.
    const Window* lastActive_ = nullptr;
    std::string lastAppId_;
    std::optional<pid_t> lastPid_;
    bool changed_ = false;
};

}  // namespace verbastra::wl
