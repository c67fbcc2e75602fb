// Which protocol carries the program's keystrokes in a Wayland session: the first route of the
// list the compositor offers. A route that needs no Wayland global (a desktop portal) goes in
// the list all the same, with its own test of whether it is there.

#include <atomic>
#include <iterator>
#include <string>

#include "platform/wayland/key_injector_route.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {

namespace {

struct KeystrokeRoute {
    bool (*offered)(const wl::Connection& connection);
    // Opens on the route's connection (nullptr: on one of its own).
    Result<std::unique_ptr<KeyInjector>> (*open)(std::unique_ptr<wl::Connection> connection);
    // What the session lacks for this route, in words for the user.
    std::string (*lack)(const wl::Connection& connection);
};

// In order of preference: wlroots' virtual keyboard uploads its own keymap and layout; KWin's
// fake input types through the compositor's; the RemoteDesktop portal (GNOME) needs the user's
// consent once and types keysyms.
const KeystrokeRoute kRoutes[] = {
    {&offersVirtualKeyboard, &openVirtualKeyboardInjectorOn,
     [](const wl::Connection&) { return virtualKeyboardRefusal(); }},
    {&offersFakeInputKeys, &openFakeInputInjectorOn, &fakeInputRefusal},
    {[](const wl::Connection&) { return remoteDesktopState().kind != RemoteDesktopState::Kind::NotOffered; },
     [](std::unique_ptr<wl::Connection>) { return openRemoteDesktopInjector(); },
     [](const wl::Connection&) -> std::string { return "no RemoteDesktop portal is offered on the session bus"; }},
};

}  // namespace

Result<std::unique_ptr<KeyInjector>> openWaylandKeyInjector() {
    // The route that opened last keeps its keyboard and connection: asked first, it answers on
    // them, without a new connection (which KWin answers only after looking up the program's
    // desktop entry, a few hundred milliseconds).
    static std::atomic<int> lastRoute{-1};
    if (const int last = lastRoute.load(); last >= 0) {
        auto injector = kRoutes[last].open(nullptr);
        if (injector.ok()) return injector;
        lastRoute = -1;
    }
    // The connection asked goes on to the injector, whose keyboard keeps it for the program's life.
    auto connection = wl::Connection::open();
    if (!connection.ok()) return key_error::injectionFailed(connection.error());
    for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
        if (!kRoutes[i].offered(*connection.value())) continue;
        auto injector = kRoutes[i].open(std::move(connection.value()));
        if (injector.ok()) lastRoute = static_cast<int>(i);
        return injector;
    }
    std::string lacks;
    for (const KeystrokeRoute& route : kRoutes) {
        lacks += (lacks.empty() ? "" : "; and ") + route.lack(*connection.value());
    }
    return key_error::injectionFailed("keystrokes cannot be sent in this Wayland session: " + lacks);
}

}  // namespace verbastra
