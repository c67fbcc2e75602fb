#include "platform/linux/x11_display_loss.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace verbastra::xclient {

namespace {

std::mutex handlerLock;
std::function<void()>& lostHandler() {
    static std::function<void()> handler;
    return handler;
}

// The process-wide hook runs first; returning hands over to the connection's own handler below.
int onIoError(Display*) { return 0; }

[[noreturn]] void onDisplayLost(Display*, void*) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        std::fprintf(stderr, "verbastra: the connection to the X display was lost; ending\n");
    }
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerLock);
        handler = lostHandler();
    }
    if (handler) handler();
    // Returning into Xlib with a dead connection crashes it: this thread is done.
    for (;;) ::pause();
}

}  // namespace

void setDisplayLostHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerLock);
    lostHandler() = std::move(handler);
}

void watchForDisplayLoss(Display* display) {
    XSetIOErrorHandler(&onIoError);
    XSetIOErrorExitHandler(display, &onDisplayLost, nullptr);
}

}  // namespace verbastra::xclient
