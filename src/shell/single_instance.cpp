#include "shell/single_instance.h"

#include <gio/gio.h>

#include <cstdio>

namespace verbastra {

// Only the registration on the bus and its "activate" message are used: the process keeps its
// own main loop, so the application object is never run.
struct SingleInstance::Impl {
    GApplication* app = nullptr;
};

namespace {

void onActivate(GApplication*, gpointer handler) {
    auto& laterStart = *static_cast<std::function<void()>*>(handler);
    if (laterStart) laterStart();
}

}  // namespace

SingleInstance::SingleInstance(const char* applicationId) : impl_(std::make_unique<Impl>()) {
    impl_->app = g_application_new(applicationId, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(impl_->app, "activate", G_CALLBACK(onActivate), &laterStart_);
    GError* error = nullptr;
    if (!g_application_register(impl_->app, nullptr, &error)) {
        // Better two processes than none: the start goes on as the first.
        std::fprintf(stderr, "verbastra: cannot check for a running instance: %s\n",
                     error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return;
    }
    first_ = !g_application_get_is_remote(impl_->app);
}

SingleInstance::~SingleInstance() { g_object_unref(impl_->app); }

void SingleInstance::wakeFirst() {
    if (first_) return;
    g_application_activate(impl_->app);
    // The request is sent without waiting for an answer; it must leave before the process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(impl_->app)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
}

}  // namespace verbastra
