// The foreground application on X11: the process that owns the window named by the window
// manager's _NET_ACTIVE_WINDOW, found through _NET_WM_PID and /proc, with WM_CLASS for windows
// that give no process id or whose client runs on another machine.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/utf8.h"
#include "platform/foreground_app.h"
#include "platform/linux/process_name.h"
#include "platform/linux/x11_client.h"

namespace verbastra {

namespace {

using xclient::XErrorTrap;
using xclient::XPtr;

struct Atoms {
    Atom activeWindow = None;
    Atom wmPid = None;
};

Atoms internAtoms(Display* dpy) {
    char* names[] = {const_cast<char*>("_NET_ACTIVE_WINDOW"), const_cast<char*>("_NET_WM_PID")};
    Atom atoms[2] = {None, None};
    XInternAtoms(dpy, names, 2, False, atoms);
    return Atoms{atoms[0], atoms[1]};
}

// A 32-bit property holding one value (WINDOW or CARDINAL). nullopt when the property is
// missing or the window is gone.
std::optional<unsigned long> readCardinal(Display* dpy, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    XErrorTrap trap(dpy);
    const int status = XGetWindowProperty(dpy, window, property, 0, 1, False, type, &actualType, &actualFormat, &count,
                                          &remaining, &raw);
    XPtr<unsigned char> data(raw);
    const bool xError = trap.check() != 0;
    if (status != Success || xError || actualType != type || actualFormat != 32 || count < 1) return std::nullopt;
    // Xlib hands 32-bit properties out as longs.
    return *reinterpret_cast<unsigned long*>(data.get());
}

// WM_CLASS: the instance name, then the class name, each left out when empty. The window's
// owner chose these bytes.
std::vector<std::string> classNamesOf(Display* dpy, Window window) {
    XClassHint hint{};
    XErrorTrap trap(dpy);
    const int got = XGetClassHint(dpy, window, &hint);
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

// Without a window manager that names the active window: the window with the keyboard focus,
// or the one under the pointer when the focus follows it.
std::optional<Window> focusedWindow(Display* dpy) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    const Window root = DefaultRootWindow(dpy);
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
std::optional<Window> clientWindowOf(Display* dpy, Window window, Atom wmPid) {
    const Window root = DefaultRootWindow(dpy);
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

// The window in front: the window manager's active window, else the client window that holds
// the keyboard focus.
std::optional<Window> frontWindow(Display* dpy, const Atoms& atoms) {
    const Window root = DefaultRootWindow(dpy);
    if (auto active = readCardinal(dpy, root, atoms.activeWindow, XA_WINDOW)) {
        if (*active != None) return static_cast<Window>(*active);
        return std::nullopt;
    }
    if (auto focus = focusedWindow(dpy)) return clientWindowOf(dpy, *focus, atoms.wmPid);
    return std::nullopt;
}

// Whether the window's client says it runs on this machine (WM_CLIENT_MACHINE is our host
// name). A process id means something only there: a window of a remote client (ssh -X) carries
// the id of a process on its own machine, which here may name any process at all.
bool isLocalClient(Display* dpy, Window window) {
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !*host) return false;
    XTextProperty machine{};
    XErrorTrap trap(dpy);
    const int got = XGetWMClientMachine(dpy, window, &machine);
    XPtr<unsigned char> value(machine.value);
    if (trap.check() != 0 || !got || !value || machine.format != 8) return false;
    const std::string_view name(reinterpret_cast<const char*>(value.get()), machine.nitems);
    return name == host;
}

Result<std::string> queryOn(Display* dpy, const Atoms& atoms) {
    const std::optional<Window> window = frontWindow(dpy, atoms);
    if (!window) return fail(foreground_error::kNoFrontmost);

    if (auto pid = readCardinal(dpy, *window, atoms.wmPid, XA_CARDINAL);
        pid && *pid > 0 && *pid <= INT_MAX && isLocalClient(dpy, *window)) {
        if (auto name = processName(static_cast<pid_t>(*pid))) return *name;
        return std::string(kUnknownAppName);
    }
    if (auto name = classNameOf(dpy, *window)) return *name;
    return fail(foreground_error::kNoFrontmost);
}

class X11ForegroundAppSource final : public ForegroundAppSource {
public:
    Result<std::string> query() override {
        // A connection per query: commands may ask from several workers at once, and a query
        // is rare (once per run).
        auto display = xclient::openDisplay();
        if (!display.ok()) return fail(foreground_error::kUnreachable + display.error());
        Display* dpy = display.value().get();
        return queryOn(dpy, internAtoms(dpy));
    }

    Result<std::optional<std::string>> focusedWindow() override {
        return onFrontWindow<std::optional<std::string>>([](Display*, Window window) {
            char id[32];
            std::snprintf(id, sizeof id, "x11:0x%lx", static_cast<unsigned long>(window));
            return std::optional<std::string>(id);
        });
    }

    Result<std::vector<std::string>> windowClass() override {
        return onFrontWindow<std::vector<std::string>>(classNamesOf);
    }

private:
    // What `read` finds on the window in front, over a connection of its own.
    template <typename T, typename Read>
    static Result<T> onFrontWindow(Read read) {
        auto display = xclient::openDisplay();
        if (!display.ok()) return fail(foreground_error::kUnreachable + display.error());
        Display* dpy = display.value().get();
        const std::optional<Window> window = frontWindow(dpy, internAtoms(dpy));
        if (!window) return fail(foreground_error::kNoFrontmost);
        return read(dpy, *window);
    }
};

}  // namespace

std::unique_ptr<ForegroundAppSource> makeX11ForegroundAppSource() { return std::make_unique<X11ForegroundAppSource>(); }

void watchX11ForegroundApp(const std::function<void(const std::string&)>& onChange) {
    auto display = xclient::openDisplay();
    if (!display.ok()) return;
    Display* dpy = display.value().get();
    const Atoms atoms = internAtoms(dpy);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, PropertyChangeMask);

    auto report = [&] {
        if (auto name = queryOn(dpy, atoms); name.ok()) onChange(name.value());
    };
    report();
    for (;;) {
        XEvent event;
        XNextEvent(dpy, &event);  // sleeps until the server sends something
        if (event.type == PropertyNotify && event.xproperty.window == root &&
            event.xproperty.atom == atoms.activeWindow) {
            report();
        }
    }
}

}  // namespace verbastra
