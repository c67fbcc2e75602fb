// A one-entry GTK window for the keystroke tests of a Wayland session. It reports on stdout, one
// line each: "mapped" when the window is shown, "focused" when it has the keyboard, and
// "text:<entry text>" after every change. argv[1] is the entry's first text; the cursor starts at
// its end with nothing selected.

#include <gtk/gtk.h>

#include <cstdio>

namespace {

void report(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void onChanged(GtkEditable* editable, gpointer) {
    std::printf("text:%s\n", gtk_entry_get_text(GTK_ENTRY(editable)));
    std::fflush(stdout);
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
    report("mapped");
    return FALSE;
}

gboolean onFocused(GtkWidget*, GdkEvent*, gpointer entry) {
    gtk_editable_select_region(GTK_EDITABLE(entry), -1, -1);
    report("focused");
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), argc > 1 ? argv[1] : "");
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(onChanged), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocused), entry);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    gtk_main();
    return 0;
}
