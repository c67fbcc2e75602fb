/*
 * Gives the generated C functions of both protocols one set of static names, so that a template
 * parameter picks the protocol at compile time. The wrappers hold no state and add no checks.
 * Calls follow the objects' lifetimes: a manager yields sources and a seat's device, a source gets
 * its types before it is set as a selection, and a listener is attached before the object's events
 * are dispatched. Requests may wait in libwayland's buffer until the connection is flushed.
 */
#pragma once

// The two data control protocols, wlroots' zwlr_data_control (v2 for the primary selection) and
// the standard ext_data_control, have the same requests and events in the same order; only the
// names differ. One traits struct per protocol names them, and the device code is a template
// over these, so that the logic exists once for both.

#include <wayland-client.h>

#include <cstdint>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace verbastra::data_control {

struct WlrProtocol {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;

    static const wl_interface* managerInterface() { return &zwlr_data_control_manager_v1_interface; }
    static constexpr std::uint32_t kMaxVersion = 2;
    // The primary selection request needs an object of at least this version; on a device from a
    // manager bound at version 1 it would be a protocol error, which ends the connection.
    static constexpr std::uint32_t kPrimarySince = ZWLR_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION_SINCE_VERSION;

    // Destroying also frees the client-side proxy, so the pointer is dead afterwards and must not
    // be destroyed twice.
    static void destroyManager(Manager* m) { zwlr_data_control_manager_v1_destroy(m); }
    static void destroyDevice(Device* d) { zwlr_data_control_device_v1_destroy(d); }
    static void destroySource(Source* s) { zwlr_data_control_source_v1_destroy(s); }
    static void destroyOffer(Offer* o) { zwlr_data_control_offer_v1_destroy(o); }

    static Device* getDevice(Manager* m, wl_seat* seat) {
        return zwlr_data_control_manager_v1_get_data_device(m, seat);
    }
    static Source* createSource(Manager* m) { return zwlr_data_control_manager_v1_create_data_source(m); }
    // A null source clears the selection. A source can be set only once: using it again, for
    // either selection, is a protocol error.
    static void setSelection(Device* d, Source* s) { zwlr_data_control_device_v1_set_selection(d, s); }
    static void setPrimarySelection(Device* d, Source* s) { zwlr_data_control_device_v1_set_primary_selection(d, s); }
    static void offerType(Source* s, const char* type) { zwlr_data_control_source_v1_offer(s, type); }
    // libwayland sends a duplicate of `fd`, so the caller's own write end must be closed too
    // before a reader can see the end of the data.
    static void receive(Offer* o, const char* type, int fd) { zwlr_data_control_offer_v1_receive(o, type, fd); }

    // The overloads differ by proxy type, so the template can call listen() on a device, source or
    // offer alike. libwayland keeps the listener's address, not a copy: the listener and `data`
    // must stay valid as long as events can arrive.
    static void listen(Device* d, const DeviceListener* l, void* data) {
        zwlr_data_control_device_v1_add_listener(d, l, data);
    }
    static void listen(Source* s, const SourceListener* l, void* data) {
        zwlr_data_control_source_v1_add_listener(s, l, data);
    }
    static void listen(Offer* o, const OfferListener* l, void* data) {
        zwlr_data_control_offer_v1_add_listener(o, l, data);
    }
};

struct ExtProtocol {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;

    static const wl_interface* managerInterface() { return &ext_data_control_manager_v1_interface; }
    static constexpr std::uint32_t kMaxVersion = 1;
    // Equal to the protocol's first version, so comparing it with the bound version always finds
    // the primary selection.
    static constexpr std::uint32_t kPrimarySince = 1;

    static void destroyManager(Manager* m) { ext_data_control_manager_v1_destroy(m); }
    static void destroyDevice(Device* d) { ext_data_control_device_v1_destroy(d); }
    static void destroySource(Source* s) { ext_data_control_source_v1_destroy(s); }
    static void destroyOffer(Offer* o) { ext_data_control_offer_v1_destroy(o); }

    static Device* getDevice(Manager* m, wl_seat* seat) { return ext_data_control_manager_v1_get_data_device(m, seat); }
    static Source* createSource(Manager* m) { return ext_data_control_manager_v1_create_data_source(m); }
    static void setSelection(Device* d, Source* s) { ext_data_control_device_v1_set_selection(d, s); }
    static void setPrimarySelection(Device* d, Source* s) { ext_data_control_device_v1_set_primary_selection(d, s); }
    static void offerType(Source* s, const char* type) { ext_data_control_source_v1_offer(s, type); }
    static void receive(Offer* o, const char* type, int fd) { ext_data_control_offer_v1_receive(o, type, fd); }

    static void listen(Device* d, const DeviceListener* l, void* data) {
        ext_data_control_device_v1_add_listener(d, l, data);
    }
    static void listen(Source* s, const SourceListener* l, void* data) {
        ext_data_control_source_v1_add_listener(s, l, data);
    }
    static void listen(Offer* o, const OfferListener* l, void* data) {
        ext_data_control_offer_v1_add_listener(o, l, data);
    }
};

}  // namespace verbastra::data_control
