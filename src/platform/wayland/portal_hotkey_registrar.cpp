// System-wide shortcuts in a Wayland session. No compositor lets a client grab keys; where the
// desktop offers the GlobalShortcuts portal (KDE Plasma 5.27+, GNOME 48+, Hyprland) the
// combinations are bound through it, elsewhere the user binds the trigger command in the
// desktop's own settings and this registrar takes no keys.

#include "platform/wayland/portal_hotkey_registrar.h"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "common/glib_ptr.h"
#include "common/main_thread.h"
#include "platform/wayland/portal_request.h"
#include "platform/wayland/shortcut_hold.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {
namespace {

using namespace std::chrono_literals;

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

// The portal answers a property read from memory; being started by the bus at login takes it a
// few hundred milliseconds. The program's start waits no longer than this for it.
constexpr int kProbeTimeoutMs = 2000;
// Creating a session asks the user nothing: the portal answers at once.
constexpr std::chrono::milliseconds kSessionAnswerLimit = 5s;
// A page renews a registration by letting it go and taking it again at once, and every window's
// page does so when it starts: each rebind may ask the user in the desktop's dialog, so a
// combination let go is dropped from the portal only when nothing took it back within this time.
constexpr guint kSettleMs = 1000;
// Binding may show the desktop's confirmation dialog: the user gets this long to read and answer
// it. The program's windows do not redraw meanwhile (see grab()).
constexpr std::chrono::milliseconds kBindAnswerLimit = 30s;

// Takes nothing: the user binds `verbastra --run ACTION` in the desktop's settings, and that
// command reaches the registrations kept here by the shortcut facility.
class NoKeysRegistrar final : public HotkeyRegistrar {
public:
    Status grab(const HotkeyCombo&) override { return ok(); }
    void ungrab(const HotkeyCombo&) override {}
    void setListener(Listener) override {}
    bool takesKeys() const override { return false; }
};

// Characters without a keysym of their own are 0x01000000 + their code point.
constexpr std::uint32_t kUnicodeKeysymBase = 0x01000000u;

bool isFunctionKey(std::uint32_t keysym) { return keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F24; }

// The version of the portal's GlobalShortcuts, or nothing where the bus has no portal or the
// portal no such interface.
std::optional<guint32> shortcutsVersion(GDBusConnection* bus) {
    return portal::interfaceVersion(bus, kShortcutsInterface, kProbeTimeoutMs);
}

// The shortcuts through the portal. Each BindShortcuts call binds a session's whole list, and a
// session may be bound once only, so every change binds the new list in a new session and closes
// the old one once the new one holds. Activated and Deactivated of the current session become
// presses and releases of the combination whose id they name.
//
// grab() waits for the portal's answer (a private main context runs meanwhile, bounded by
// kBindAnswerLimit): the answer may be the user's refusal in the desktop's dialog, and only a
// grab that returns it can turn it into a failed registration the page shows. The price is that
// the program's windows stand still while the dialog is open; it is asked only when a combination
// not bound yet is grabbed. ungrab() stops reporting at once and leaves the rebind to a timer, so
// a registration renewed at once costs the desktop nothing.
//
// Thread rule: every member, and the signal callback, run on the GTK main thread.
class PortalHotkeyRegistrar final : public HotkeyRegistrar {
public:
    PortalHotkeyRegistrar(GObjectPtr<GDBusConnection> bus, std::string portalOwner)
        : bus_(std::move(bus)), portalOwner_(std::move(portalOwner)) {
        // Signals are dispatched in the thread-default context of now: the GTK main loop.
        signalSubscription_ = g_dbus_connection_signal_subscribe(bus_.get(), portalOwner_.c_str(), kShortcutsInterface,
                                                                 nullptr, portal::kObjectPath, nullptr,
                                                                 G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    }

    ~PortalHotkeyRegistrar() override {
        if (settleSource_ != 0) g_source_remove(settleSource_);
        g_dbus_connection_signal_unsubscribe(bus_.get(), signalSubscription_);
        closeSession(session_);
        // Queued sends must leave before the connection goes, or the last Close is lost.
        g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
    }

    Status grab(const HotkeyCombo& combo) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (wanted_.contains(combo)) return ok();
        // Let go a moment ago and still bound: taken back without asking the desktop again.
        if (bound_.contains(combo)) {
            wanted_.insert(combo);
            return ok();
        }
        // The desktop keeps what the portal binds, and its dialog asks about every change: a key
        // taken for a moment (Escape while a run shows) would ask the user at each run.
        if (combo.modifiers == 0 && !isFunctionKey(combo.keysym)) {
            return fail("the desktop's shortcut portal is not asked for a key without Control, Alt or Super");
        }
        std::set<HotkeyCombo> next = wanted_;
        next.insert(combo);
        auto session = bindInNewSession(next);
        if (!session) return fail(session.error());
        if (!session.value().ids.contains(idOf(combo))) {
            closeSession(session.value().handle);
            return fail("the desktop did not bind " + xdgTriggerText(combo));
        }
        switchTo(std::move(session.value().handle), next);
        wanted_ = std::move(next);
        return ok();
    }

