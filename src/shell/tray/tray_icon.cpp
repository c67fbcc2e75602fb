#include "shell/tray/tray_icon.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include "common/glib_ptr.h"
#include "platform/session.h"
#include "shell/app_icon.h"
#include "shell/tray/tray_icon_files.h"
#include "shell/tray/tray_menu.h"

namespace verbastra {

struct TrayIcon::Impl {
    WindowHost* windows = nullptr;
    std::function<void()> quit;
    GObjectPtr<GtkWidget> menu;
    GObjectPtr<AppIndicator> indicator;

    ~Impl() {
        // The icon and its menu go before the folder of the icon's file.
        indicator.reset();
        menu.reset();
        tray_files::removeIconFolder();
    }
};

namespace {

constexpr const char* kIdKey = "verbastra-tray-id";

void onActivate(GtkMenuItem* item, gpointer data) {
    auto* impl = static_cast<TrayIcon::Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
    if (id) handleTrayChoice(id, *impl->windows, impl->quit);
}

// Where no tray host (StatusNotifierWatcher) runs, the indicator falls back to a GtkStatusIcon,
// which only X11 can show: in a Wayland session it shows nothing and GTK complains at start
// ("gtk_widget_get_scale_factor: assertion 'GTK_IS_WIDGET (widget)' failed"). This kind of
// indicator makes no fallback there; it still appears once a tray host starts.
GType indicatorWithoutFallbackType() {
    static const GType type = g_type_register_static_simple(
        APP_INDICATOR_TYPE, "VerbastraIndicatorWithoutFallback", sizeof(AppIndicatorClass),
        [](gpointer klass, gpointer) {
            auto* indicatorClass = static_cast<AppIndicatorClass*>(klass);
            indicatorClass->fallback = nullptr;
            indicatorClass->unfallback = nullptr;
        },
        sizeof(AppIndicator), nullptr, GTypeFlags{});
    return type;
}

AppIndicator* newIndicator(const std::string& id, const std::string& iconPath) {
    if (session::current() != SessionKind::Wayland) {
        return app_indicator_new(id.c_str(), iconPath.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    }
    // The properties app_indicator_new sets, "ApplicationStatus" being its category's name.
    return APP_INDICATOR(g_object_new(indicatorWithoutFallbackType(), "id", id.c_str(), "category", "ApplicationStatus",
                                      "icon-name", iconPath.c_str(), nullptr));
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(WindowHost& windows, std::function<void()> quit) {
    std::unique_ptr<TrayIcon> tray(new TrayIcon());
    tray->impl_ = std::make_unique<Impl>();
    Impl& impl = *tray->impl_;
    impl.windows = &windows;
    // The tray's Quit ends the process without destructors: the icon's folder goes first. (The
    // program's other ways to end call tray_files::removeIconFolder themselves.)
    impl.quit = [quit = std::move(quit)] {
        tray_files::removeIconFolder();
        quit();
    };

    const std::string runtimeDir = g_get_user_runtime_dir();
    tray_files::removeLeftoverFolders(runtimeDir);
    auto icon = tray_files::writeIconFolder(runtimeDir, appIconPng());
    if (!icon) return fail("Failed to build the tray icon: " + icon.error());

    GtkWidget* menu = gtk_menu_new();
    if (!menu) return fail("Failed to build the tray menu");
    // A widget starts with a floating reference: the tray takes it as its own.
    impl.menu.reset(g_object_ref_sink(menu));
    for (const auto& entry : kTrayMenu) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry[1]);
        if (!item) return fail(std::string("Failed to build the tray menu entry ") + entry[1]);
        g_object_set_data(G_OBJECT(item), kIdKey, const_cast<char*>(entry[0]));
        g_signal_connect(item, "activate", G_CALLBACK(onActivate), &impl);
        gtk_menu_shell_append(GTK_MENU_SHELL(impl.menu.get()), item);
    }
    gtk_widget_show_all(impl.menu.get());

    // A per-process id: two running copies get two icons.
    const std::string id = "com.verbastra.app-" + std::to_string(getpid());
    impl.indicator.reset(newIndicator(id, icon.value()));
    if (!impl.indicator) return fail("Failed to build the tray icon");
    app_indicator_set_status(impl.indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(impl.indicator.get(), GTK_MENU(impl.menu.get()));
    return tray;
}

TrayIcon::~TrayIcon() = default;

}  // namespace verbastra
