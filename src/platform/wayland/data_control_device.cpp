/*
 * Turns the compositor's data-control events into the current offer for each selection and
 * publishes this program's own offers. `openDevice` picks one of two protocols and wraps it in the
 * same template. Incoming offers move from `introduced_` to `selected_` when a selection event
 * names them, and `receive` asks the selected one for its data; outgoing sources stay in `ours_`
 * until replaced, withdrawn or cancelled. The listeners hold raw pointers to the device and its
 * heap records, so these must keep their addresses while their proxies live.
 */
#include "platform/wayland/data_control_device.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "platform/wayland/data_control_protocol.h"

namespace verbastra::data_control {
namespace {

std::size_t slot(Selection selection) { return selection == Selection::Primary ? 1 : 0; }

void destroySeat(wl_seat* seat) { wl_seat_destroy(seat); }
using SeatPtr = wl::ProxyPtr<wl_seat, destroySeat>;

// The device over protocol P (see data_control_protocol.h). The listeners are noexcept: an
// exception never unwinds through libwayland's dispatch.
template <class P>
class ProtocolDevice final : public Device {
public:
    // Takes over the manager and seat proxies. No selection is known when this returns: the first
    // ones arrive once the connection is dispatched, which `DataControlClipboard::open` does with
    // a roundtrip.
    ProtocolDevice(const char* name, typename P::Manager* manager, wl_seat* seat, Events events)
        : name_(name), manager_(manager), seat_(seat), events_(std::move(events)) {
        device_.reset(P::getDevice(manager_.get(), seat_.get()));
        P::listen(device_.get(), &kDeviceListener, this);
    }

    const char* protocolName() const override { return name_; }

    bool hasPrimary() const override {
        // The version bound on this connection counts, not the highest one this program knows.
        return wl_proxy_get_version(reinterpret_cast<wl_proxy*>(manager_.get())) >= P::kPrimarySince;
    }

    // Nothing means the selection is empty; an empty list means there is an offer that named no
    // types.
    std::optional<std::vector<std::string>> offeredTypes(Selection selection) const override {
        const auto& current = selected_[slot(selection)];
        if (!current) return std::nullopt;
        return current->types;
    }

    // With no current offer nothing is sent. The caller still holds `fd` afterwards and closes its
    // own copy, or its read would not see the end of the data.
    void receive(Selection selection, const std::string& type, int fd) override {
        const auto& current = selected_[slot(selection)];
        if (current) P::receive(current->offer.get(), type.c_str(), fd);
    }

    void offer(Selection selection, const std::vector<std::string>& types) override {
        auto source = std::make_unique<SourceRecord>();
        source->owner = this;
        source->selection = selection;
        source->source.reset(P::createSource(manager_.get()));
        // The listener keeps the record's address, which stays the same when the `unique_ptr`
        // moves into `ours_` below.
        P::listen(source->source.get(), &kSourceListener, source.get());
        // The types must be complete before the source becomes the selection; the protocol treats
        // a later addition as an error.
        for (const std::string& type : types) P::offerType(source->source.get(), type.c_str());
        // The new source takes over before the assignment below destroys the old one, so the
        // selection is not left empty in between.
        setSelection(selection, source->source.get());
        // The earlier source's events are of no interest now; the compositor cancels it.
        ours_[slot(selection)] = std::move(source);
    }

    bool offering(Selection selection) const override { return ours_[slot(selection)] != nullptr; }

    // Without an offer of ours nothing is sent, since a null source would clear another program's
    // selection. `sourceCancelled` is not called from here, so the caller does its own follow-up.
    void withdraw(Selection selection) override {
        if (!ours_[slot(selection)]) return;
        setSelection(selection, nullptr);
        ours_[slot(selection)].reset();
    }

private:
    struct OfferRecord {
        wl::ProxyPtr<typename P::Offer, P::destroyOffer> offer;
        std::vector<std::string> types;
    };
    struct SourceRecord {
        ProtocolDevice* owner = nullptr;
        Selection selection = Selection::Clipboard;
        wl::ProxyPtr<typename P::Source, P::destroySource> source;
    };

    void setSelection(Selection selection, typename P::Source* source) {
        if (selection == Selection::Primary) {
            P::setPrimarySelection(device_.get(), source);
        } else {
            P::setSelection(device_.get(), source);
        }
    }

    // An offer comes first as data_offer, then its types, then a selection event names it.
    void introduce(typename P::Offer* offer) {
        // The record takes ownership of the proxy. It lives on the heap because the listener keeps
        // its address while `introduced_` may grow and move its elements.
        auto record = std::make_unique<OfferRecord>();
        record->offer.reset(offer);
        P::listen(offer, &kOfferListener, record.get());
        introduced_.push_back(std::move(record));
    }

