#include "features/shortcuts/global_shortcut_facility.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/main_thread.h"
#include "features/shortcuts/accelerator.h"

namespace verbastra {
namespace {

// One page's hold on an accelerator.
struct Claim {
    std::string text;  // as the page registered it; events carry it back unchanged
    ChannelRef channel;
    std::optional<ShortcutAction> action;  // the binding it belongs to, for triggers from outside
};

// Every window's page registers the same bindings, and the newest registration receives the
// presses. The pages it took them from stand by, newest last: when the owner's page goes away
// (its window closed), the newest living one takes over at once, so the shortcuts work for as
// long as any page that holds them lives, whichever window is closed first.
struct Registration {
    Claim owner;
    std::vector<Claim> standby;
    // Why the desktop took the grab away (a keyboard layout without the key); the booking stays,
    // and the grab comes back when the keyboard changes again.
    std::optional<std::string> lost;
};

bool samePage(const ChannelRef& a, const ChannelRef& b) { return a.target == b.target; }

struct Requested {
    std::string text;
    HotkeyCombo combo;
};

// A grab of a key without modifiers (Escape, while a run shows the loading window) takes that key
// from every application. It must not outlive the page that holds it, so while one is held, pages
// that went away are looked for this often rather than only at the facility's next call.
constexpr guint kBareKeyWatchMs = 250;

// The key that cancels a run while the loading window shows it.
constexpr const char* kCancelKey = "Escape";

// A number per key combination that survives re-registration and stays a safe JS integer
// (modifier bits above the 29-bit keysym range).
std::int64_t eventId(const HotkeyCombo& combo) {
    return (static_cast<std::int64_t>(combo.modifiers) << 32) | combo.keysym;
}

std::string refusal(ShortcutAction action) {
    if (action == ShortcutAction::Enhance) {
        return "the enhance shortcut is turned off: turn on Enhance Mode in Verbastra's settings (Shortcuts tab)";
    }
    return "no window of Verbastra holds the " + std::string(actionName(action)) +
           " shortcut: its settings window's status bar says why";
}

class GlobalShortcutFacility;

// A trigger waiting for its action's registration. Stays at one address in its map, which the
// expiry timer points to; removing it stops the timer.
struct PendingTrigger {
    GlobalShortcutFacility* owner = nullptr;
    ShortcutAction action = ShortcutAction::Translate;
    std::vector<std::function<void(Status)>> answers;  // triggers still waiting for their answer
    guint expiry = 0;                                  // GLib source; 0 once it has fired

    PendingTrigger() = default;
    PendingTrigger(const PendingTrigger&) = delete;
    PendingTrigger& operator=(const PendingTrigger&) = delete;
    ~PendingTrigger() {
        if (expiry != 0) g_source_remove(expiry);
    }
};

class GlobalShortcutFacility final : public Facility {
public:
    GlobalShortcutFacility(std::unique_ptr<HotkeyRegistrar> registrar, TriggerWaits waits)
        : registrar_(std::move(registrar)), waits_(waits) {
        registrar_->setListener([this](const HotkeyCombo& combo, HotkeyState state) { deliver(combo, state); });
        registrar_->setGrabListener(
            [this](const HotkeyCombo& combo, const Status& status) { onGrabChanged(combo, status); });
    }

    ~GlobalShortcutFacility() override {
        self_.reset();
        for (auto& [action, pending] : pending_) {
            for (auto& answered : pending.answers) answered(fail("Verbastra is ending"));
        }
        pending_.clear();
        if (bareKeyWatch_ != 0) g_source_remove(bareKeyWatch_);
        registrar_->setListener(nullptr);
        registrar_->setGrabListener(nullptr);
        for (const auto& [combo, registration] : book_) registrar_->ungrab(combo);
    }

    std::string_view name() const override { return "global-shortcut"; }
    std::vector<std::string_view> operations() const override {
        return {"register", "register_cancel_key", "unregister", "is_registered", "unregister_all"};
    }