    // Presses stop counting at once; the portal is asked to drop the combination only once the
    // set has settled (see kSettleMs).
    void ungrab(const HotkeyCombo& combo) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (wanted_.erase(combo) == 0) return;
        forgetHold(idOf(combo));
        if (settleSource_ == 0) settleSource_ = g_timeout_add(kSettleMs, onSettled, this);
    }

    void setListener(Listener listener) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        listener_ = std::move(listener);
    }

private:
    struct BoundSession {
        std::string handle;
        std::set<std::string> ids;  // what the portal says it bound
    };

    static std::string idOf(const HotkeyCombo& combo) { return xdgTriggerText(combo); }

    // A new session holding `wanted`; the current one is not touched.
    Result<BoundSession> bindInNewSession(const std::set<HotkeyCombo>& wanted) {
        auto handle = createSession();
        if (!handle) return fail(handle.error());
        auto ids = bind(handle.value(), wanted);
        if (!ids) {
            closeSession(handle.value());
            return fail(ids.error());
        }
        return BoundSession{std::move(handle.value()), std::move(ids.value())};
    }

    Result<std::string> createSession() {
        const std::string token = portal::newToken();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
        auto answer = portal::callAndAwaitResponse(bus_.get(), portalOwner_, kShortcutsInterface, "CreateSession",
                                                   g_variant_new("(a{sv})", &options), token, kSessionAnswerLimit);
        if (!answer) return fail(answer.error());
        if (answer.value().code != portal::kResponseSuccess) {
            return fail("the desktop's shortcut portal could not open a session");
        }
        // The handle is an object path sent as a string ("s"); a fixed portal may send "o".
        GVariantPtr handle(g_variant_lookup_value(answer.value().results.get(), "session_handle", nullptr));
        if (!handle || !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                         g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
            return fail("the desktop's shortcut portal opened a session without a handle");
        }
        return std::string(g_variant_get_string(handle.get(), nullptr));
    }

    // Binds the whole list in `session`; the ids the portal bound, or why it bound nothing.
    Result<std::set<std::string>> bind(const std::string& session, const std::set<HotkeyCombo>& wanted) {
        const std::string token = portal::newToken();
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        for (const HotkeyCombo& combo : wanted) {
            const std::string trigger = xdgTriggerText(combo);
            const std::string description = "Verbastra: " + trigger;
            GVariantBuilder details;
            g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string(description.c_str()));
            g_variant_builder_add(&details, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
            g_variant_builder_add(&shortcuts, "(sa{sv})", idOf(combo).c_str(), &details);
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        auto answer = portal::callAndAwaitResponse(
            bus_.get(), portalOwner_, kShortcutsInterface, "BindShortcuts",
            g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options), token, kBindAnswerLimit);
        if (!answer) return fail(answer.error());
        if (answer.value().code == portal::kResponseCancelled) {
            return fail("the shortcut was declined in the desktop's confirmation dialog");
        }
        if (answer.value().code != portal::kResponseSuccess) {
            return fail("the desktop's shortcut portal refused to bind the shortcuts");
        }
        std::set<std::string> ids;
        GVariantPtr bound(
            g_variant_lookup_value(answer.value().results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
        if (!bound) {
            // A portal that does not list them bound what it was given.
            for (const HotkeyCombo& combo : wanted) ids.insert(idOf(combo));
            return ids;
        }
        GVariantIter iter;
        g_variant_iter_init(&iter, bound.get());
        const gchar* id = nullptr;
        GVariant* details = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
            const GVariantPtr unused(details);
            ids.insert(id);
        }
        return ids;
    }

    void switchTo(std::string handle, const std::set<HotkeyCombo>& bound) {
        closeSession(session_);
        session_ = std::move(handle);
        bound_ = bound;
        idToCombo_.clear();
        for (const HotkeyCombo& combo : bound_) idToCombo_[idOf(combo)] = combo;
        // A key held while the list changed belongs to the old session: its release will not come.
        for (auto it = held_.begin(); it != held_.end();) {
            it = idToCombo_.contains(*it) ? std::next(it) : held_.erase(it);
        }
    }

    static gboolean onSettled(gpointer data) {
        auto* self = static_cast<PortalHotkeyRegistrar*>(data);
        self->settleSource_ = 0;
        try {
            self->dropLetGo();
        } catch (...) {
            // Nothing may cross GLib's dispatch; the combinations stay bound but unreported.
            std::fprintf(stderr, "verbastra: the shortcut portal could not be asked to drop shortcuts\n");
        }
        return G_SOURCE_REMOVE;
    }

    // Binds what is still wanted in place of what the session holds.
    void dropLetGo() {
        if (wanted_ == bound_) return;
        if (wanted_.empty()) {
            switchTo({}, wanted_);
            return;
        }
        auto session = bindInNewSession(wanted_);
        if (!session) {
            // The old session stays: the shortcuts still wanted keep working, and the others are
            // not reported, so for the program they are let go all the same.
            std::fprintf(stderr, "verbastra: the shortcut portal kept shortcuts no longer wanted: %s\n",
                         session.error().c_str());
            return;
        }
        switchTo(std::move(session.value().handle), wanted_);
    }

    void closeSession(const std::string& handle) {
        if (handle.empty()) return;
        g_dbus_connection_call(bus_.get(), portalOwner_.c_str(), handle.c_str(), kSessionInterface, "Close", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    void forgetHold(const std::string& id) {
        if (held_.erase(id) > 0 && held_.empty()) onHoldChanged(false);
    }

    static void onSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name,
                         GVariant* parameters, gpointer data) {
        auto* self = static_cast<PortalHotkeyRegistrar*>(data);
        try {
            self->handleSignal(sender, name, parameters);
        } catch (...) {
            // Nothing may cross GLib's dispatch; a press lost here is only a press lost.
            std::fprintf(stderr, "verbastra: a shortcut signal of the portal could not be handled\n");
        }
    }

    void handleSignal(const gchar* sender, const gchar* name, GVariant* parameters) {
        // Only the portal itself speaks for the desktop's shortcuts: any other client of the bus
        // could send the same signal to start a run.
        if (!sender || portalOwner_ != sender) return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        guint64 timestamp = 0;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
        GVariantPtr ownedOptions(options);
        if (session_ != session) return;
        auto found = idToCombo_.find(id);
        if (found == idToCombo_.end() || !wanted_.contains(found->second)) return;
        const HotkeyCombo combo = found->second;
        const std::string_view member(name);
        if (member == "Activated") {
            if (!held_.insert(id).second) return;  // one press per hold
            if (held_.size() == 1) onHoldChanged(true);
            if (listener_) listener_(combo, HotkeyState::Pressed);
        } else if (member == "Deactivated") {
            if (held_.erase(id) == 0) return;  // each press is followed by exactly one release
            if (held_.empty()) onHoldChanged(false);
            if (listener_) listener_(combo, HotkeyState::Released);
        }
    }

    // Whether one of the shortcuts is held down now; called when that changes. The keystroke
    // injector waits for the release before its first key.
    void onHoldChanged(bool held) { setShortcutHeld(held); }

    GObjectPtr<GDBusConnection> bus_;
    std::string portalOwner_;  // unique name of org.freedesktop.portal.Desktop when we started
    guint signalSubscription_ = 0;
    std::string session_;           // handle of the session holding bound_; empty while none is needed
    std::set<HotkeyCombo> bound_;   // what the portal's session holds
    std::set<HotkeyCombo> wanted_;  // what the program has grabbed: always within bound_
    guint settleSource_ = 0;        // GLib source of the pending dropLetGo(); 0 while none
    std::map<std::string, HotkeyCombo> idToCombo_;
    std::set<std::string> held_;  // ids activated and not yet deactivated
    Listener listener_;
};

// -1 until the session's registrar was made (or the portal asked), then 0 or 1.
std::atomic<int> sessionPortalOffered{-1};

}  // namespace

