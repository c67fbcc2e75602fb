#pragma once

// Private to the X11 implementations: what the X server tells about windows. Every lookup traps
// its own requests (xclient::XErrorTrap), so a window that goes away meanwhile gives nothing
// instead of an error; any connection will do, GDK's included.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace verbastra::xwindows {

// A 32-bit property holding one value (WINDOW or CARDINAL). nullopt when the property is
// missing or the window is gone.
std::optional<unsigned long> readCardinal(Display* dpy, Window window, Atom property, Atom type);

// WM_CLASS: the instance name, then the class name, each left out when empty, as valid UTF-8
// (the window's owner chose these bytes).
std::vector<std::string> classNamesOf(Display* dpy, Window window);
// The first of them.
std::optional<std::string> classNameOf(Display* dpy, Window window);

// The window in front: the one the window manager names as active (_NET_ACTIVE_WINDOW), else,
// without such a window manager, the client window that holds the keyboard focus (or the one
// under the pointer when the focus follows it). nullopt when the window manager names none, or
// no window has the focus.
std::optional<Window> frontWindow(Display* dpy);

}  // namespace verbastra::xwindows
