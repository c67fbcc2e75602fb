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

#include "platform/foreground_app.h"
#include "platform/linux/process_name.h"
#include "platform/linux/x11_client.h"
#include "platform/linux/x11_windows.h"

namespace verbastra {

namespace {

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

// Whether the window's client says it runs on this machine (WM_CLIENT_MACHINE is our host
// name). A process id means something only there: a window of a remote client (ssh -X) carries
// the id of a process on its own machine, which here may name any process at all.
bool isLocalClient(Display* dpy, Window window) {
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !*host) return false;
    XTextProperty machine{};
    xclient::XErrorTrap trap(dpy);
    const int got = XGetWMClientMachine(dpy, window, &machine);
    XPtr<unsigned char> value(machine.value);
    if (trap.check() != 0 || !got || !value || machine.format != 8) return false;
    const std::string_view name(reinterpret_cast<const char*>(value.get()), machine.nitems);
    return name == host;
}

Result<std::string> queryOn(Display* dpy, const Atoms& atoms) {
    const std::optional<Window> window = xwindows::frontWindow(dpy);
    if (!window) return fail(foreground_error::kNoForegroundApp);

    if (auto pid = xwindows::readCardinal(dpy, *window, atoms.wmPid, XA_CARDINAL);
        pid && *pid > 0 && *pid <= INT_MAX && isLocalClient(dpy, *window)) {
        if (auto name = processName(static_cast<pid_t>(*pid))) return *name;
        return std::string(kUnknownAppName);
    }
    if (auto name = xwindows::classNameOf(dpy, *window)) return *name;
    return fail(foreground_error::kNoForegroundApp);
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
        return onFrontWindow<std::vector<std::string>>(xwindows::classNamesOf);
    }

private:
    // What `read` finds on the window in front, over a connection of its own.
    template <typename T, typename Read>
    static Result<T> onFrontWindow(Read read) {
        auto display = xclient::openDisplay();
        if (!display.ok()) return fail(foreground_error::kUnreachable + display.error());
        Display* dpy = display.value().get();
        const std::optional<Window> window = xwindows::frontWindow(dpy);
        if (!window) return fail(foreground_error::kNoForegroundApp);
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
