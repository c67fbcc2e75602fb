#pragma once

// Private to the Wayland implementations of the platform interfaces: a connection of this
// program's own to the compositor, the globals it offers, and owners for protocol objects.
// A connection belongs to one thread at a time.

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace verbastra::wl {

struct DisplayCloser {
    void operator()(wl_display* display) const {
        if (display) wl_display_disconnect(display);
    }
};
using DisplayPtr = std::unique_ptr<wl_display, DisplayCloser>;

// Owns a protocol object; `Destroy` is its generated destructor request (zwlr_..._destroy) or,
// for interfaces without one, wl_proxy_destroy through a cast.
template <class T, void (*Destroy)(T*)>
struct ProxyCloser {
    void operator()(T* proxy) const {
        if (proxy) Destroy(proxy);
    }
};
template <class T, void (*Destroy)(T*)>
using ProxyPtr = std::unique_ptr<T, ProxyCloser<T, Destroy>>;

// One global the compositor announced.
struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

// A connection to $WAYLAND_DISPLAY with the registry's globals as of the first round trip.
class Connection {
public:
    // Fails with a text naming the display when the compositor cannot be reached.
    static Result<std::unique_ptr<Connection>> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return display_.get(); }
    const std::vector<Global>& globals() const { return globals_; }

    // Binds the first global of `interface` at the lower of its version and `maxVersion`;
    // nullptr when the compositor offers none. The caller owns the result.
    template <class T>
    T* bind(const wl_interface* interface, std::uint32_t maxVersion) {
        return static_cast<T*>(bindGlobal(interface, maxVersion));
    }
    bool offers(const char* interface) const;
    std::uint32_t versionOf(const char* interface) const;  // 0 when not offered

    // Sends what is queued and waits until the compositor has handled it; false when the
    // connection broke (a protocol error included: errorText says which).
    bool roundtrip();
    std::string errorText() const;

    // The registry's listener.
    static void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry*, std::uint32_t name);

private:
    Connection() = default;
    void* bindGlobal(const wl_interface* interface, std::uint32_t maxVersion);

    DisplayPtr display_;
    wl_registry* registry_ = nullptr;
    std::vector<Global> globals_;
};

}  // namespace verbastra::wl
