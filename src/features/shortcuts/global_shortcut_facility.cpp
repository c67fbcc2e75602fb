#include "features/shortcuts/global_shortcut_facility.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/main_thread.h"
#include "features/shortcuts/accelerator.h"

namespace verbastra {
namespace {

struct Registration {
    std::string text;  // as the page registered it; events carry it back unchanged
    ChannelRef channel;
};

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

class GlobalShortcutFacility final : public Facility {
public:
    explicit GlobalShortcutFacility(std::unique_ptr<HotkeyRegistrar> registrar) : registrar_(std::move(registrar)) {
        registrar_->setListener([this](const HotkeyCombo& combo, HotkeyState state) { deliver(combo, state); });
    }

    ~GlobalShortcutFacility() override {
        if (bareKeyWatch_ != 0) g_source_remove(bareKeyWatch_);
        registrar_->setListener(nullptr);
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

private:
    Result<Json> registerShortcuts(const Json& args, const Caller& caller) {
        auto handler = requireArg(args, "handler", Json::value_t::object);
        if (!handler) return fail(handler.error());
        auto channel = caller.channel(handler.value());
        if (!channel) return fail("invalid handler: " + channel.error());
        auto requested = parseList(args, "Failed to register shortcut ");
        if (!requested) return fail(requested.error());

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
        return book(requested.value(), channel.value());
    }

    // Escape alone, for as long as a run shows the loading window: the one bare key the program
    // takes, for itself, and never one a page names.
    Result<Json> registerCancelKey(const Json& args, const Caller& caller) {
        auto handler = requireArg(args, "handler", Json::value_t::object);
        if (!handler) return fail(handler.error());
        auto channel = caller.channel(handler.value());
        if (!channel) return fail("invalid handler: " + channel.error());
        return book({Requested{kCancelKey, parseAccelerator(kCancelKey).value()}}, channel.value());
    }

    // An accelerator held already (by this page or another) moves to the new channel: the page
    // that registered it last receives its presses. Only new ones need a grab.
    Result<Json> book(const std::vector<Requested>& requested, const ChannelRef& channel) {
        std::vector<HotkeyCombo> grabbed;
        for (const Requested& item : requested) {
            if (book_.contains(item.combo)) continue;
            Status status = registrar_->grab(item.combo);
            if (!status) {
                for (const HotkeyCombo& combo : grabbed) registrar_->ungrab(combo);
                return fail("Failed to register shortcut " + item.text + ": " + status.error());
            }
            grabbed.push_back(item.combo);
        }
        for (const Requested& item : requested) book_[item.combo] = Registration{item.text, channel};
        return Json(nullptr);
    }

    Result<Json> unregisterShortcuts(const Json& args) {
        auto requested = parseList(args, "Invalid shortcut ");
        if (!requested) return fail(requested.error());
        // Releasing what is not registered is not an error: the page's aim is reached.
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

    // A page that has gone away no longer holds its accelerators.
    void pruneDeadPages() {
        for (auto it = book_.begin(); it != book_.end();) {
            if (it->second.channel.alive()) {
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

    void deliver(const HotkeyCombo& combo, HotkeyState state) {
        auto it = book_.find(combo);
        if (it == book_.end()) return;  // released after it was unregistered
        const Json event = {
            {"shortcut", it->second.text},
            {"id", eventId(combo)},
            {"state", state == HotkeyState::Pressed ? "Pressed" : "Released"},
        };
        if (!it->second.channel.send(event)) {
            registrar_->ungrab(combo);
            book_.erase(it);
        }
    }

    std::unique_ptr<HotkeyRegistrar> registrar_;
    std::map<HotkeyCombo, Registration> book_;
    guint bareKeyWatch_ = 0;  // GLib source of the watch; 0 while none runs
};

}  // namespace

std::unique_ptr<Facility> makeGlobalShortcutFacility(std::unique_ptr<HotkeyRegistrar> registrar) {
    return std::make_unique<GlobalShortcutFacility>(std::move(registrar));
}

std::unique_ptr<Facility> makeGlobalShortcutFacility() {
    return makeGlobalShortcutFacility(makeSystemHotkeyRegistrar());
}

}  // namespace verbastra
