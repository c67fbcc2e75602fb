#include "shell/single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "common/callback_data.h"
#include "common/glib_ptr.h"

namespace verbastra {

namespace {

// The run object a first process exports beside the application's own, on the same path.
constexpr const char* kRunInterface = "com.verbastra.app.Trigger";
constexpr const char* kRunMethod = "Run";
constexpr const char* kRunIntrospection =
    "<node>"
    "  <interface name='com.verbastra.app.Trigger'>"
    "    <method name='Run'><arg type='s' name='action' direction='in'/></method>"
    "  </interface>"
    "</node>";
// The refusal a later start prints as it is.
constexpr const char* kRefusedError = "com.verbastra.app.Trigger.Error.Refused";
constexpr const char* kAccessDeniedError = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kInvalidArgsError = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kUnknownMethodError = "org.freedesktop.DBus.Error.UnknownMethod";

// A run request is answered at once or after the wait for a binding that renews itself (about a
// second); a first process that has not answered by then is stuck, and the desktop's shortcut
// should not hang on it.
constexpr int kRunCallTimeoutMs = 10000;
// The bus daemon answers who a caller is from its own table.
constexpr int kCallerCheckTimeoutMs = 2000;

struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// "com.verbastra.app" lives at "/com/verbastra/app", as GApplication exports it.
std::string objectPathOf(const char* applicationId) {
    std::string path = "/" + std::string(applicationId);
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

// A method call that must be answered exactly once: an owner dropped unanswered says so to the
// caller instead of leaving it waiting for its timeout.
class PendingCall {
public:
    explicit PendingCall(GDBusMethodInvocation* invocation) : invocation_(invocation) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() { refuse("the running program dropped the request"); }

    void accept() {
        if (auto* invocation = std::exchange(invocation_, nullptr))
            g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    void refuse(const std::string& message, const char* errorName = kRefusedError) {
        if (auto* invocation = std::exchange(invocation_, nullptr)) {
            g_dbus_method_invocation_return_dbus_error(invocation, errorName, message.c_str());
        }
    }
    const char* sender() const { return invocation_ ? g_dbus_method_invocation_get_sender(invocation_) : nullptr; }

private:
    GDBusMethodInvocation* invocation_;  // owned until answered
};

}  // namespace

// Only the registration on the bus and its "activate" message are used: the process keeps its
// own main loop, so the application object is never run.
struct SingleInstance::Impl {
    GObjectPtr<GApplication> app;
    std::string objectPath;
    guint runObject = 0;  // registration of the run object; 0 while none
    SingleInstance::RunHandler runHandler;

    ~Impl() {
        if (runObject != 0) {
            g_dbus_connection_unregister_object(g_application_get_dbus_connection(app.get()), runObject);
        }
    }

    // The request passed the caller check: the handler decides.
    void run(const std::shared_ptr<PendingCall>& call, const std::string& actionText) {
        const auto action = parseShortcutAction(actionText);
        if (!action) return call->refuse("unknown action \"" + actionText + "\"", kInvalidArgsError);
        runHandler(*action, [call](Status taken) {
            if (taken) return call->accept();
            call->refuse(taken.error());
        });
    }
};

namespace {

// What the caller check carries through the bus daemon's answer. The instance lives as long as
// the process's main loop runs.
struct CallerCheck {
    SingleInstance::Impl* instance;
    std::shared_ptr<PendingCall> call;
    std::string action;
};

void onCallerUser(GObject* source, GAsyncResult* result, const CallerCheck& check) {
    GError* rawError = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError));
    GErrorPtr error(rawError);
    if (!reply) {
        return check.call->refuse(std::string("cannot tell who asked: ") + (error ? error->message : "no answer"),
                                  kAccessDeniedError);
    }
    guint32 uid = 0;
    g_variant_get(reply.get(), "(u)", &uid);
    // The session bus is this user's, but a bus opened to others must not let them type here.
    if (uid != getuid()) {
        return check.call->refuse("only the user running Verbastra may start its runs", kAccessDeniedError);
    }
    try {
        check.instance->run(check.call, check.action);
    } catch (const std::exception& e) {
        check.call->refuse(std::string("the running program failed: ") + e.what());
    }
}

void onRunCall(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    bool owned = false;  // from then on the call's owner answers it, whatever happens
    try {
        auto call = std::make_shared<PendingCall>(invocation);
        owned = true;
        if (g_strcmp0(method, kRunMethod) != 0) return call->refuse("no such method", kUnknownMethodError);
        const char* sender = call->sender();
        if (!sender) return call->refuse("the caller is unknown", kAccessDeniedError);
        const gchar* action = nullptr;
        g_variant_get(parameters, "(&s)", &action);  // the bus checked the signature against the interface
        const AsyncReady ready =
            onceReady([check = CallerCheck{static_cast<SingleInstance::Impl*>(data), std::move(call), action}](
                          GObject* source, GAsyncResult* result) { onCallerUser(source, result, check); });
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, kCallerCheckTimeoutMs, nullptr, ready.callback, ready.data);
    } catch (const std::exception& e) {
        if (!owned) g_dbus_method_invocation_return_dbus_error(invocation, kRefusedError, e.what());
    }
}

void onActivate(GApplication*, gpointer handler) {
    auto& laterStart = *static_cast<std::function<void()>*>(handler);
    if (laterStart) laterStart();
}

}  // namespace

