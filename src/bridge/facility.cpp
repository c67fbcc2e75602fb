/*
 * Reads values out of a page's JSON arguments for facilities, answering bad input with a rejection
 * or nullopt instead of throwing. Numbers go through wholeNumberIn, which pulls them into the
 * caller's range rather than refusing them.
 */
#include "bridge/facility.h"

#include <algorithm>
#include <cmath>

namespace verbastra {

Result<ChannelRef> Caller::channel(const Json& arg) const {
    // Only the shape is checked here, not whether the page registered that id.
    if (!arg.is_object() || !arg.contains("__channel__") || !arg.at("__channel__").is_number_integer()) {
        return fail("expected a channel");
    }
    return ChannelRef{channels, arg.at("__channel__").get<std::int64_t>()};
}

Result<Json> requireArg(const Json& args, const char* name, Json::value_t type) {
    if (!args.is_object() || !args.contains(name)) return fail(std::string("missing required key ") + name);
    const Json& value = args.at(name);
    // The JSON parser stores non-negative integers as unsigned, so a plain 5 would otherwise fail
    // a request for an integer. A 5.0 is a float and is still refused.
    const bool matches = value.type() == type || (type == Json::value_t::number_integer && value.is_number_unsigned());
    if (!matches) return fail(std::string("invalid type for key ") + name);
    return value;
}

std::optional<std::int64_t> wholeNumberIn(const Json& value, std::int64_t low, std::int64_t high) {
    // Tested first because is_number_integer is also true for unsigned values, and 2^63 read as
    // signed would turn negative and end at low.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // A negative high cast to unsigned would become huge and let every number through.
        if (high < 0 || number > static_cast<std::uint64_t>(high)) return high;
        return std::max(static_cast<std::int64_t>(number), low);
    }
    if (value.is_number_integer()) return std::clamp(value.get<std::int64_t>(), low, high);
    if (!value.is_number_float()) return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    // Compared as doubles before any conversion: the ends may not be exact doubles, and a
    // double outside the range of std::int64_t must never be converted to it.
    if (whole <= static_cast<double>(low)) return low;
    // The largest 64-bit high becomes 2^63 as a double, so 2^63 itself returns here, before the
    // cast. With a range of 0 to 10, 7.9 passes on as 7.
    if (whole >= static_cast<double>(high)) return high;
    return std::clamp(static_cast<std::int64_t>(whole), low, high);
}

Result<std::optional<std::int64_t>> optionalWholeNumberArg(const Json& args, const char* name, std::int64_t low,
                                                           std::int64_t high) {
    if (!args.is_object()) return std::optional<std::int64_t>{};
    const auto it = args.find(name);
    if (it == args.end() || it->is_null()) return std::optional<std::int64_t>{};
    // Out-of-range numbers are clamped, not rejected; the text "5" is rejected.
    const auto number = wholeNumberIn(*it, low, high);
    if (!number) return fail(std::string("invalid value for key ") + name + ": expected a finite number");
    return number;
}

}  // namespace verbastra
