#pragma once

// A data control device on the compositor's first seat: what the clipboard and the primary
// selection offer, and this program's own sources for them, in protocol-neutral terms.
// Thread rule: it belongs to the thread that dispatches its connection (the GTK main thread).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/clipboard.h"
#include "platform/wayland/wayland_client.h"

namespace verbastra::data_control {

class Device {
public:
    // Called while the connection's events are dispatched.
    struct Events {
        // Some program (this one included) took the selection or let it go.
        std::function<void(Selection)> selectionChanged;
        // Another program asks for this program's offer as `type`; the text goes into `fd`,
        // which the callee owns from here on.
        std::function<void(Selection, const std::string& type, int fd)> sendRequested;
        // This program's offer went away: another program took the selection.
        std::function<void(Selection)> sourceCancelled;
        // The seat went away; the device cannot be used any more.
        std::function<void()> finished;
    };

    virtual ~Device() = default;

    // The protocol's global, for messages.
    virtual const char* protocolName() const = 0;
    virtual bool hasPrimary() const = 0;
    // The types the selection's current offer comes in; std::nullopt when nothing is selected.
    virtual std::optional<std::vector<std::string>> offeredTypes(Selection selection) const = 0;
    // Asks the selection's owner to write its content as `type` into `fd` (a copy is sent: the
    // caller keeps and closes its own). Does nothing when nothing is selected.
    virtual void receive(Selection selection, const std::string& type, int fd) = 0;
    // Takes the selection with a new source of this program's, offered in `types`; an earlier
    // source of ours for it is dropped.
    virtual void offer(Selection selection, const std::vector<std::string>& types) = 0;
    // Whether the selection is this program's source, as far as the events so far tell.
    virtual bool offering(Selection selection) const = 0;
    // Empties the selection when it is this program's source; leaves another's alone.
    virtual void withdraw(Selection selection) = 0;
};

// Binds the preferred protocol (ext_data_control_manager_v1, else zwlr_data_control_manager_v1)
// and the first seat; fails when the compositor offers neither.
Result<std::unique_ptr<Device>> openDevice(wl::Connection& connection, Device::Events events);

}  // namespace verbastra::data_control
