#include "shell/gtk_window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/main_thread.h"
#include "platform/session.h"
#include "shell/layer_overlay.h"
#include "shell/page_view.h"

namespace verbastra {

struct GtkWindowHost::Window {
    GtkWidget* window = nullptr;
    std::unique_ptr<PageView> page;
    bool takesFocus = true;
    bool alwaysOnTop = false;
    bool overlay = false;  // a layer-shell overlay (Wayland): placed by its margins
    bool notice = false;   // never mapped: a desktop notification stands in while it is shown
    bool closing = false;  // the user closed it; it goes once its close request is answered
};

namespace {

Error missing(const std::string& label) { return Error{"window not found: " + label}; }

// How a window's role is built. X11 window managers honour a position, keep-above and
// accept-focus hints, so there every window is a plain toplevel with those hints. A Wayland
// compositor decides itself where a toplevel goes and gives it the focus.
enum class Form {
    Toplevel,
    FloatingDialog,  // fixed-size: tiling compositors (sway) float it, centred, instead of tiling it
    Overlay,         // a layer surface without keyboard
    Notice,          // no surface at all: a desktop notification stands in for it
};

// What the loading window says while it stands as a notification.
const Notice kOverlayNotice{"Verbastra", "Working on your text…", true};

Form formOf(WindowRole role) {
    if (session::current() != SessionKind::Wayland) return Form::Toplevel;
    switch (role) {
        case WindowRole::Dialog:
            return Form::FloatingDialog;
        case WindowRole::Overlay:
            // Without layer shell (GNOME) every new toplevel takes the focus, whatever its hints
            // (measured in Mutter and GNOME Shell 43), and with it the user's paste.
            return layer_overlay::supported() ? Form::Overlay : Form::Notice;
        case WindowRole::Normal:
            break;
    }
    return Form::Toplevel;
}

// Keep-above set before the first map travels in the window's initial state, which the window
// manager reads when it takes the window on; a request made while it does not manage the window
// yet is lost. Once the window is mapped (so managed), the request goes out once more, so an
// always-on-top window is on top from its first showing whatever the timing was.
gboolean reassertKeepAbove(GtkWidget* widget, GdkEvent*, gpointer wantsAbove) {
    if (*static_cast<bool*>(wantsAbove)) gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
    return FALSE;  // GTK's own handling goes on
}

}  // namespace

GtkWindowHost::GtkWindowHost(WebKitWebContext* context, GdkPixbuf* icon) : context_(context), icon_(icon) {}

void GtkWindowHost::answerPagesWith(Dispatcher& dispatcher) { dispatcher_ = &dispatcher; }

void GtkWindowHost::setLastWindowClosedHandler(std::function<void()> handler) {
    onLastWindowClosed_ = std::move(handler);
}

GtkWindowHost::~GtkWindowHost() {
    for (auto& [label, window] : windows_) g_signal_handlers_disconnect_by_data(window->window, this);
}

GtkWindowHost::Window* GtkWindowHost::find(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

bool GtkWindowHost::exists(const std::string& label) const {
    VERBASTRA_ASSERT_MAIN_THREAD();
    return find(label) != nullptr;
}

PageView* GtkWindowHost::page(const std::string& label) const {
    Window* window = find(label);
    return window ? window->page.get() : nullptr;
}

Status GtkWindowHost::create(const WindowSpec& spec) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    if (find(spec.label)) return fail("a window with the label " + spec.label + " already exists");
    if (!dispatcher_) return fail("the window " + spec.label + " has no dispatcher to answer its page");

    // Every later view shares the web process of a living one.
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->page->widget();
    auto window = std::make_unique<Window>();
    window->page = std::make_unique<PageView>(spec.label, context_, related, *dispatcher_);
    if (!corsAllowlist_.empty()) window->page->setCorsAllowlist(corsAllowlist_);
    // The load starts the web process (the first window's) at once; the window is built meanwhile.
    window->page->load(spec.route);
    window->takesFocus = spec.takesFocus;
    window->alwaysOnTop = spec.alwaysOnTop;
    const Form form = formOf(spec.role);
    window->overlay = form == Form::Overlay;
    window->notice = form == Form::Notice;
    const bool resizable = spec.resizable && form != Form::FloatingDialog;

    GtkWindow* gtkWindow = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    window->window = GTK_WIDGET(gtkWindow);
    if (window->overlay) layer_overlay::makeOverlay(gtkWindow);
    gtk_window_set_title(gtkWindow, spec.title.c_str());
    gtk_window_set_default_size(gtkWindow, spec.width, spec.height);
    gtk_window_set_resizable(gtkWindow, resizable);
    if (!resizable) gtk_widget_set_size_request(GTK_WIDGET(window->page->widget()), spec.width, spec.height);
    gtk_window_set_decorated(gtkWindow, spec.decorated);
    gtk_window_set_keep_above(gtkWindow, spec.alwaysOnTop);
    gtk_window_set_skip_taskbar_hint(gtkWindow, spec.skipTaskbar);
    gtk_window_set_skip_pager_hint(gtkWindow, spec.skipTaskbar);
    if (!spec.takesFocus) {
        gtk_window_set_accept_focus(gtkWindow, FALSE);
        gtk_window_set_focus_on_map(gtkWindow, FALSE);
        gtk_window_set_type_hint(gtkWindow, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    if (icon_) gtk_window_set_icon(gtkWindow, icon_);
    if (window->overlay) {
        layer_overlay::place(
            gtkWindow, spec.x && spec.y ? std::optional(layer_overlay::Position{*spec.x, *spec.y}) : std::nullopt);
    } else if (spec.x && spec.y) {
        gtk_window_move(gtkWindow, *spec.x, *spec.y);
    } else {
        gtk_window_set_position(gtkWindow, GTK_WIN_POS_CENTER);
    }
    gtk_container_add(GTK_CONTAINER(gtkWindow), GTK_WIDGET(window->page->widget()));
    g_signal_connect(gtkWindow, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(gtkWindow, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(gtkWindow, "map-event", G_CALLBACK(reassertKeepAbove), &window->alwaysOnTop);

    if (spec.startsHidden || window->notice) {
        // The page runs all the same (its shortcuts are registered); a show command maps the window
        // (or shows the notice that stands in for it).
        gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(gtkWindow)));
        if (window->notice && !spec.startsHidden) showNotice();
    } else {
        gtk_widget_show_all(window->window);
        if (spec.takesFocus) gtk_window_present(gtkWindow);
    }
    windows_[spec.label] = std::move(window);
    return ok();
}

void GtkWindowHost::setCorsAllowlist(std::vector<std::string> patterns) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    corsAllowlist_ = std::move(patterns);
    for (auto& [label, window] : windows_) window->page->setCorsAllowlist(corsAllowlist_);
}

void GtkWindowHost::setCloseRequestHandler(CloseRequest handler) { onCloseRequest_ = std::move(handler); }

int GtkWindowHost::onDeleteEvent(GtkWidget* widget, void*, void* selfPtr) {
    auto* self = static_cast<GtkWindowHost*>(selfPtr);
    if (!self->onCloseRequest_) return FALSE;  // GTK destroys the window
    for (auto& [label, window] : self->windows_) {
        if (window->window != widget) continue;
        if (window->closing) return TRUE;  // a second click while the first is answered
        window->closing = true;
        self->onCloseRequest_(label, [self, widget] { self->destroyIfAlive(widget); });
        return TRUE;
    }
    return FALSE;
}

void GtkWindowHost::destroyIfAlive(GtkWidget* widget) {
    for (auto& [label, window] : windows_) {
        if (window->window == widget) return gtk_widget_destroy(widget);
    }
}

void GtkWindowHost::onDestroy(GtkWidget* widget, void* selfPtr) {
    auto* self = static_cast<GtkWindowHost*>(selfPtr);
    for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
        if (it->second->window != widget) continue;
        // The view is a child of the window being destroyed; drop our side of it now.
        self->windows_.erase(it);
        break;
    }
    if (self->windows_.empty() && self->onLastWindowClosed_) self->onLastWindowClosed_();
}

void GtkWindowHost::showNotice() {
    // Best effort: without a notification service the run goes on unseen, as with a hidden window.
    if (!notices_) notices_ = makeDesktopNotifier();
    notices_->show(kOverlayNotice, [](Result<std::uint32_t>) {});
}

Status GtkWindowHost::show(const std::string& label) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    Window* window = find(label);
    if (!window) return missing(label);
    if (window->notice) {
        showNotice();
        return ok();
    }
    gtk_widget_show(window->window);
    if (!window->takesFocus) return ok();
    gtk_window_present(GTK_WINDOW(window->window));
    return ok();
}