    void invoke(std::string_view op, const Json& args, const Caller& caller, Reply reply) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        pruneDeadPages();
        if (op == "register") {
            reply(registerShortcuts(args, caller));
        } else if (op == "register_cancel_key") {
            reply(registerCancelKey(args, caller));
        } else if (op == "unregister") {
            reply(unregisterShortcuts(args));
        } else if (op == "is_registered") {
            reply(isRegistered(args));
        } else if (op == "unregister_all") {
            for (const auto& [combo, registration] : book_) registrar_->ungrab(combo);
            book_.clear();
            reply(Json(nullptr));
        } else {
            reply(fail("unknown operation global-shortcut|" + std::string(op)));
        }
        watchBareKeys();
    }

    // Outlives the facility; a trigger through it after the facility is gone is refused.
    ShortcutTrigger trigger() {
        return [weak = std::weak_ptr<GlobalShortcutFacility*>(self_)](ShortcutAction action,
                                                                      std::function<void(Status)> answered) {
            if (auto self = weak.lock()) return (*self)->takeTrigger(action, std::move(answered));
            answered(fail("Verbastra is ending"));
        };
    }

private:
    void takeTrigger(ShortcutAction action, std::function<void(Status)> answered) {
        VERBASTRA_ASSERT_MAIN_THREAD();
        pruneDeadPages();
        if (auto combo = comboOf(action); combo && pressAndRelease(*combo)) return answered(ok());
        // Pages that hold no action at all are still starting: the run is taken now and waits
        // for them. Otherwise this binding may be between its unregister and its register.
        const bool pagesStarting =
            std::ranges::none_of(book_, [](const auto& entry) { return entry.second.owner.action.has_value(); });
        PendingTrigger& pending = keep(action, pagesStarting ? waits_.pagesStarting : waits_.renewal);
        if (pagesStarting) return answered(ok());
        pending.answers.push_back(std::move(answered));
    }

    PendingTrigger& keep(ShortcutAction action, std::chrono::milliseconds wait) {
        auto [it, added] = pending_.try_emplace(action);
        PendingTrigger& pending = it->second;
        if (!added) return pending;  // one more press for the same run: the first one's deadline holds
        pending.owner = this;
        pending.action = action;
        pending.expiry = g_timeout_add(static_cast<guint>(wait.count()), onPendingExpired, &pending);
        return pending;
    }

    static gboolean onPendingExpired(gpointer data) {
        auto& pending = *static_cast<PendingTrigger*>(data);
        pending.expiry = 0;  // the source ends with this call
        GlobalShortcutFacility& self = *pending.owner;
        const ShortcutAction action = pending.action;
        std::vector<std::function<void(Status)>> answers = std::move(pending.answers);
        self.pending_.erase(action);
        std::fprintf(stderr,
                     "verbastra: dropped the %s run asked for from outside: no window registered its shortcut\n",
                     std::string(actionName(action)).c_str());
        for (auto& answered : answers) answered(fail(refusal(action)));
        return G_SOURCE_REMOVE;
    }

    // After a registration of `action`: its waiting trigger goes out once the page has had the
    // registration's reply.
    void deliverPendingSoon(ShortcutAction action) {
        if (!pending_.contains(action)) return;
        main_thread::post([weak = std::weak_ptr<GlobalShortcutFacility*>(self_), action] {
            if (auto self = weak.lock()) (*self)->deliverPending(action);
        });
    }

    void deliverPending(ShortcutAction action) {
        auto it = pending_.find(action);
        const auto combo = comboOf(action);
        // Released again at once, or its page is gone: the deadline still holds.
        if (it == pending_.end() || !combo || !pressAndRelease(*combo)) return;
        std::vector<std::function<void(Status)>> answers = std::move(it->second.answers);
        pending_.erase(it);
        for (auto& answered : answers) answered(ok());
    }

