#include "platform/linux/x11_client.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "platform/linux/x11_display_loss.h"

namespace verbastra::xclient {

namespace {

// Xlib has one error handler per process, and its default ends the process. Connections opened
// here are registered, and the handler records their errors; errors of any other connection
// (GDK's) go on to the handler that was installed before, unless an XErrorTrap holds it.
std::mutex registryLock;
std::map<Display*, int>& firstErrors() {
    static std::map<Display*, int> errors;
    return errors;
}
std::atomic<XErrorHandler> previousHandler{nullptr};

int recordError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(registryLock);
        auto it = firstErrors().find(display);
        if (it != firstErrors().end()) {
            if (it->second == 0) it->second = event->error_code;
            return 0;
        }
    }
    XErrorHandler previous = previousHandler.load();
    return previous ? previous(display, event) : 0;
}

// GTK replaces the handler when it starts (its own ignores connections it did not open), so it
// is put back in front whenever a connection is opened; the one found is kept for the others.
void installHandler() {
    static std::mutex installLock;
    std::lock_guard lock(installLock);
    XErrorHandler found = XSetErrorHandler(&recordError);
    if (found != &recordError) previousHandler.store(found);
}

// Before main(), so that a program without GTK never meets Xlib's fatal default for these
// connections. (Xlib 1.8 initialises its thread support when it is loaded.)
const bool kHandlerInstalledAtStart = (installHandler(), true);

// The code of the first X error recorded for the connection since the last call (0 if none),
// and clears it.
int takeError(Display* display) {
    std::lock_guard lock(registryLock);
    auto it = firstErrors().find(display);
    if (it == firstErrors().end()) return 0;
    return std::exchange(it->second, 0);
}

// Waits until the server has answered every request made on the connection so far (XSync),
// unless Xlib has read those answers already: then their errors have been handled.
void awaitAnswers(Display* display) {
    if (XNextRequest(display) - 1 != XLastKnownRequestProcessed(display)) XSync(display, False);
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
    installHandler();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return fail(std::string("cannot open the X display \"") + XDisplayName(nullptr) + "\"");
    }
    {
        std::lock_guard lock(registryLock);
        firstErrors()[display] = 0;
    }
    watchForDisplayLoss(display);
    return DisplayPtr(display);
}

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    installHandler();
    // Answers to earlier requests come in first, to whoever handled them before.
    awaitAnswers(display_);
    std::lock_guard lock(registryLock);
    auto [entry, added] = firstErrors().try_emplace(display_, 0);
    adopted_ = added;
    entry->second = 0;
}

XErrorTrap::~XErrorTrap() {
    awaitAnswers(display_);
    std::lock_guard lock(registryLock);
    if (adopted_) {
        firstErrors().erase(display_);
    } else {
        firstErrors()[display_] = 0;
    }
}

int XErrorTrap::check() {
    XSync(display_, False);
    return takeError(display_);
}

std::string errorText(Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text - 1);
    return text;
}

}  // namespace verbastra::xclient
