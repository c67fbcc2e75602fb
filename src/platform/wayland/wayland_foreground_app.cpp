// The foreground application in a Wayland session. The common protocols keep a window's process
// from other clients; sway's IPC tells it, and so does KWin's plasma window list, and the window's
// process name is then the name, as on X11. Where neither answers, the activated window of the wlr
// foreign toplevel list is named by its app_id. The window list's changes wake the watcher.

#include <sys/socket.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foreground_app.h"
#include "platform/wayland/foreign_toplevels.h"
#include "platform/wayland/plasma_windows.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_platform.h"
#include "platform/wayland/window_naming.h"

namespace verbastra {

namespace {

// Each explanation goes to stderr once per process, whichever thread meets it first.
void explainOnce(std::once_flag& once, const std::string& text) {
    std::call_once(once, [&text] { std::fprintf(stderr, "verbastra: %s\n", text.c_str()); });
}

void explainNoSource(const std::string& ipcError) {
    static std::once_flag once;
    explainOnce(once,
                "the compositor names no window in front: it offers neither KWin's window list (to a program "
                "whose desktop entry asks for org_kde_plasma_window_management) nor a foreign toplevel list, and " +
                    ipcError + "; runs go on without the target's name");
}

void explainNoWatch() {
    static std::once_flag once;
    explainOnce(once,
                "the compositor offers no window list to watch; the window in front is looked up only when a "
                "run asks");
}

Result<std::string> nameOrNoForegroundApp(const std::optional<std::string>& name) {
    if (!name) return fail(foreground_error::kNoForegroundApp);
    return *name;
}

// The focused window's name by sway's IPC: nullopt when the focus is on no window; an error
// when no IPC answers.
Result<std::optional<std::string>> nameFromSwayIpc() {
    const std::optional<std::string> path = sway_ipc::socketPathFromEnvironment();
    if (!path) return fail("no sway IPC socket is set ($SWAYSOCK)");
    auto connection = sway_ipc::Connection::open(*path);
    if (!connection.ok()) return fail(connection.error());
    auto tree = connection.value().request(sway_ipc::kGetTree, "");
    if (!tree.ok()) return fail(tree.error());
    auto focused = sway_ipc::focusedWindowInTree(tree.value());
    if (!focused.ok()) return fail(focused.error());
    if (!focused.value()) return std::optional<std::string>{};
    return nameOfWindow(*focused.value(), connection.value().peerPid());
}

Result<std::string> nameFromToplevels(const wl::ForeignToplevels& toplevels) {
    const std::optional<wl::ToplevelInfo> activated = toplevels.activated();
    if (!activated || activated->appId.empty()) return fail(foreground_error::kNoForegroundApp);
    return activated->appId;
}

// The compositor's process as this program sees it: 0 when it is in a pid namespace this program
// cannot see into (the kernel then gives no pid).
pid_t compositorPid(const wl::Connection& connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(wl_display_get_fd(connection.display()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
    return peer.pid;
}

// KWin's active window, by its process as with sway's IPC.
Result<std::string> nameFromPlasmaWindows(const wl::PlasmaWindows& windows, pid_t compositor) {
    const std::optional<wl::PlasmaWindowInfo> active = windows.active();
    if (!active) return fail(foreground_error::kNoForegroundApp);
    sway_ipc::FocusedWindow window;
    window.pid = active->pid;
    window.appId = active->appId;
    window.title = active->title;
    return nameOrNoForegroundApp(nameOfWindow(window, compositor));
}

// KWin's window list on a connection kept for the program's life. KWin looks up the desktop entry
// of every new connection that may get its restricted interfaces, which costs about 0.3 s on an
// idle machine and seconds on a busy one (bench_wayland.py --kwin); a query per run must not pay
// it. Between queries the list's events wait in the socket; a connection that KWin dropped for
// not reading them is noticed by the next query's round trip and made again. Guarded by its mutex.
class KeptPlasmaWindows {
public:
    // Takes a connection on which the list is bound and settled.
    void keep(std::unique_ptr<wl::Connection> connection, std::unique_ptr<wl::PlasmaWindows> windows) {
        std::lock_guard guard(mutex_);
        windows_ = std::move(windows);
        connection_ = std::move(connection);
    }

    // The active window's name; nullopt when no connection is kept or it broke.
    std::optional<Result<std::string>> query() {
        std::lock_guard guard(mutex_);
        if (!connection_) return std::nullopt;
        if (!windows_->settle(*connection_)) {
            windows_.reset();
            connection_.reset();
            return std::nullopt;
        }
        return nameFromPlasmaWindows(*windows_, compositorPid(*connection_));
    }

private:
    std::mutex mutex_;
    // The list dies before its connection.
    std::unique_ptr<wl::Connection> connection_;
    std::unique_ptr<wl::PlasmaWindows> windows_;
};

class WaylandForegroundAppSource final : public ForegroundAppSource {
public:
    // Each query without KWin's window list opens its own connections, so commands may ask from
    // several workers at once, and no idle connection piles up the compositor's events. A query
    // is rare (once per run) and costs under a millisecond in sway; a kept connection would save
    // about 0.15 ms of it (bench_wayland_target_app). KWin's list is kept (see KeptPlasmaWindows).
    Result<std::string> query() override {
        auto ipc = nameFromSwayIpc();
        if (ipc.ok()) return nameOrNoForegroundApp(ipc.value());
        if (auto kept = plasmaWindows_.query()) return std::move(*kept);

        auto connection = wl::Connection::open();
        if (!connection.ok()) return fail(foreground_error::kUnreachable + connection.error());
        wl::Connection& wayland = *connection.value();
        if (auto windows = wl::PlasmaWindows::bind(wayland)) {
            if (!windows->settle(wayland)) return fail(foreground_error::kUnreachable + wayland.errorText());
            auto name = nameFromPlasmaWindows(*windows, compositorPid(wayland));
            plasmaWindows_.keep(std::move(connection.value()), std::move(windows));
            return name;
        }
        const auto toplevels = wl::ForeignToplevels::bind(wayland);
        if (!toplevels) {
            explainNoSource(ipc.error());
            return fail(foreground_error::kNoForegroundApp);
        }
        if (!wayland.roundtrip()) return fail(foreground_error::kUnreachable + wayland.errorText());
        return nameFromToplevels(*toplevels);
    }

    // Only sway's IPC names the focused window itself; elsewhere the run cannot check it.
    Result<std::optional<std::string>> focusedWindow() override {
        const std::optional<std::string> path = sway_ipc::socketPathFromEnvironment();
        if (!path) return std::optional<std::string>{};
        auto identity = sway_ipc::focusedWindowIdentity(*path);
        if (!identity.ok()) return fail(foreground_error::kUnreachable + identity.error());
        if (!identity.value()) return fail(foreground_error::kNoForegroundApp);
        return identity;
    }

private:
    KeptPlasmaWindows plasmaWindows_;
};

}  // namespace

std::unique_ptr<ForegroundAppSource> makeWaylandForegroundAppSource() {
    return std::make_unique<WaylandForegroundAppSource>();
}

void watchWaylandForegroundApp(const std::function<void(const std::string&)>& onChange) {
    // This thread's own connection; the window lists die before it.
    auto connection = wl::Connection::open();
    if (!connection.ok()) return;
    wl::Connection& wayland = *connection.value();
    const pid_t compositor = compositorPid(wayland);
    const auto windows = wl::PlasmaWindows::bind(wayland);
    const auto toplevels = windows ? nullptr : wl::ForeignToplevels::bind(wayland);
    if (!windows && !toplevels) {
        if (sway_ipc::socketPathFromEnvironment())
            explainNoWatch();
        else
            explainNoSource("no sway IPC socket is set ($SWAYSOCK)");
        return;
    }
    if (windows ? !windows->settle(wayland) : !wayland.roundtrip()) return;

    auto report = [&] {
        auto ipc = nameFromSwayIpc();
        auto name = ipc.ok()  ? nameOrNoForegroundApp(ipc.value())
                    : windows ? nameFromPlasmaWindows(*windows, compositor)
                              : nameFromToplevels(*toplevels);
        if (name.ok()) onChange(name.value());
    };
    auto takeChange = [&] { return windows ? windows->takeActiveChange() : toplevels->takeActivatedChange(); };
    takeChange();
    report();
    // Sleeps until the compositor sends something; the listeners only take notes, and the
    // name is looked up here, outside libwayland's callbacks.
    while (!(toplevels && toplevels->finished()) && wl_display_dispatch(wayland.display()) >= 0) {
        if (takeChange()) report();
    }
}

}  // namespace verbastra
