#include "platform/linux/x11_client.h"

#include <map>
#include <mutex>
#include <utility>

namespace verbastra::xclient {

namespace {

// Xlib has one error handler per process, and its default ends the process. Connections opened
// here are registered, and the handler records their errors; errors of any other connection
// (GDK's) go on to the handler that was installed before.
std::mutex registryLock;
std::map<Display*, int>& firstErrors() {
    static std::map<Display*, int> errors;
    return errors;
}
XErrorHandler previousHandler = nullptr;

int recordError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(registryLock);
        auto it = firstErrors().find(display);
        if (it != firstErrors().end()) {
            if (it->second == 0) it->second = event->error_code;
            return 0;
        }
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

void installHandlerOnce() {
    static std::once_flag once;
    std::call_once(once, [] { previousHandler = XSetErrorHandler(&recordError); });
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
    if (!display) return;
    // Every answer in before the connection leaves the registry, and it leaves before the
    // address can be handed to a new connection.
    XSync(display, False);
    {
        std::lock_guard lock(registryLock);
        firstErrors().erase(display);
    }
    XCloseDisplay(display);
}

Result<DisplayPtr> openDisplay() {
    installHandlerOnce();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return fail(std::string("cannot open the X display \"") + XDisplayName(nullptr) + "\"");
    }
    {
        std::lock_guard lock(registryLock);
        firstErrors()[display] = 0;
    }
    return DisplayPtr(display);
}

int takeError(Display* display) {
    std::lock_guard lock(registryLock);
    auto it = firstErrors().find(display);
    if (it == firstErrors().end()) return 0;
    return std::exchange(it->second, 0);
}

std::string errorText(Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text - 1);
    return text;
}

}  // namespace verbastra::xclient
