/*
 * Counts changes of the CLIPBOARD selection on a private connection and thread. start() opens the
 * connection, subscribes to the notifications and only then creates the object, whose thread
 * sleeps in poll until the server or the destructor wakes it. Each notification raises an atomic
 * counter that other threads may read, and the callback follows on the watch's thread. The
 * destructor wakes the thread through an eventfd and joins it before it closes anything.
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/x11_client.h"
#include "platform/linux/xfixes_clipboard_watch.h"

namespace verbastra {

Result<std::unique_ptr<XFixesClipboardWatch>> XFixesClipboardWatch::start(std::function<void()> changed) {
    auto opened = xclient::openDisplay();
    if (!opened) return fail("clipboard changes cannot be watched: " + opened.error());
    xclient::DisplayPtr connection = std::move(opened.value());
    Display* display = connection.get();

    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // The version query is required before any other XFixes request.
    if (!XFixesQueryExtension(display, &eventBase, &errorBase) || !XFixesQueryVersion(display, &major, &minor)) {
        return fail("clipboard changes cannot be watched: the X server lacks the XFixes extension");
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        return fail("clipboard changes cannot be watched: eventfd failed");
    }
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // Once the server has the selection, every later change is counted.
    XSync(display, False);
    // From here the raw pointer belongs to the watch, whose destructor wraps it in a DisplayPtr
    // again.
    return std::unique_ptr<XFixesClipboardWatch>(
        new XFixesClipboardWatch(connection.release(), eventBase, wakeFd, std::move(changed)));
}

// The thread starts inside the initializer list, so thread_ must stay the last member declared:
// run() uses the others at once.
XFixesClipboardWatch::XFixesClipboardWatch(Display* display, int eventBase, int wakeFd, std::function<void()> changed)
    : display_(display), eventBase_(eventBase), wakeFd_(wakeFd), changed_(std::move(changed)), thread_([this] {
          run();
      }) {}

XFixesClipboardWatch::~XFixesClipboardWatch() {
    const std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
        // An eventfd write only fails when the counter would overflow; the thread wakes anyway.
    }
    // The join comes before the closing, as the thread uses both descriptors until it returns. It
    // also means that the callback must not destroy the watch, which would make the thread join
    // itself.
    thread_.join();
    close(wakeFd_);
    xclient::DisplayPtr closing(display_);
}

void XFixesClipboardWatch::run() {
    Display* display = display_;
    pollfd fds[2] = {
        {ConnectionNumber(display), POLLIN, 0},
        {wakeFd_, POLLIN, 0},
    };
    while (true) {
        bool counted = false;
        // Drained before the first poll, because the XSync in start() may already have read events
        // into Xlib's queue, where poll cannot see them.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == eventBase_ + XFixesSelectionNotify) {
                count_.fetch_add(1, std::memory_order_acq_rel);
                counted = true;
            }
        }
        // Called once per drained batch: three queued notifications add 3 to the count but give
        // one call.
        if (counted && changed_) changed_();
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        // A broken connection would make Xlib end the process on the next read; stop instead.
        if (fds[0].revents & (POLLHUP | POLLERR)) return;
    }
}

}  // namespace verbastra
