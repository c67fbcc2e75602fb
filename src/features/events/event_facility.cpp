/*
 * Lets pages subscribe to named events and sends each emitted payload to the subscribers. A call
 * passes the event name check first, then goes to the matching operation. Listening files a
 * channel under the event name and hands back an id; unlistening needs that same name and id;
 * emitting walks the list of that name. The listener map is the one state these operations share,
 * and it has no lock because the calls stay on the main thread.
 */
#include "features/events/event_facility.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace verbastra {

namespace {

// The id is what unlisten matches, and the window label is what emit_to compares with its target.
struct Listener {
    std::int64_t id;
    std::string windowLabel;
    ChannelRef channel;
};

bool validEventName(const std::string& name) {
    // The parameter is unsigned char because std::isalnum is undefined for negative values, which
    // a plain char can hold for bytes from 0x80 up.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

class EventFacility : public Facility {
public:
    std::string_view name() const override { return "event"; }
    std::vector<std::string_view> operations() const override { return {"listen", "unlisten", "emit", "emit_to"}; }

    void invoke(std::string_view op, const Json& args, const Caller& caller, Reply reply) override {
        // All four operations need the event name, so it is checked before the operation is looked
        // at: an unknown operation without a name is answered with the argument error.
        auto event = requireArg(args, "event", Json::value_t::string);
        if (!event) return reply(fail(event.error()));
        const std::string name = event.value().get<std::string>();
        if (!validEventName(name)) {
            return reply(
                fail("invalid event name " + Json(name).dump() + ": use letters, digits, '-', '/', ':' and '_'"));
        }
        if (op == "listen") return reply(listen(name, args, caller));
        if (op == "unlisten") return reply(unlisten(name, args));
        if (op == "emit") return reply(emit(name, args, nullptr));
        if (op == "emit_to") {
            auto target = requireArg(args, "target", Json::value_t::string);
            if (!target) return reply(fail(target.error()));
            const std::string label = target.value().get<std::string>();
            return reply(emit(name, args, &label));
        }
        reply(fail("unknown event operation " + std::string(op)));
    }

private:
    Result<Json> listen(const std::string& event, const Json& args, const Caller& caller) {
        // Checked first, since reading a missing key of a const Json object with [] is undefined.
        if (!args.contains("handler")) return fail("missing required key handler");
        auto channel = caller.channel(args["handler"]);
        if (!channel) return fail(channel.error());
        // One counter serves all events, so an id is never given out twice: listening to "a" and
        // then to "b" yields 1 and 2.
        const std::int64_t id = nextId_++;
        listeners_[event].push_back(Listener{id, caller.windowLabel, channel.value()});
        return Json(id);
    }

    Result<Json> unlisten(const std::string& event, const Json& args) {
        auto id = requireArg(args, "eventId", Json::value_t::number_integer);
        if (!id) return fail(id.error());
        auto& list = listeners_[event];
        const auto eventId = id.value().get<std::int64_t>();
        // An id that is not in this event's list removes nothing, and the call still answers null.
        std::erase_if(list, [&](const Listener& l) { return l.id == eventId; });
        return Json(nullptr);
    }

    Result<Json> emit(const std::string& event, const Json& args, const std::string* targetLabel) {
        const Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
        auto& list = listeners_[event];
        // Dead channels of every window go before the sending, even when only one window is
        // addressed. Nothing else here drops the listeners of a closed page.
        std::erase_if(list, [](const Listener& l) { return !l.channel.alive(); });
        for (const Listener& listener : list) {
            if (targetLabel && listener.windowLabel != *targetLabel) continue;
            listener.channel.send(Json{{"event", event}, {"id", listener.id}, {"payload", payload}});
        }
        return Json(nullptr);
    }

    // Main thread only, like every facility call.
    std::map<std::string, std::vector<Listener>> listeners_;
    std::int64_t nextId_ = 1;
};

}  // namespace

std::unique_ptr<Facility> makeEventFacility() { return std::make_unique<EventFacility>(); }

}  // namespace verbastra
