#pragma once

// Private to the X11 implementations of the platform interfaces: one X connection per user,
// and errors of the X server delivered to the request that caused them instead of ending the
// process.

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "common/result.h"

namespace verbastra::xclient {

struct DisplayCloser {
    void operator()(Display* display) const;
};

// An X connection of this program's own, closed when dropped. Its X errors are recorded (see
// takeError) instead of going to the process-wide handler.
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection to $DISPLAY; the error text names the display that could not be reached.
Result<DisplayPtr> openDisplay();

// The code of the first X error seen on this connection since the last call (0 if none), and
// clears it. Call after XSync so that every earlier request has been answered.
int takeError(Display* display);

// The server's text for an error code ("BadWindow (invalid Window parameter)").
std::string errorText(Display* display, int code);

// Frees memory that Xlib handed out (properties, class hints, ...).
struct XFreeDeleter {
    void operator()(void* data) const {
        if (data) XFree(data);
    }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

}  // namespace verbastra::xclient
