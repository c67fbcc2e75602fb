/*
 * Connects to the compositor and keeps a list of the globals it announces, which the lookups and
 * binds search. Opening registers the listener and makes one round trip, so the list is filled
 * before a caller gets the connection. Later event dispatches still add and remove entries, so
 * references into the list may not outlive them.
 */
#include "platform/wayland/wayland_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace verbastra::wl {

namespace {
const wl_registry_listener kRegistryListener = {&Connection::onGlobal, &Connection::onGlobalRemove};
}  // namespace

Result<std::unique_ptr<Connection>> Connection::open() {
    // Read only for the error text: wl_display_connect(nullptr) finds the display itself.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::unique_ptr<Connection> connection(new Connection());
    connection->display_.reset(wl_display_connect(nullptr));
    if (!connection->display_) {
        return fail(std::string("cannot connect to the Wayland compositor ") + (name ? name : "wayland-0") + ": " +
                    std::strerror(errno));
    }
    connection->registry_ = wl_display_get_registry(connection->display());
    // The listener keeps this raw pointer; it stays valid because the object lives on the heap and
    // cannot be copied or moved.
    wl_registry_add_listener(connection->registry_, &kRegistryListener, connection.get());
    if (!connection->roundtrip())
        return fail("the Wayland compositor closed the connection: " + connection->errorText());
    return connection;
}

Connection::~Connection() {
    // Runs before the members are destroyed, so the registry goes while its display is still
    // connected.
    if (registry_) wl_registry_destroy(registry_);
}

void Connection::onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<Connection*>(data)->globals_.push_back(Global{name, interface, version});
}

void Connection::onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    // The number identifies one global; several can share an interface.
    std::erase_if(static_cast<Connection*>(data)->globals_, [name](const Global& g) { return g.name == name; });
}

bool Connection::offers(const char* interface) const { return versionOf(interface) != 0; }

std::uint32_t Connection::versionOf(const char* interface) const {
    for (const Global& global : globals_) {
        if (global.interface == interface) return global.version;
    }
    return 0;
}

void* Connection::bindGlobal(const wl_interface* interface, std::uint32_t maxVersion) {
    for (const Global& global : globals_) {
        if (global.interface != interface->name) continue;
        // Offered 7 with a maximum of 5 binds 5; offered 3 binds 3.
        const std::uint32_t version = std::min(global.version, maxVersion);
        return wl_registry_bind(registry_, global.name, interface, version);
    }
    return nullptr;
}

bool Connection::roundtrip() { return wl_display_roundtrip(display()) >= 0; }

std::string Connection::errorText() const {
    const int code = wl_display_get_error(display());
    if (code == 0) return "no error";
    // Only EPROTO carries the details read below.
    if (code != EPROTO) return std::strerror(code);
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t protocolCode = wl_display_get_protocol_error(display(), &interface, &id);
    return std::string("protocol error ") + std::to_string(protocolCode) + " on " +
           (interface ? interface->name : "an unknown object");
}

}  // namespace verbastra::wl