SingleInstance::SingleInstance(const char* applicationId) : impl_(std::make_unique<Impl>()) {
    impl_->app.reset(g_application_new(applicationId, G_APPLICATION_DEFAULT_FLAGS));
    impl_->objectPath = objectPathOf(applicationId);
    g_signal_connect(impl_->app.get(), "activate", G_CALLBACK(onActivate), &laterStart_);
    GError* rawError = nullptr;
    const bool registered = g_application_register(impl_->app.get(), nullptr, &rawError);
    GErrorPtr error(rawError);
    if (!registered) {
        // Better two processes than none: the start goes on as the first.
        std::fprintf(stderr, "verbastra: cannot check for a running instance: %s\n",
                     error ? error->message : "unknown error");
        return;
    }
    first_ = !g_application_get_is_remote(impl_->app.get());
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::wakeFirst() {
    if (first_) return;
    g_application_activate(impl_->app.get());
    // The request is sent without waiting for an answer; it must leave before the process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(impl_->app.get())) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
}

Status SingleInstance::askFirstToRun(ShortcutAction action) {
    GDBusConnection* bus = first_ ? nullptr : g_application_get_dbus_connection(impl_->app.get());
    if (!bus) return fail("no running Verbastra to ask");
    GError* rawError = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, g_application_get_application_id(impl_->app.get()), impl_->objectPath.c_str(), kRunInterface, kRunMethod,
        g_variant_new("(s)", std::string(actionName(action)).c_str()), G_VARIANT_TYPE_UNIT,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kRunCallTimeoutMs, nullptr, &rawError));
    GErrorPtr error(rawError);
    if (reply) return ok();
    GPtr<gchar> remoteName(error ? g_dbus_error_get_remote_error(error.get()) : nullptr);
    if (error) g_dbus_error_strip_remote_error(error.get());
    const std::string message = error ? error->message : "no answer";
    if (remoteName && g_strcmp0(remoteName.get(), kRefusedError) == 0) return fail(message);
    return fail("cannot reach the running Verbastra: " + message);
}

Status SingleInstance::answerRunRequests(RunHandler handler) {
    GDBusConnection* bus = first_ ? g_application_get_dbus_connection(impl_->app.get()) : nullptr;
    if (!bus) return fail("no session bus to answer on");
    GError* rawError = nullptr;
    std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(g_dbus_node_info_new_for_xml(kRunIntrospection, &rawError));
    GErrorPtr error(rawError);
    if (!node) return fail(std::string("the run interface is invalid: ") + error->message);
    static const GDBusInterfaceVTable kVtable = {onRunCall, nullptr, nullptr, {}};
    impl_->runHandler = std::move(handler);
    impl_->runObject = g_dbus_connection_register_object(bus, impl_->objectPath.c_str(), node->interfaces[0], &kVtable,
                                                         impl_.get(), nullptr, &rawError);
    error.reset(rawError);
    if (impl_->runObject == 0) return fail(std::string("cannot offer runs on the session bus: ") + error->message);
    return ok();
}

}  // namespace verbastra
