#pragma once

// Losing the X server ends the program through its own shutdown instead of Xlib's exit().
// Private to the X11 code and to the start-up that owns GDK's connection.

#include <X11/Xlib.h>

#include <functional>

namespace verbastra::xclient {

// What the program does when a connection to the X server is lost. It runs on the thread that
// noticed, once per lost connection; the program ends through it. Xlib cannot go on with a lost
// connection, so once it returns that thread waits for the end of the process and never runs
// again: on the thread of the main loop it must end the process itself.
void setDisplayLostHandler(std::function<void()> handler);

// Routes the loss of `display` to that handler. Also takes over the process-wide I/O error hook,
// whose default (and GTK's) ends the process at once. The program's own connections (see
// openDisplay) are watched already; start-up adds GDK's.
void watchForDisplayLoss(Display* display);

}  // namespace verbastra::xclient