    std::optional<HotkeyCombo> comboOf(ShortcutAction action) const {
        for (const auto& [combo, registration] : book_) {
            if (registration.owner.action == action) return combo;
        }
        return std::nullopt;
    }

    // The same path as a real press of the key, held for no time at all. False when the page
    // that held the registration is gone.
    bool pressAndRelease(const HotkeyCombo& combo) {
        if (!deliver(combo, HotkeyState::Pressed)) return false;
        deliver(combo, HotkeyState::Released);
        return true;
    }

    Result<Json> registerShortcuts(const Json& args, const Caller& caller) {
        auto handler = requireArg(args, "handler", Json::value_t::object);
        if (!handler) return fail(handler.error());
        auto channel = caller.channel(handler.value());
        if (!channel) return fail("invalid handler: " + channel.error());
        auto requested = parseList(args, "Failed to register shortcut ");
        if (!requested) return fail(requested.error());
        auto action = parseAction(args, requested.value().size());
        if (!action) return fail(action.error());

        // Check everything before grabbing anything, so a refused list leaves no trace.
        for (std::size_t i = 0; i < requested.value().size(); ++i) {
            const Requested& item = requested.value()[i];
            if (Status allowed = checkUserShortcut(item.combo); !allowed) {
                return fail("Failed to register shortcut " + item.text + ": " + allowed.error());
            }
            for (std::size_t j = 0; j < i; ++j) {
                if (requested.value()[j].combo == item.combo) {
                    return fail("Failed to register shortcut " + item.text + ": it is listed twice");
                }
            }
        }
        return book(requested.value(), channel.value(), action.value(), Standby::Kept);
    }

    Result<std::optional<ShortcutAction>> parseAction(const Json& args, std::size_t shortcuts) {
        auto it = args.find("action");
        if (it == args.end() || it->is_null()) return std::optional<ShortcutAction>();
        const auto action = it->is_string() ? parseShortcutAction(it->get<std::string>()) : std::nullopt;
        if (!action) return fail("invalid action: expected \"translate\", \"popup\" or \"enhance\"");
        if (shortcuts != 1) return fail("invalid action: an action belongs to exactly one shortcut");
        return std::optional<ShortcutAction>(action);
    }

    // Escape alone, for as long as a run shows the loading window: the one bare key the program
    // takes, for itself, and never one a page names.
    Result<Json> registerCancelKey(const Json& args, const Caller& caller) {
        auto handler = requireArg(args, "handler", Json::value_t::object);
        if (!handler) return fail(handler.error());
        auto channel = caller.channel(handler.value());
        if (!channel) return fail("invalid handler: " + channel.error());
        // No standby: the key goes back to the desktop with the page that holds it.
        return book({Requested{kCancelKey, parseAccelerator(kCancelKey).value()}}, channel.value(), std::nullopt,
                    Standby::None);
    }

