/*
 * Turns the desktop portal's asynchronous requests into blocking calls: a method call goes out
 * over D-Bus, then the calling thread waits for the matching Response signal or a deadline. Signal
 * handler and timer both write into one Awaited record and run on a private main context that the
 * waiting thread iterates itself, so the record needs no lock. A caller first connects and looks
 * up the portal's unique name, then takes a new token and passes it both inside the call's options
 * and as an argument, since the path to listen on is computed from it.
 */
#include "platform/wayland/portal_request.h"

#include <atomic>
#include <optional>

#include "common/glib_ptr.h"

namespace verbastra::portal {
namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// The Response of one Request, filled in by the signal callback on the private context.
struct Awaited {
    std::optional<Answer> answer;
    bool timedOut = false;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
    auto* awaited = static_cast<Awaited*>(data);
    // The first answer wins, as two subscriptions may feed the same record. The type check must
    // come before the unpacking below, which requires exactly this signature.
    if (awaited->answer || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    Answer answer;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &answer.code, &results);
    // The "@a{sv}" format hands out a reference of its own, which the answer owns from here on.
    answer.results.reset(results);
    awaited->answer = std::move(answer);
}

gboolean onDeadline(gpointer data) {
    static_cast<Awaited*>(data)->timedOut = true;
    // The timer fires once; destroying its source again in ~TimeoutSource does nothing.
    return G_SOURCE_REMOVE;
}

// A main context of its own, made the thread's default while this lives: signal subscriptions
// made meanwhile are dispatched only when it is iterated.
class PrivateContext {
public:
    PrivateContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~PrivateContext() {
        // Callbacks queued for subscriptions already dropped are skipped by GDBus; running them
        // out releases what they hold before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        // The thread-default contexts form a stack per thread, so this object must end on the
        // thread that made it, in reverse order.
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PrivateContext(const PrivateContext&) = delete;
    PrivateContext& operator=(const PrivateContext&) = delete;

    GMainContext* get() const { return context_; }

private:
    GMainContext* context_;
};

// Listens, while it lives, for the Response of one object path from one sender. It must be made
// while the private context is the thread's default, and both the connection and the record must
// outlive it, as it holds them unreferenced.
class ResponseSubscription {
public:
    ResponseSubscription(GDBusConnection* bus, const std::string& owner, const std::string& path, Awaited& awaited)
        : bus_(bus),
          id_(g_dbus_connection_signal_subscribe(bus, owner.c_str(), kRequestInterface, "Response", path.c_str(),
                                                 nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &awaited, nullptr)) {}
    ~ResponseSubscription() { g_dbus_connection_signal_unsubscribe(bus_, id_); }
    ResponseSubscription(const ResponseSubscription&) = delete;
    ResponseSubscription& operator=(const ResponseSubscription&) = delete;

private:
    GDBusConnection* bus_;
    guint id_;
};

class TimeoutSource {
public:
    TimeoutSource(GMainContext* context, std::chrono::milliseconds limit, Awaited& awaited)
        : source_(g_timeout_source_new(static_cast<guint>(limit.count()))) {
        g_source_set_callback(source_, onDeadline, &awaited, nullptr);
        g_source_attach(source_, context);
    }
    ~TimeoutSource() {
        // Destroying detaches the timer from the context, so it cannot fire any more; the unref
        // then drops the reference held since its creation.
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    TimeoutSource(const TimeoutSource&) = delete;
    TimeoutSource& operator=(const TimeoutSource&) = delete;

private:
    GSource* source_;
};

}  // namespace

// "GlobalShortcuts" of "org.freedesktop.portal.GlobalShortcuts": the portal's name in error texts.
static std::string portalName(const char* interface) {
    const std::string name(interface);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

GObjectPtr<GDBusConnection> connectTo(const std::string& address) {
    // The message-bus flag makes GLib register with the bus, which gives the connection the unique
    // name objectPathFor builds on.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GError* rawError = nullptr;
    GObjectPtr<GDBusConnection> bus(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &rawError));
    GErrorPtr error(rawError);
    return bus;
}

std::optional<std::string> sessionBusAddress() {
    GError* rawError = nullptr;
    GPtr<gchar> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
    GErrorPtr error(rawError);
    if (!address) return std::nullopt;
    return std::string(address.get());
}

std::string ownerOf(GDBusConnection* bus, const char* name, int timeoutMs) {
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr));
    if (!reply) return {};
    const gchar* owner = nullptr;
    // The "&s" format borrows the text from the reply; the returned string is copied before the
    // reply is freed.
    g_variant_get(reply.get(), "(&s)", &owner);
    return owner;
}