std::string xdgTriggerText(const HotkeyCombo& combo) {
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 4> kModifierNames{{
        // Portals read the modifier words CTRL, ALT, SHIFT and LOGO: the names of xkbcommon's
        // XKB_MOD_NAME_* constants, not their values ("Control", "Mod1", ...).
        {kHotkeyControl, "CTRL"},
        {kHotkeyAlt, "ALT"},
        {kHotkeyShift, "SHIFT"},
        {kHotkeySuper, "LOGO"},
    }};
    std::string text;
    for (const auto& [bit, modifier] : kModifierNames) {
        if ((combo.modifiers & bit) != 0) text.append(modifier).append("+");
    }
    // A character keysym ("U20AC") is named by its legacy keysym where it has one ("EuroSign"),
    // the name desktops know it by.
    xkb_keysym_t keysym = combo.keysym;
    if (keysym >= kUnicodeKeysymBase) {
        if (const xkb_keysym_t legacy = xkb_utf32_to_keysym(keysym - kUnicodeKeysymBase); legacy != XKB_KEY_NoSymbol) {
            keysym = legacy;
        }
    }
    std::array<char, 64> name{};
    if (xkb_keysym_get_name(keysym, name.data(), name.size()) < 0) return text + "NoSymbol";
    return text + name.data();
}

