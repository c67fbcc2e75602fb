#include "platform/wayland/plasma_windows.h"

#include <utility>

#include "common/utf8.h"
#include "plasma-window-management-client-protocol.h"

namespace verbastra::wl {

namespace {
// Version 16 is KWin 5.27's; the listener below carries every event up to it.
constexpr std::uint32_t kManagerVersion = 16;
// A window's list stops growing within a couple of round trips; a compositor that keeps
// announcing windows must not hold a query forever.
constexpr int kMaxSettleRoundTrips = 8;

void destroyWindow(org_kde_plasma_window* window) {
    if (org_kde_plasma_window_get_version(window) >= ORG_KDE_PLASMA_WINDOW_DESTROY_SINCE_VERSION) {
        org_kde_plasma_window_destroy(window);
    } else {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(window));
    }
}
}  // namespace

// One window: what KWin told of it so far, and whether its first state is complete.
struct PlasmaWindows::Window {
    using HandlePtr = ProxyPtr<org_kde_plasma_window, destroyWindow>;

    PlasmaWindows* owner = nullptr;
    HandlePtr handle;
    PlasmaWindowInfo info;
    bool active = false;
    bool announced = false;  // initial_state came (or the compositor is older than that event)

    static Window* of(void* data) { return static_cast<Window*>(data); }
    // After the first state, each event stands alone: there is no `done` to wait for.
    void changed() noexcept {
        if (announced) owner->noteState();
    }
    static void onTitle(void* data, org_kde_plasma_window*, const char* title) noexcept {
        of(data)->info.title = validUtf8(title ? title : "");
    }
    static void onAppId(void* data, org_kde_plasma_window*, const char* appId) noexcept {
        of(data)->info.appId = validUtf8(appId ? appId : "");
        of(data)->changed();
    }
    static void onState(void* data, org_kde_plasma_window*, std::uint32_t flags) noexcept {
        of(data)->active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
        of(data)->changed();
    }
    static void onPid(void* data, org_kde_plasma_window*, std::uint32_t pid) noexcept {
        if (pid != 0) of(data)->info.pid = static_cast<pid_t>(pid);
        of(data)->changed();
    }
    static void onUnmapped(void* data, org_kde_plasma_window*) noexcept {
        // Destroys the handle inside its own event, which libwayland allows.
        Window* self = of(data);
        self->owner->forget(self);
    }
    static void onInitialState(void* data, org_kde_plasma_window*) noexcept {
        of(data)->announced = true;
        of(data)->owner->noteState();
    }
    static void onInt(void*, org_kde_plasma_window*, std::int32_t) noexcept {}
    static void onText(void*, org_kde_plasma_window*, const char*) noexcept {}
    static void onNothing(void*, org_kde_plasma_window*) noexcept {}
    static void onParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) noexcept {}
    static void onGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t,
                           std::uint32_t) noexcept {}
    static void onApplicationMenu(void*, org_kde_plasma_window*, const char*, const char*) noexcept {}
};

namespace {
const org_kde_plasma_window_management_listener kManagerListener = {
    &PlasmaWindows::onShowDesktopChanged, &PlasmaWindows::onWindow, &PlasmaWindows::onStackingOrderChanged,
    &PlasmaWindows::onStackingOrderUuidChanged, &PlasmaWindows::onWindowWithUuid};

}  // namespace

void PlasmaWindows::ManagerCloser::operator()(org_kde_plasma_window_management* manager) const {
    // The manager has no destructor request in any version.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
}

std::unique_ptr<PlasmaWindows> PlasmaWindows::bind(Connection& connection) {
    auto* manager =
        connection.bind<org_kde_plasma_window_management>(&org_kde_plasma_window_management_interface, kManagerVersion);
    if (!manager) return nullptr;
    std::unique_ptr<PlasmaWindows> windows(new PlasmaWindows());
    windows->manager_.reset(manager);
    org_kde_plasma_window_management_add_listener(manager, &kManagerListener, windows.get());
    return windows;
}

PlasmaWindows::~PlasmaWindows() { windows_.clear(); }

