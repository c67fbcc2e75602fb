/*
 * Finds the window in front and reads properties and class names of windows, keeping no state
 * between calls. frontWindow asks the root window for the active window first and turns to the
 * input focus only when that property cannot be read; the focused window is then followed up the
 * tree to one that has a process id or a class name. The climb uses the same readers that callers
 * use, and a failed lookup comes back as nullopt or an empty list.
 */
#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "common/utf8.h"
#include "platform/linux/x11_client.h"

namespace verbastra::xwindows {

namespace {

using xclient::XErrorTrap;
using xclient::XPtr;

// Without a window manager that names the active window: the window with the keyboard focus,
// or the one under the pointer when the focus follows it.
std::optional<Window> focusedWindow(Display* dpy) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    const Window root = DefaultRootWindow(dpy);
    // PointerRoot is a marker and not a window id, so the top-level child of the root under the
    // pointer stands in. Over the bare root that child is None, which the test below turns into
    // nullopt.
    if (focus == PointerRoot) {
        Window rootReturn = None;
        Window child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(dpy, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
        focus = child;
    }
    if (focus == None || focus == root) return std::nullopt;
    return focus;
}

// Climbs from a window to the first one (itself included) that carries client properties.
std::optional<Window> clientWindowOf(Display* dpy, Window window) {
    const Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(dpy);
    // The focus often sits on an inner window without properties of its own. Reaching the root
    // ends the climb with nothing.
    while (window != None && window != root) {
        if (readCardinal(dpy, window, wmPid, XA_CARDINAL) || classNameOf(dpy, window)) return window;
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        XErrorTrap trap(dpy);
        const int got = XQueryTree(dpy, window, &rootReturn, &parent, &children, &count);
        XPtr<Window> freeChildren(children);
        if (trap.check() != 0 || !got) return std::nullopt;
        window = parent;
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned long> readCardinal(Display* dpy, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    XErrorTrap trap(dpy);
    // The length of 1 counts 32-bit units, so only the first value of a longer property is
    // fetched.
    const int status = XGetWindowProperty(dpy, window, property, 0, 1, False, type, &actualType, &actualFormat, &count,
                                          &remaining, &raw);
    XPtr<unsigned char> data(raw);
    const bool xError = trap.check() != 0;
    // A missing property is no X error: the call succeeds with actual type None, which the type
    // comparison catches.
    if (status != Success || xError || actualType != type || actualFormat != 32 || count < 1) return std::nullopt;
    // Xlib hands 32-bit properties out as longs.
    return *reinterpret_cast<unsigned long*>(data.get());
}

std::vector<std::string> classNamesOf(Display* dpy, Window window) {
    XClassHint hint{};
    XErrorTrap trap(dpy);
    const int got = XGetClassHint(dpy, window, &hint);
    // Both strings are Xlib's and are owned before the first return, so each path frees them.
    XPtr<char> resName(hint.res_name);
    XPtr<char> resClass(hint.res_class);
    std::vector<std::string> names;
    if (trap.check() != 0 || !got) return names;
    if (resName && *resName) names.push_back(validUtf8(resName.get()));
    if (resClass && *resClass) names.push_back(validUtf8(resClass.get()));
    return names;
}

std::optional<std::string> classNameOf(Display* dpy, Window window) {
    std::vector<std::string> names = classNamesOf(dpy, window);
    if (names.empty()) return std::nullopt;
    return std::move(names.front());
}

std::optional<Window> frontWindow(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    if (auto active = readCardinal(dpy, root, XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), XA_WINDOW)) {
        if (*active != None) return static_cast<Window>(*active);
        // A window manager that answers None says that no window is active; the focus is not asked
        // in that case.
        return std::nullopt;
    }
    if (auto focus = focusedWindow(dpy)) return clientWindowOf(dpy, *focus);
    return std::nullopt;
}

}  // namespace verbastra::xwindows