    void select(Selection selection, typename P::Offer* offer) {
        auto& current = selected_[slot(selection)];
        // The previous offer goes first. A null `offer`, meaning the selection was cleared,
        // matches no record, so the slot stays empty and the change is still reported.
        current.reset();
        for (auto it = introduced_.begin(); it != introduced_.end(); ++it) {
            if ((*it)->offer.get() != offer) continue;
            current = std::move(*it);
            introduced_.erase(it);
            break;
        }
        if (events_.selectionChanged) events_.selectionChanged(selection);
    }

    void cancelled(SourceRecord* source) {
        auto& ours = ours_[source->selection == Selection::Primary ? 1 : 0];
        // A record that no longer holds the slot must not take down the newer offer that replaced
        // it.
        if (ours.get() != source) return;
        // Copied out because the reset destroys `*source`. The slot is emptied before the
        // callback, so `offering` already answers false inside it.
        const Selection selection = source->selection;
        ours.reset();
        if (events_.sourceCancelled) events_.sourceCancelled(selection);
    }

    static void onDataOffer(void* data, typename P::Device*, typename P::Offer* offer) noexcept {
        static_cast<ProtocolDevice*>(data)->introduce(offer);
    }
    static void onSelection(void* data, typename P::Device*, typename P::Offer* offer) noexcept {
        static_cast<ProtocolDevice*>(data)->select(Selection::Clipboard, offer);
    }
    static void onPrimarySelection(void* data, typename P::Device*, typename P::Offer* offer) noexcept {
        static_cast<ProtocolDevice*>(data)->select(Selection::Primary, offer);
    }
    static void onFinished(void* data, typename P::Device*) noexcept {
        auto* self = static_cast<ProtocolDevice*>(data);
        if (self->events_.finished) self->events_.finished();
    }
    static void onOfferType(void* data, typename P::Offer*, const char* type) noexcept {
        static_cast<OfferRecord*>(data)->types.emplace_back(type);
    }
    // The descriptor belongs to whoever handles the event: `sendRequested` when set, otherwise it
    // is closed here so that the reader sees the end instead of waiting.
    static void onSend(void* data, typename P::Source*, const char* type, int32_t fd) noexcept {
        auto* source = static_cast<SourceRecord*>(data);
        auto& events = source->owner->events_;
        if (events.sendRequested) {
            events.sendRequested(source->selection, type, fd);
        } else {
            close(fd);
        }
    }
    static void onCancelled(void* data, typename P::Source*) noexcept {
        auto* source = static_cast<SourceRecord*>(data);
        source->owner->cancelled(source);
    }

    // The entries are matched by position to the protocol's listener struct, so the primary
    // selection comes after `finished`.
    static constexpr
        typename P::DeviceListener kDeviceListener = {&onDataOffer, &onSelection, &onFinished, &onPrimarySelection};
    static constexpr typename P::SourceListener kSourceListener = {&onSend, &onCancelled};
    static constexpr typename P::OfferListener kOfferListener = {&onOfferType};

    const char* name_;
    wl::ProxyPtr<typename P::Manager, P::destroyManager> manager_;
    SeatPtr seat_;
    // Declared after the manager and the seat: destroyed before them.
    wl::ProxyPtr<typename P::Device, P::destroyDevice> device_;
    // Offers announced by the compositor that no selection event has named yet.
    std::vector<std::unique_ptr<OfferRecord>> introduced_;
    // Index 0 is the clipboard and 1 the primary selection, as `slot` maps them; null while that
    // selection is empty.
    std::array<std::unique_ptr<OfferRecord>, 2> selected_;
    std::array<std::unique_ptr<SourceRecord>, 2> ours_;
    Events events_;
};

// `openDevice` has already checked that the compositor offers this manager. The name passed on is
// the interface's own string, which the device keeps as a plain pointer.
template <class P>
std::unique_ptr<Device> bindDevice(wl::Connection& connection, wl_seat* seat, Device::Events events) {
    auto* manager = connection.bind<typename P::Manager>(P::managerInterface(), P::kMaxVersion);
    return std::make_unique<ProtocolDevice<P>>(P::managerInterface()->name, manager, seat, std::move(events));
}

}  // namespace

// Prefers the ext protocol when both are offered; wlr is bound only when ext is absent.
Result<std::unique_ptr<Device>> openDevice(wl::Connection& connection, Device::Events events) {
    const bool ext = connection.offers(ExtProtocol::managerInterface()->name);
    if (!ext && !connection.offers(WlrProtocol::managerInterface()->name)) {
        return fail(
            "this Wayland compositor offers no data control (ext_data_control_manager_v1 or "
            "zwlr_data_control_manager_v1): the clipboard cannot be read without the focus");
    }
    // Version 1 is enough: the seat serves here only as the argument for creating the device, and
    // no seat events are listened to.
    auto* seat = connection.bind<wl_seat>(&wl_seat_interface, 1);
    if (!seat) return fail("this Wayland compositor offers no seat, so it has no clipboard");
    if (ext) return bindDevice<ExtProtocol>(connection, seat, std::move(events));
    return bindDevice<WlrProtocol>(connection, seat, std::move(events));
}

}  // namespace verbastra::data_control