    // An accelerator held already (by this page or another) moves to the new channel: the page
    // that registered it last receives its presses, and with `Standby::Kept` the page it came from
    // stands by. Only new ones need a grab, and none at all when the registrar takes no keys: the
    // booking alone lets triggers reach the page.
    enum class Standby { Kept, None };
    Result<Json> book(const std::vector<Requested>& requested, const ChannelRef& channel,
                      std::optional<ShortcutAction> action, Standby standby) {
        std::vector<HotkeyCombo> grabbed;
        std::optional<std::string> stillLost;
        for (const Requested& item : requested) {
            if (auto booked = book_.find(item.combo); booked != book_.end()) {
                // A registration lost with the keyboard layout: asking again tries the grab again.
                if (booked->second.lost && registrar_->grab(item.combo)) booked->second.lost.reset();
                if (booked->second.lost) stillLost = lostText(item.text, *booked->second.lost);
                continue;
            }
            if (!registrar_->takesKeys()) continue;
            Status status = registrar_->grab(item.combo);
            if (!status) {
                for (const HotkeyCombo& combo : grabbed) registrar_->ungrab(combo);
                return fail("Failed to register shortcut " + item.text + ": " + status.error());
            }
            grabbed.push_back(item.combo);
        }
        if (action) {
            // The newest registration of an action is the one its triggers reach: an action on
            // another accelerator is no longer the binding's, for the owner or those standing by.
            for (auto& [booked, registration] : book_) {
                // A copy for the lambda: clang 14 cannot capture a structured binding.
                const HotkeyCombo combo = booked;
                const bool same =
                    std::ranges::any_of(requested, [&](const Requested& item) { return item.combo == combo; });
                if (same) continue;
                if (registration.owner.action == action) registration.owner.action.reset();
                for (Claim& waiting : registration.standby) {
                    if (waiting.action == action) waiting.action.reset();
                }
            }
        }
        for (const Requested& item : requested) {
            Claim claim{item.text, channel, action};
            auto it = book_.find(item.combo);
            if (it == book_.end()) {
                book_.emplace(item.combo, Registration{std::move(claim), {}});
                continue;
            }
            Registration& registration = it->second;
            if (standby == Standby::None) {
                registration.standby.clear();
            } else if (!samePage(registration.owner.channel, channel)) {
                registration.standby.push_back(std::move(registration.owner));
            }
            std::erase_if(registration.standby, [&](const Claim& waiting) {
                return samePage(waiting.channel, channel) || !waiting.channel.alive();
            });
            registration.owner = std::move(claim);
        }
        if (action) deliverPendingSoon(*action);
        // The page now owns it, so it hears when the grab comes back; until then presses do nothing.
        if (stillLost) return fail(*stillLost);
        return Json(nullptr);
    }

    static std::string lostText(const std::string& text, const std::string& reason) {
        return "Shortcut " + text + " stopped working with the new keyboard layout: " + reason;
    }

    // Every page holding the accelerator hears it, so whichever shows it says it is not active.
    void onGrabChanged(const HotkeyCombo& combo, const Status& status) {
        auto it = book_.find(combo);
        if (it == book_.end()) return registrar_->ungrab(combo);
        Registration& registration = it->second;
        if (status) {
            registration.lost.reset();
        } else {
            registration.lost = status.error();
        }
        auto tell = [&](const Claim& claim) {
            Json event = {
                {"shortcut", claim.text},
                {"id", eventId(combo)},
                {"state", status ? "Regained" : "Lost"},
            };
            if (!status) event["error"] = lostText(claim.text, status.error());
            claim.channel.send(event);
        };
        tell(registration.owner);
        for (const Claim& waiting : registration.standby) tell(waiting);
    }

    // The newest living page standing by becomes the owner; false when none is left.
    static bool handOver(Registration& registration) {
        while (!registration.standby.empty()) {
            Claim next = std::move(registration.standby.back());
            registration.standby.pop_back();
            if (!next.channel.alive()) continue;
            registration.owner = std::move(next);
            return true;
        }
        return false;
    }

    Result<Json> unregisterShortcuts(const Json& args) {
        auto requested = parseList(args, "Invalid shortcut ");
        if (!requested) return fail(requested.error());
        // Releasing what is not registered is not an error: the page's aim is reached. The pages
        // standing by let go too: the accelerator is no longer the binding's.
        for (const Requested& item : requested.value()) {
            if (book_.erase(item.combo) > 0) registrar_->ungrab(item.combo);
        }
        return Json(nullptr);
    }

    Result<Json> isRegistered(const Json& args) {
        auto text = requireArg(args, "shortcut", Json::value_t::string);
        if (!text) return fail(text.error());
        const std::string accelerator = text.value().get<std::string>();
        auto combo = parseAccelerator(accelerator);
        if (!combo) return fail("Invalid shortcut " + accelerator + ": " + combo.error());
        return Json(book_.contains(combo.value()));
    }

