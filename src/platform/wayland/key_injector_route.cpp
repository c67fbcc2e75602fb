// Which protocol carries the program's keystrokes in a Wayland session: the first route of the
// list the compositor offers. A route that needs no Wayland global (a desktop portal) goes in
// the list all the same, with its own test of whether it is there.

#include <string>

#include "platform/wayland/key_injector_route.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {

namespace {

struct KeystrokeRoute {
    bool (*offered)(const wl::Connection& connection);
    Result<std::unique_ptr<KeyInjector>> (*open)();
    // What the session lacks for this route, in words for the user.
    std::string (*lack)(const wl::Connection& connection);
};

// In order of preference: wlroots' virtual keyboard uploads its own keymap and layout; KWin's
// fake input types through the compositor's.
const KeystrokeRoute kRoutes[] = {
    {&offersVirtualKeyboard, &openVirtualKeyboardInjector,
     [](const wl::Connection&) { return virtualKeyboardRefusal(); }},
    {&offersFakeInputKeys, &openFakeInputInjector, &fakeInputRefusal},
};

}  // namespace

Result<std::unique_ptr<KeyInjector>> openWaylandKeyInjector() {
    // Asked on a short connection of its own; the injector keeps one for the program's life.
    auto connection = wl::Connection::open();
    if (!connection.ok()) return key_error::injectionFailed(connection.error());
    for (const KeystrokeRoute& route : kRoutes) {
        if (route.offered(*connection.value())) return route.open();
    }
    std::string lacks;
    for (const KeystrokeRoute& route : kRoutes) {
        lacks += (lacks.empty() ? "" : "; and ") + route.lack(*connection.value());
    }
    return key_error::injectionFailed("keystrokes cannot be sent in this Wayland session: " + lacks);
}

}  // namespace verbastra