std::optional<guint32> interfaceVersion(GDBusConnection* bus, const char* interface, int timeoutMs) {
    GVariantPtr reply(g_dbus_connection_call_sync(bus, kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr));
    if (!reply) return std::nullopt;
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    GVariantPtr value(inner);
    // The reply type above guarantees only some variant, so a version of another type counts as
    // none.
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(value.get());
}

std::string objectPathFor(GDBusConnection* bus, const char* kind, const std::string& token) {
    // Needs a connection that has a unique name. With ":1.42", kind "request" and token
    // "verbastra7" the path ends in "/request/1_42/verbastra7".
    std::string caller = g_dbus_connection_get_unique_name(bus);
    if (!caller.empty() && caller.front() == ':') caller.erase(0, 1);
    for (char& c : caller) {
        if (c == '.') c = '_';
    }
    return std::string(kObjectPath) + "/" + kind + "/" + caller + "/" + token;
}

std::string newToken() {
    // Atomic, so threads asking at the same time get different numbers; the first token is
    // "verbastra1".
    static std::atomic<unsigned> next{0};
    return "verbastra" + std::to_string(++next);
}

Result<Answer> callAndAwaitResponse(GDBusConnection* bus, const std::string& portalOwner, const char* interface,
                                    const char* method, GVariant* parameters, const std::string& token,
                                    std::chrono::milliseconds limit) {
    // Takes over the floating reference, so the parameters are freed on every way out, failed
    // calls included.
    GVariantPtr owned(g_variant_ref_sink(parameters));
    Awaited awaited;  // outlives the context, whose end runs out what is still queued
    PrivateContext context;
    const std::string expectedPath = objectPathFor(bus, "request", token);
    // Locals end in reverse order: timer and subscriptions first, then the context, then the
    // record they write to.
    ResponseSubscription expected(bus, portalOwner, expectedPath, awaited);

    GError* rawError = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(bus, portalOwner.c_str(), kObjectPath, interface, method, owned.get(),
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(limit.count()), nullptr, &rawError));
    GErrorPtr error(rawError);
    if (!reply)
        return fail("the desktop's " + portalName(interface) + " portal refused " + method + ": " + error->message);

    // A portal older than the request-path rule names another object: its Response is awaited
    // there instead (it cannot have been sent before the reply that names the object).
    const gchar* requestPath = nullptr;
    // Borrowed from the reply, which must therefore live until the Close below.
    g_variant_get(reply.get(), "(&o)", &requestPath);
    std::optional<ResponseSubscription> named;
    if (expectedPath != requestPath) named.emplace(bus, portalOwner, requestPath, awaited);

    // The limit starts anew here: with 5 seconds, a reply that took 3 leaves another 5 for the
    // Response.
    TimeoutSource deadline(context.get(), limit, awaited);
    while (!awaited.answer && !awaited.timedOut) g_main_context_iteration(context.get(), TRUE);
    // Tests the answer rather than the timeout, so an answer that arrives together with the
    // deadline still counts.
    if (!awaited.answer) {
        // Nobody answered the dialog, or the portal hangs: the request is withdrawn.
        g_dbus_connection_call(bus, portalOwner.c_str(), requestPath, kRequestInterface, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        return fail("the desktop's " + portalName(interface) + " portal did not answer " + method + " within " +
                    std::to_string(limit.count() / 1000) + " seconds");
    }
    // A refusal by the user is also a successful Result here; callers must check the code.
    return std::move(*awaited.answer);
}

}  // namespace verbastra::portal
