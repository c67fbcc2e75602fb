// The foreground application in a Wayland session. The protocols keep a window's process from
// other clients; sway's IPC tells it, and the window's process name is then the name, as on
// X11. Where no IPC answers, the activated window of the wlr foreign toplevel list is named by
// its app_id. That list's changes wake the watcher.

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foreground_app.h"
#include "platform/wayland/foreign_toplevels.h"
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
    explainOnce(once, "the compositor names no window in front: it offers no foreign toplevel list, and " + ipcError +
                          "; runs go on without the target's name");
}

void explainNoWatch() {
    static std::once_flag once;
    explainOnce(once,
                "the compositor offers no foreign toplevel list to watch; the window in front is looked up only "
                "when a run asks");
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
    if (!activated || activated->appId.empty()) return fail(foreground_error::kNoFrontmost);
    return activated->appId;
}

Result<std::string> nameOrNoFrontmost(const std::optional<std::string>& name) {
    if (!name) return fail(foreground_error::kNoFrontmost);
    return *name;
}

class WaylandForegroundAppSource final : public ForegroundAppSource {
public:
    // Every query opens its own connections, so commands may ask from several workers at once,
    // and no idle connection piles up the compositor's events. A query is rare (once per run)
    // and costs under a millisecond in sway; a kept connection would save about 0.15 ms of it
    // (bench_wayland_target_app).
    Result<std::string> query() override {
        auto ipc = nameFromSwayIpc();
        if (ipc.ok()) return nameOrNoFrontmost(ipc.value());

        auto connection = wl::Connection::open();
        if (!connection.ok()) return fail(foreground_error::kUnreachable + connection.error());
        wl::Connection& wayland = *connection.value();
        const auto toplevels = wl::ForeignToplevels::bind(wayland);
        if (!toplevels) {
            explainNoSource(ipc.error());
            return fail(foreground_error::kNoFrontmost);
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
        if (!identity.value()) return fail(foreground_error::kNoFrontmost);
        return identity;
    }
};

}  // namespace

std::unique_ptr<ForegroundAppSource> makeWaylandForegroundAppSource() {
    return std::make_unique<WaylandForegroundAppSource>();
}

void watchWaylandForegroundApp(const std::function<void(const std::string&)>& onChange) {
    // This thread's own connection; the toplevels die before it.
    auto connection = wl::Connection::open();
    if (!connection.ok()) return;
    wl::Connection& wayland = *connection.value();
    const auto toplevels = wl::ForeignToplevels::bind(wayland);
    if (!toplevels) {
        if (sway_ipc::socketPathFromEnvironment())
            explainNoWatch();
        else
            explainNoSource("no sway IPC socket is set ($SWAYSOCK)");
        return;
    }
    if (!wayland.roundtrip()) return;

    auto report = [&] {
        auto ipc = nameFromSwayIpc();
        auto name = ipc.ok() ? nameOrNoFrontmost(ipc.value()) : nameFromToplevels(*toplevels);
        if (name.ok()) onChange(name.value());
    };
    toplevels->takeActivatedChange();
    report();
    // Sleeps until the compositor sends something; the listeners only take notes, and the
    // name is looked up here, outside libwayland's callbacks.
    while (!toplevels->finished() && wl_display_dispatch(wayland.display()) >= 0) {
        if (toplevels->takeActivatedChange()) report();
    }
}

}  // namespace verbastra
