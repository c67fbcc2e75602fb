#include "platform/wayland/data_control_main_loop.h"

#include <glib.h>

#include <cerrno>
#include <utility>

namespace verbastra::data_control {
namespace {

struct DisplaySource {
    GSource base;
    MainLoopDispatch* owner;
};

MainLoopDispatch* ownerOf(GSource* source) { return reinterpret_cast<DisplaySource*>(source)->owner; }

GSourceFuncs kDisplaySourceFuncs = {
    [](GSource* source, gint* timeout) -> gboolean {
        *timeout = -1;
        return ownerOf(source)->prepare();
    },
    [](GSource* source) -> gboolean { return ownerOf(source)->check(); },
    [](GSource* source, GSourceFunc, gpointer) -> gboolean {
        return ownerOf(source)->dispatch() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    },
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

MainLoopDispatch::MainLoopDispatch(wl_display* display, std::function<void()> broken)
    : display_(display), broken_(std::move(broken)) {
    source_ = g_source_new(&kDisplaySourceFuncs, sizeof(DisplaySource));
    reinterpret_cast<DisplaySource*>(source_)->owner = this;
    g_source_set_name(source_, "verbastra data control");
    fdTag_ = g_source_add_unix_fd(source_, wl_display_get_fd(display_),
                                  static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP));
    g_source_attach(source_, nullptr);
}

MainLoopDispatch::~MainLoopDispatch() {
    if (reading_) wl_display_cancel_read(display_);
    g_source_destroy(source_);
    g_source_unref(source_);
}

void MainLoopDispatch::flush() {
    if (failed_) return;
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) fail();
}

// Events already queued are dispatched at once; otherwise the socket is announced for reading
// and the queued requests go out before the loop sleeps. When the socket is full, the loop also
// wakes once it takes more. GLib skips check() for this source when one of higher priority is
// ready: the read prepared then is still open and must not be prepared twice.
bool MainLoopDispatch::prepare() {
    if (failed_) return false;
    if (!reading_) {
        if (wl_display_prepare_read(display_) != 0) return true;
        reading_ = true;
    }
    GIOCondition wanted = static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP);
    if (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display_);
            reading_ = false;
            hungUp_ = true;
            return true;  // dispatch reports the failure
        }
        wanted = static_cast<GIOCondition>(wanted | G_IO_OUT);
    }
    g_source_modify_unix_fd(source_, fdTag_, wanted);
    return false;
}

bool MainLoopDispatch::check() {
    if (!reading_) return false;
    reading_ = false;
    const GIOCondition ready = g_source_query_unix_fd(source_, fdTag_);
    if (ready & G_IO_IN) {
        if (wl_display_read_events(display_) < 0) hungUp_ = true;
    } else {
        wl_display_cancel_read(display_);
    }
    if (ready & (G_IO_ERR | G_IO_HUP)) hungUp_ = true;
    return (ready & G_IO_IN) || hungUp_;
}

bool MainLoopDispatch::dispatch() {
    if (failed_) return false;
    if (wl_display_dispatch_pending(display_) < 0 || hungUp_) {
        fail();
        return false;
    }
    return true;
}

// Stops watching the socket, which would otherwise wake the loop for ever.
void MainLoopDispatch::fail() {
    if (failed_) return;
    failed_ = true;
    g_source_destroy(source_);
    if (broken_) broken_();
}

}  // namespace verbastra::data_control
