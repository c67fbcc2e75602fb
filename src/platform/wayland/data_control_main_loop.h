#pragma once

// Dispatches a Wayland connection's events on the GLib main loop: its socket is watched like any
// other source, requests are flushed before the loop sleeps, and events are read and dispatched
// on the main thread. Nothing in it is particular to data control.
// Thread rule: created, used and destroyed on the main thread.

#include <wayland-client.h>

#include <functional>
#include <string>

typedef struct _GSource GSource;

namespace verbastra::data_control {

class MainLoopDispatch {
public:
    // `broken` runs once, on the main loop, when the connection fails (a protocol error or the
    // compositor going away); dispatching stops then.
    MainLoopDispatch(wl_display* display, std::function<void()> broken);
    ~MainLoopDispatch();
    MainLoopDispatch(const MainLoopDispatch&) = delete;
    MainLoopDispatch& operator=(const MainLoopDispatch&) = delete;

    // Sends queued requests now rather than when the loop next sleeps.
    void flush();

    // GSource callbacks.
    bool prepare();
    bool check();
    bool dispatch();

private:
    void fail();

    wl_display* display_;
    std::function<void()> broken_;
    GSource* source_ = nullptr;
    void* fdTag_ = nullptr;
    bool reading_ = false;  // between wl_display_prepare_read and read_events or cancel_read
    bool hungUp_ = false;   // the socket failed; dispatch reports it
    bool failed_ = false;
};

}  // namespace verbastra::data_control