void PlasmaWindows::onWindow(void* data, org_kde_plasma_window_management* manager, std::uint32_t id) noexcept {
    // From version 13 on, the same window comes again with its uuid, which is the name to ask by.
    if (org_kde_plasma_window_management_get_version(manager) >=
        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION)
        return;
    static_cast<PlasmaWindows*>(data)->track(org_kde_plasma_window_management_get_window(manager, id));
}

void PlasmaWindows::onWindowWithUuid(void* data, org_kde_plasma_window_management* manager, std::uint32_t,
                                     const char* uuid) noexcept {
    static_cast<PlasmaWindows*>(data)->track(
        org_kde_plasma_window_management_get_window_by_uuid(manager, uuid ? uuid : ""));
}

void PlasmaWindows::track(org_kde_plasma_window* handle) noexcept {
    if (!handle) return;
    static const org_kde_plasma_window_listener kWindowListener = {
        &Window::onTitle,         // title_changed
        &Window::onAppId,         // app_id_changed
        &Window::onState,         // state_changed
        &Window::onInt,           // virtual_desktop_changed
        &Window::onText,          // themed_icon_name_changed
        &Window::onUnmapped,      // unmapped
        &Window::onInitialState,  // initial_state
        &Window::onParent,        // parent_window
        &Window::onGeometry,      // geometry
        &Window::onNothing,       // icon_changed
        &Window::onPid,           // pid_changed
        &Window::onText,          // virtual_desktop_entered
        &Window::onText,          // virtual_desktop_left
        &Window::onApplicationMenu,
        &Window::onText,  // activity_entered
        &Window::onText,  // activity_left
        &Window::onText,  // resource_name_changed
    };
    // Out of memory: the window is not followed, and its handle goes with its owner.
    std::unique_ptr<Window> window;
    try {
        window = std::make_unique<Window>();
    } catch (...) {
        destroyWindow(handle);
        return;
    }
    window->owner = this;
    window->handle.reset(handle);
    window->announced = org_kde_plasma_window_get_version(handle) < ORG_KDE_PLASMA_WINDOW_INITIAL_STATE_SINCE_VERSION;
    org_kde_plasma_window_add_listener(handle, &kWindowListener, window.get());
    try {
        windows_.push_back(std::move(window));
    } catch (...) {
    }
}

bool PlasmaWindows::allAnnounced() const {
    for (const auto& window : windows_) {
        if (!window->announced) return false;
    }
    return true;
}

bool PlasmaWindows::settle(Connection& connection) {
    // The first round trip brings the list; every later one the states asked for in the one before.
    if (!connection.roundtrip()) return false;
    for (int i = 0; i < kMaxSettleRoundTrips && !allAnnounced(); ++i) {
        if (!connection.roundtrip()) return false;
    }
    return true;
}

const PlasmaWindows::Window* PlasmaWindows::activeWindow() const {
    for (const auto& window : windows_) {
        if (window->announced && window->active) return window.get();
    }
    return nullptr;
}

std::optional<PlasmaWindowInfo> PlasmaWindows::active() const {
    if (const Window* window = activeWindow()) return window->info;
    return std::nullopt;
}

bool PlasmaWindows::takeActiveChange() { return std::exchange(changed_, false); }

void PlasmaWindows::noteState() noexcept {
    const Window* now = activeWindow();
    if (!now) {
        lastActive_ = nullptr;
        lastAppId_.clear();
        lastPid_.reset();
        return;
    }
    if (now == lastActive_ && now->info.appId == lastAppId_ && now->info.pid == lastPid_) return;
    lastActive_ = now;
    lastAppId_ = now->info.appId;
    lastPid_ = now->info.pid;
    changed_ = true;
}

void PlasmaWindows::forget(Window* window) noexcept {
    // A later window may be given the same address: the identity must not outlive it.
    if (lastActive_ == window) lastActive_ = nullptr;
    windows_.remove_if([window](const auto& entry) { return entry.get() == window; });
    noteState();
}

}  // namespace verbastra::wl