std::unique_ptr<HotkeyRegistrar> makePortalHotkeyRegistrar(const std::string& busAddress) {
    GObjectPtr<GDBusConnection> bus = portal::connectTo(busAddress);
    if (!bus || !shortcutsVersion(bus.get())) return std::make_unique<NoKeysRegistrar>();
    std::string owner = portal::ownerOf(bus.get(), portal::kBusName, kProbeTimeoutMs);
    if (owner.empty()) return std::make_unique<NoKeysRegistrar>();
    return std::make_unique<PortalHotkeyRegistrar>(std::move(bus), std::move(owner));
}

std::unique_ptr<HotkeyRegistrar> makeWaylandHotkeyRegistrar() {
    auto address = portal::sessionBusAddress();
    std::unique_ptr<HotkeyRegistrar> registrar =
        address ? makePortalHotkeyRegistrar(*address) : std::make_unique<NoKeysRegistrar>();
    sessionPortalOffered = registrar->takesKeys() ? 1 : 0;
    return registrar;
}

bool waylandShortcutPortalOffered() {
    if (const int known = sessionPortalOffered.load(); known >= 0) return known == 1;
    auto address = portal::sessionBusAddress();
    GObjectPtr<GDBusConnection> bus = address ? portal::connectTo(*address) : nullptr;
    const bool offered = bus && shortcutsVersion(bus.get()).has_value();
    sessionPortalOffered = offered ? 1 : 0;
    return offered;
}

}  // namespace verbastra
