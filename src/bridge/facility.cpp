#include "bridge/facility.h"

namespace verbastra {

Result<ChannelRef> Caller::channel(const Json& arg) const {
    if (!arg.is_object() || !arg.contains("__channel__") || !arg.at("__channel__").is_number_integer()) {
        return fail("expected a channel");
    }
    return ChannelRef{channels, arg.at("__channel__").get<std::int64_t>()};
}

Result<Json> requireArg(const Json& args, const char* name, Json::value_t type) {
    if (!args.is_object() || !args.contains(name)) return fail(std::string("missing required key ") + name);
    const Json& value = args.at(name);
    const bool matches = value.type() == type || (type == Json::value_t::number_integer && value.is_number_unsigned());
    if (!matches) return fail(std::string("invalid type for key ") + name);
    return value;
}

}  // namespace verbastra
