#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace verbastra {

// Delivers messages to one page's channel (a callback the page registered). Thread-safe; a
// message for a page that has gone away is dropped. `send` reports whether the page still lives.
class ChannelTarget {
public:
    virtual ~ChannelTarget() = default;
    virtual bool send(std::int64_t channelId, const Json& payload) = 0;
    virtual bool alive() const = 0;
};

struct ChannelRef {
    std::shared_ptr<ChannelTarget> target;
    std::int64_t id = 0;

    bool send(const Json& payload) const { return target && target->send(id, payload); }
    bool alive() const { return target && target->alive(); }
};

// Who called a facility operation: the window and a way to reach its page's channels.
struct Caller {
    std::string windowLabel;
    std::uint64_t pageId = 0;  // unique per page instance
    std::shared_ptr<ChannelTarget> channels;

    // Resolves a channel argument as the page serialises it: {"__channel__": id}.
    Result<ChannelRef> channel(const Json& arg) const;
};

using Reply = std::function<void(Result<Json>)>;

// A platform facility reached by pages as "plugin:NAME|OP". `invoke` runs on the main thread,
// after the permission grant allowed the operation, and must call `reply` exactly once (now or
// later, from any thread). It must not throw.
class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // The operations `invoke` answers; the permission grant lists no others.
    virtual std::vector<std::string_view> operations() const { return {}; }
    virtual void invoke(std::string_view op, const Json& args, const Caller& caller, Reply reply) = 0;
};

// Reads a required argument of the expected JSON type, with a rejection text naming it.
Result<Json> requireArg(const Json& args, const char* name, Json::value_t type);

// A JSON number as a whole number within [low, high] (low <= high): fractions are cut toward
// zero, and a value beyond an end (1e30, an integer past 64 bits) becomes that end, so no
// conversion ever leaves the range of its type. Nullopt for NaN, infinities (no JSON text holds
// them, but a Json value may) and anything that is not a number.
std::optional<std::int64_t> wholeNumberIn(const Json& value, std::int64_t low, std::int64_t high);

// An optional number argument as wholeNumberIn reads it: nullopt when it is absent or null, a
// rejection text naming it when it is not a usable number.
Result<std::optional<std::int64_t>> optionalWholeNumberArg(const Json& args, const char* name, std::int64_t low,
                                                           std::int64_t high);

}  // namespace verbastra
