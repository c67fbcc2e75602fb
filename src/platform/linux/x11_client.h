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

// An X connection of this program's own, closed when dropped. Its X errors are recorded for
// XErrorTrap instead of going to the process-wide handler.
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection to $DISPLAY; the error text names the display that could not be reached.
Result<DisplayPtr> openDisplay();

// Requests that the server may refuse run inside a trap, in one fixed order: the trap puts the
// recording error handler in front and waits for the answers to earlier requests (their errors
// are not the trap's), the requests are made, then check() waits for their answers (XSync) and
// gives the first error. An error nobody asked for is dropped when the trap ends, so it never
// reaches a later check. Traps on one connection do not nest.
//
// Any connection can be trapped: one that openDisplay did not make (GDK's) has its errors
// recorded while the trap lasts and handed to the handler before it again afterwards. The
// handler itself stays in place: Xlib has one per process, and swapping it for one scope would
// take the errors of other threads' connections with it.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The code of the first error of the requests made since the trap was set or last checked
    // (0: none).
    int check();

private:
    Display* display_;
    bool adopted_ = false;  // recorded only while the trap lasts
};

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
