#pragma once

// The compositor's list of toplevel windows (wlr foreign toplevel management) on a connection,
// and which of them is activated: the one with the keyboard focus. Belongs to the thread that
// dispatches the connection.

#include <list>
#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/wayland_client.h"

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace verbastra::wl {

struct ToplevelInfo {
    std::string appId;  // valid UTF-8; may be empty
    std::string title;
};

class ForeignToplevels {
public:
    // nullptr when the compositor offers no foreign toplevel manager. The toplevels arrive with
    // the connection's next round trip.
    static std::unique_ptr<ForeignToplevels> bind(Connection& connection);
    ~ForeignToplevels();
    ForeignToplevels(const ForeignToplevels&) = delete;
    ForeignToplevels& operator=(const ForeignToplevels&) = delete;

    std::optional<ToplevelInfo> activated() const;

    // True once after the activated toplevel became another one (or changed its app_id);
    // focus leaving every window does not count, coming back does.
    bool takeActivatedChange();

    // The compositor stopped sending toplevels.
    bool finished() const { return finished_; }

    // Listeners; noexcept, since they are called from C.
    static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                           zwlr_foreign_toplevel_handle_v1* handle) noexcept;
    static void onFinished(void* data, zwlr_foreign_toplevel_manager_v1*) noexcept;

private:
    struct Toplevel;
    // Defined beside the generated code, whose functions are static inline.
    struct ManagerCloser {
        void operator()(zwlr_foreign_toplevel_manager_v1* manager) const;
    };

    ForeignToplevels() = default;
    void noteState() noexcept;
    void forget(Toplevel* toplevel) noexcept;
    const Toplevel* activatedToplevel() const;

    std::unique_ptr<zwlr_foreign_toplevel_manager_v1, ManagerCloser> manager_;
    std::list<std::unique_ptr<Toplevel>> toplevels_;
    // Last activated one seen after a `done`, by identity and app_id.
    const Toplevel* lastActivated_ = nullptr;
    std::string lastAppId_;
    bool changed_ = false;
    bool finished_ = false;
};

}  // namespace verbastra::wl
