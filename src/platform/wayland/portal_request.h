#pragma once

// Calls to an xdg-desktop-portal interface whose answer comes later as the Response signal of a
// Request object. Internal to the Wayland platform code.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/glib_ptr.h"
#include "common/result.h"

namespace verbastra::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

// Codes of the Response signal.
inline constexpr guint32 kResponseSuccess = 0;
inline constexpr guint32 kResponseCancelled = 1;  // the user declined

struct Answer {
    guint32 code = 0;
    GVariantPtr results;  // a{sv}
};

// A message-bus connection of its own to `address`, or null.
GObjectPtr<GDBusConnection> connectTo(const std::string& address);
// The address of the user's session bus, or nothing.
std::optional<std::string> sessionBusAddress();
// The unique name of whoever owns `name` on the bus now, or empty; waits at most `timeoutMs`.
std::string ownerOf(GDBusConnection* bus, const char* name, int timeoutMs);
// The "version" property of the portal's `interface`, or nothing where the bus has no portal or
// the portal no such interface. Reading it may start the portal (bus activation).
std::optional<guint32> interfaceVersion(GDBusConnection* bus, const char* interface, int timeoutMs);

// "/org/freedesktop/portal/desktop/<kind>/<caller>/<token>": where the portal puts the object of
// a call made with `token`, <caller> being this connection's unique name without ':' and with
// '.' as '_'. `kind` is "request" or "session".
std::string objectPathFor(GDBusConnection* bus, const char* kind, const std::string& token);

// A token no earlier call of this process used, for handle_token and session_handle_token.
std::string newToken();

// Calls `method` of `interface` on the portal (`portalOwner`, its unique name) with `parameters`
// (floating references are taken), whose options carry handle_token = `token`, and waits up to
// `limit` for the Response of the Request it names. The Response is subscribed to before the
// call, so an answer sent before the reply is not missed; only signals from `portalOwner` count.
// Meanwhile only a private main context runs: nothing else of the program is dispatched, so no
// other call can come in between. Fails with a display text when the call fails or no answer
// comes in time.
Result<Answer> callAndAwaitResponse(GDBusConnection* bus, const std::string& portalOwner, const char* interface,
                                    const char* method, GVariant* parameters, const std::string& token,
                                    std::chrono::milliseconds limit);

}  // namespace verbastra::portal