Status GtkWindowHost::hide(const std::string& label) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    Window* window = find(label);
    if (!window) return missing(label);
    if (window->notice) {
        if (notices_) notices_->withdraw();
        return ok();
    }
    gtk_widget_hide(window->window);
    return ok();
}

Status GtkWindowHost::focus(const std::string& label) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    Window* window = find(label);
    if (!window) return missing(label);
    if (!window->takesFocus) return ok();
    // With a window manager, the timestamp of the latest event lets the request through its
    // focus-stealing prevention.
    gtk_window_present_with_time(GTK_WINDOW(window->window), gtk_get_current_event_time() ?: GDK_CURRENT_TIME);
    return ok();
}

Status GtkWindowHost::unminimize(const std::string& label) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    Window* window = find(label);
    if (!window) return missing(label);
    gtk_window_deiconify(GTK_WINDOW(window->window));
    return ok();
}

Status GtkWindowHost::moveTo(const std::string& label, int x, int y) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    Window* window = find(label);
    if (!window) return missing(label);
    // GTK positions in logical pixels; the caller gives physical ones.
    int scale = gtk_widget_get_scale_factor(window->window);
    if (scale < 1) scale = 1;
    if (window->overlay) {
        layer_overlay::place(GTK_WINDOW(window->window), layer_overlay::Position{x / scale, y / scale});
    } else {
        gtk_window_move(GTK_WINDOW(window->window), x / scale, y / scale);
    }
    return ok();
}

Status GtkWindowHost::setAlwaysOnTop(const std::string& label, bool onTop) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    Window* window = find(label);
    if (!window) return missing(label);
    window->alwaysOnTop = onTop;
    gtk_window_set_keep_above(GTK_WINDOW(window->window), onTop);
    return ok();
}

}  // namespace verbastra