    Result<std::vector<Requested>> parseList(const Json& args, const std::string& errorPrefix) {
        auto list = requireArg(args, "shortcuts", Json::value_t::array);
        if (!list) return fail(list.error());
        std::vector<Requested> out;
        for (const Json& entry : list.value()) {
            if (!entry.is_string()) return fail("invalid type for key shortcuts: expected a list of texts");
            std::string text = entry.get<std::string>();
            auto combo = parseAccelerator(text);
            if (!combo) return fail(errorPrefix + text + ": " + combo.error());
            out.push_back(Requested{std::move(text), combo.value()});
        }
        return out;
    }

    // A page that has gone away no longer holds its accelerators: a page standing by takes them.
    void pruneDeadPages() {
        for (auto it = book_.begin(); it != book_.end();) {
            if (it->second.owner.channel.alive() || handOver(it->second)) {
                ++it;
            } else {
                registrar_->ungrab(it->first);
                it = book_.erase(it);
            }
        }
    }

    bool holdsBareKey() const {
        return std::ranges::any_of(book_, [](const auto& entry) { return entry.first.modifiers == 0; });
    }

    // Starts or stops the watch for pages gone away; only while a bare key is held.
    void watchBareKeys() {
        if (holdsBareKey() == (bareKeyWatch_ != 0)) return;
        if (bareKeyWatch_ != 0) {
            g_source_remove(bareKeyWatch_);
            bareKeyWatch_ = 0;
        } else {
            bareKeyWatch_ = g_timeout_add(kBareKeyWatchMs, onBareKeyWatch, this);
        }
    }

    static gboolean onBareKeyWatch(gpointer data) {
        auto* self = static_cast<GlobalShortcutFacility*>(data);
        self->pruneDeadPages();
        if (self->holdsBareKey()) return G_SOURCE_CONTINUE;
        self->bareKeyWatch_ = 0;
        return G_SOURCE_REMOVE;
    }

    // Whether a living page took the event: the owner's, or else the one standing by that takes over.
    bool deliver(const HotkeyCombo& combo, HotkeyState state) {
        auto it = book_.find(combo);
        if (it == book_.end()) return false;  // released after it was unregistered
        do {
            const Json event = {
                {"shortcut", it->second.owner.text},
                {"id", eventId(combo)},
                {"state", state == HotkeyState::Pressed ? "Pressed" : "Released"},
            };
            if (it->second.owner.channel.send(event)) return true;
        } while (handOver(it->second));
        registrar_->ungrab(combo);
        book_.erase(it);
        return false;
    }

    std::unique_ptr<HotkeyRegistrar> registrar_;
    TriggerWaits waits_;
    std::map<HotkeyCombo, Registration> book_;
    std::map<ShortcutAction, PendingTrigger> pending_;
    guint bareKeyWatch_ = 0;  // GLib source of the watch; 0 while none runs
    // What triggers and posted deliveries hold on to; reset first when the facility ends.
    std::shared_ptr<GlobalShortcutFacility*> self_ = std::make_shared<GlobalShortcutFacility*>(this);
};

}  // namespace

GlobalShortcuts makeGlobalShortcuts(std::unique_ptr<HotkeyRegistrar> registrar, TriggerWaits waits) {
    auto facility = std::make_unique<GlobalShortcutFacility>(std::move(registrar), waits);
    ShortcutTrigger trigger = facility->trigger();
    return {std::move(facility), std::move(trigger)};
}

std::unique_ptr<Facility> makeGlobalShortcutFacility(std::unique_ptr<HotkeyRegistrar> registrar) {
    return makeGlobalShortcuts(std::move(registrar)).facility;
}

std::unique_ptr<Facility> makeGlobalShortcutFacility() {
    return makeGlobalShortcutFacility(makeSystemHotkeyRegistrar());
}

}  // namespace verbastra
