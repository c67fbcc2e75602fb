#include "shell/layer_overlay.h"

#include <gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "common/main_thread.h"

namespace verbastra::layer_overlay {

namespace {
// Compositors tell apart the surfaces of different programs by this name (in their rules, logs).
constexpr const char* kNamespace = "verbastra";
}  // namespace

bool supported() {
    VERBASTRA_ASSERT_MAIN_THREAD();
    static const bool offered = [] {
        const bool yes = gtk_layer_is_supported();
        if (!yes) {
            std::fprintf(stderr,
                         "verbastra: the compositor offers no layer shell (zwlr_layer_shell_v1); the loading window "
                         "is a normal window, which the compositor may give the keyboard focus\n");
        }
        return yes;
    }();
    return offered;
}

void makeOverlay(GtkWindow* window) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, kNamespace);
    // Above full-screen windows too, like the keep-above window it stands for on X11.
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    // Measured in sway: with any keyboard interactivity the surface takes the focus when mapped.
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    // Never pushes other surfaces aside.
    gtk_layer_set_exclusive_zone(window, 0);
}

void place(GtkWindow* window, std::optional<Position> position) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    // Anchored to no edge, a layer surface sits in the middle of its output.
    const gboolean pinned = position.has_value();
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, pinned);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, pinned);
    if (!position) {
        gtk_layer_set_monitor(window, nullptr);
        gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, 0);
        gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, 0);
        return;
    }
    // Margins count from the output's corner, the position from the desktop's.
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(window)), position->x, position->y);
    GdkRectangle area{};
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    gtk_layer_set_monitor(window, monitor);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, position->y - area.y);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, position->x - area.x);
}

}  // namespace verbastra::layer_overlay
