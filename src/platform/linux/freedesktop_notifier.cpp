// Desktop notifications through the org.freedesktop.Notifications service on the session bus,
// called directly: GLib's GNotification would need a GApplication backed by an installed
// .desktop file. Every desktop (GNOME, KDE, XFCE, sway's mako, dunst) serves this interface.

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/callback_data.h"
#include "common/glib_ptr.h"
#include "common/main_thread.h"
#include "common/utf8.h"
#include "platform/notifier.h"

namespace verbastra {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Verbastra";
constexpr const char* kIcon = "com.verbastra.app";
// A service that does not answer within this must not keep a page's promise open; desktops
// answer within milliseconds.
constexpr int kCallTimeoutMs = 5000;
// A notice is read at a glance; a service's error page is not one (bytes, cut at a whole
// character).
constexpr std::size_t kMaxBodyBytes = 600;

std::string clipped(std::string text) {
    text = validUtf8(text);
    if (text.size() <= kMaxBodyBytes) return text;
    // Cut where the character that holds the first byte past the limit begins.
    const char* cut = g_utf8_find_prev_char(text.data(), text.data() + kMaxBodyBytes + 1);
    return text.substr(0, cut ? static_cast<std::size_t>(cut - text.data()) : 0) + "…";
}

class FreedesktopNotifier final : public Notifier {
public:
    ~FreedesktopNotifier() override { *alive_ = false; }

    void show(const Notice& notice, std::function<void(Result<std::uint32_t>)> shown) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        GError* raw = nullptr;
        if (!bus_) bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr error(raw);
        if (!bus_) {
            return shown(fail(std::string("the session bus cannot be reached: ") + (error ? error->message : "")));
        }
        withdrawOnArrival_ = false;
        ++inFlight_;
        Notice plain{validUtf8(notice.title), clipped(notice.body), notice.transient};
        if (markup_) return notify(plain, std::move(shown));
        // Whether bodies are markup is the service's choice; asked once.
        const AsyncReady ready =
            onceReady([pending = Pending{this, alive_, std::move(plain), std::move(shown)}](
                          GObject* source, GAsyncResult* result) mutable { onCapabilities(source, result, pending); });
        g_dbus_connection_call(bus_.get(), kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, ready.callback,
                               ready.data);
    }

    void withdraw() override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (inFlight_ > 0) withdrawOnArrival_ = true;
        if (!bus_ || lastId_ == 0) return;
        g_dbus_connection_call(bus_.get(), kBusName, kObjectPath, kInterface, "CloseNotification",
                               g_variant_new("(u)", lastId_), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                               nullptr, nullptr);
        lastId_ = 0;
    }

private:
    struct Pending {
        FreedesktopNotifier* self;
        std::shared_ptr<bool> alive;
        Notice notice;
        std::function<void(Result<std::uint32_t>)> shown;
    };

    static void onCapabilities(GObject* source, GAsyncResult* result, Pending& pending) {
        GError* raw = nullptr;
        const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        if (!*pending.alive) return pending.shown(fail("Verbastra is ending"));
        if (!reply) {
            --pending.self->inFlight_;
            return pending.shown(fail(std::string("no notification service answers: ") + error->message));
        }
        bool markup = false;
        GVariantIter* rawCaps = nullptr;
        const gchar* cap = nullptr;
        g_variant_get(reply.get(), "(as)", &rawCaps);
        const GVariantIterPtr caps(rawCaps);
        while (g_variant_iter_loop(caps.get(), "&s", &cap)) markup = markup || std::string_view(cap) == "body-markup";
        pending.self->markup_ = markup;
        pending.self->notify(pending.notice, std::move(pending.shown));
    }

    void notify(const Notice& notice, std::function<void(Result<std::uint32_t>)> shown) {
        // A service that reads bodies as markup would take a "<" in a service's error text for a tag.
        std::string body = notice.body;
        if (*markup_) body = GPtr<gchar>(g_markup_escape_text(body.c_str(), -1)).get();
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kIcon));
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(notice.transient ? 0 : 1));
        if (notice.transient) g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(TRUE));
        GVariant* args = g_variant_new("(susssas@a{sv}i)", kAppName, lastId_, kIcon, notice.title.c_str(), body.c_str(),
                                       nullptr, g_variant_builder_end(&hints), -1);
        const AsyncReady ready =
            onceReady([pending = Pending{this, alive_, notice, std::move(shown)}](
                          GObject* source, GAsyncResult* result) mutable { onNotified(source, result, pending); });
        g_dbus_connection_call(bus_.get(), kBusName, kObjectPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, ready.callback, ready.data);
    }

    static void onNotified(GObject* source, GAsyncResult* result, Pending& pending) {
        GError* raw = nullptr;
        const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        if (*pending.alive) --pending.self->inFlight_;
        if (!reply) return pending.shown(fail(std::string("the notification was not shown: ") + error->message));
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        if (*pending.alive) {
            FreedesktopNotifier* self = pending.self;
            self->lastId_ = id;
            // Withdrawn before the service had numbered it: it goes as soon as it has a number.
            if (self->withdrawOnArrival_ && self->inFlight_ == 0) {
                self->withdrawOnArrival_ = false;
                self->withdraw();
            }
        }
        pending.shown(id);
    }

    GObjectPtr<GDBusConnection> bus_;
    std::optional<bool> markup_;  // known after the first answer of GetCapabilities
    guint32 lastId_ = 0;          // the notice the next one replaces
    int inFlight_ = 0;            // Notify calls not answered yet
    bool withdrawOnArrival_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Notifier> makeDesktopNotifier() { return std::make_unique<FreedesktopNotifier>(); }

}  // namespace verbastra
