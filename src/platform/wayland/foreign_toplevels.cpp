#include "platform/wayland/foreign_toplevels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/utf8.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace verbastra::wl {

namespace {
// Version 3 adds the parent event, which the listener below carries; nothing newer is needed.
constexpr std::uint32_t kManagerVersion = 3;

bool holdsActivated(const wl_array* states) {
    const std::size_t count = states->size / sizeof(std::uint32_t);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t state = 0;
        std::memcpy(&state, static_cast<const char*>(states->data) + i * sizeof state, sizeof state);
        if (state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) return true;
    }
    return false;
}
}  // namespace

// One toplevel: what the compositor announced since the last `done`, and what it committed.
struct ForeignToplevels::Toplevel {
    using HandlePtr = ProxyPtr<zwlr_foreign_toplevel_handle_v1, zwlr_foreign_toplevel_handle_v1_destroy>;

    ForeignToplevels* owner = nullptr;
    HandlePtr handle;
    ToplevelInfo pending;
    bool pendingActivated = false;
    ToplevelInfo current;
    bool activated = false;

    static Toplevel* of(void* data) { return static_cast<Toplevel*>(data); }
    static void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) noexcept {
        of(data)->pending.title = validUtf8(title ? title : "");
    }
    static void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) noexcept {
        of(data)->pending.appId = validUtf8(appId ? appId : "");
    }
    static void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) noexcept {}
    static void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) noexcept {}
    static void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) noexcept {
        of(data)->pendingActivated = holdsActivated(states);
    }
    static void onDone(void* data, zwlr_foreign_toplevel_handle_v1*) noexcept {
        Toplevel* self = of(data);
        self->current = self->pending;
        self->activated = self->pendingActivated;
        self->owner->noteState();
    }
    static void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*) noexcept {
        // Destroys the handle inside its own event, which libwayland allows.
        Toplevel* self = of(data);
        self->owner->forget(self);
    }
    static void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) noexcept {}
};

namespace {
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {&ForeignToplevels::onToplevel,
                                                                    &ForeignToplevels::onFinished};
}  // namespace

void ForeignToplevels::ManagerCloser::operator()(zwlr_foreign_toplevel_manager_v1* manager) const {
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
}

std::unique_ptr<ForeignToplevels> ForeignToplevels::bind(Connection& connection) {
    auto* manager =
        connection.bind<zwlr_foreign_toplevel_manager_v1>(&zwlr_foreign_toplevel_manager_v1_interface, kManagerVersion);
    if (!manager) return nullptr;
    std::unique_ptr<ForeignToplevels> toplevels(new ForeignToplevels());
    toplevels->manager_.reset(manager);
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &kManagerListener, toplevels.get());
    return toplevels;
}

ForeignToplevels::~ForeignToplevels() {
    // Asks the compositor to stop before the objects go; the connection is not waited for.
    if (manager_ && !finished_) zwlr_foreign_toplevel_manager_v1_stop(manager_.get());
    toplevels_.clear();
}

void ForeignToplevels::onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                  zwlr_foreign_toplevel_handle_v1* handle) noexcept {
    static const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
        &Toplevel::onTitle, &Toplevel::onAppId, &Toplevel::onOutputEnter, &Toplevel::onOutputLeave,
        &Toplevel::onState, &Toplevel::onDone,  &Toplevel::onClosed,      &Toplevel::onParent};
    auto* self = static_cast<ForeignToplevels*>(data);
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->owner = self;
    toplevel->handle.reset(handle);
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, toplevel.get());
    self->toplevels_.push_back(std::move(toplevel));
}

void ForeignToplevels::onFinished(void* data, zwlr_foreign_toplevel_manager_v1*) noexcept {
    static_cast<ForeignToplevels*>(data)->finished_ = true;
}

const ForeignToplevels::Toplevel* ForeignToplevels::activatedToplevel() const {
    for (const auto& toplevel : toplevels_) {
        if (toplevel->activated) return toplevel.get();
    }
    return nullptr;
}

std::optional<ToplevelInfo> ForeignToplevels::activated() const {
    if (const Toplevel* toplevel = activatedToplevel()) return toplevel->current;
    return std::nullopt;
}

bool ForeignToplevels::takeActivatedChange() { return std::exchange(changed_, false); }

void ForeignToplevels::noteState() noexcept {
    const Toplevel* now = activatedToplevel();
    if (!now) {
        lastActivated_ = nullptr;
        lastAppId_.clear();
        return;
    }
    if (now == lastActivated_ && now->current.appId == lastAppId_) return;
    lastActivated_ = now;
    lastAppId_ = now->current.appId;
    changed_ = true;
}

void ForeignToplevels::forget(Toplevel* toplevel) noexcept {
    // A later toplevel may be given the same address: the identity must not outlive it.
    if (lastActivated_ == toplevel) lastActivated_ = nullptr;
    toplevels_.remove_if([toplevel](const auto& entry) { return entry.get() == toplevel; });
    noteState();
}

}  // namespace verbastra::wl
