/*
 * Keeps commands in a map by name and turns argument mistakes into rejection texts. The dispatcher
 * looks a command up, runs checkArgs on the page's arguments, and queues the command for a worker
 * only when both succeed. The map has no lock: the program fills it at construction and only reads
 * it afterwards.
 */
#include "bridge/command_registry.h"

namespace verbastra {

namespace {

const char* expectedName(ArgType type) { return type == ArgType::String ? "a string" : "a number"; }

bool hasType(const Json& value, ArgType type) {
    return type == ArgType::String ? value.is_string() : value.is_number();
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::array:
            return "a sequence";
        case Json::value_t::object:
            return "a map";
        default:
            return "an unsupported value";
    }
}

}  // namespace

CommandRegistry::CommandRegistry(std::initializer_list<std::vector<Command>> groups) {
    for (const std::vector<Command>& group : groups) {
        // Groups go in by order, so a name repeated in a later group replaces the earlier command.
        for (const Command& command : group) add(command);
    }
}

void CommandRegistry::add(Command command) {
    // Copied out first, because the command that holds the name is moved in the same call below.
    std::string name = command.name;
    commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* CommandRegistry::find(const std::string& name) const {
    auto it = commands_.find(name);
    // The pointer leads into the map, so it holds only while the registry lives and the entry
    // stays; adding other names does not move it.
    return it == commands_.end() ? nullptr : &it->second;
}

Status CommandRegistry::checkArgs(const Command& command, const Json& args) {
    for (const ArgSpec& spec : command.args) {
        // Null counts as absent, and arguments that are no object make every declared one absent.
        const bool present = args.is_object() && args.contains(spec.name) && !args.at(spec.name).is_null();
        std::string reason;
        if (!present) {
            if (spec.optional) continue;
            reason = "command " + command.name + " missing required key " + spec.name;
        } else if (!hasType(args.at(spec.name), spec.type)) {
            // A 5 sent for a text argument gives "invalid type: integer `5`, expected a string".
            reason = "invalid type: " + describe(args.at(spec.name)) + ", expected " + expectedName(spec.type);
        } else {
            continue;
        }
        return fail("invalid args `" + spec.name + "` for command `" + command.name + "`: " + reason);
    }
    return ok();
}

}  // namespace verbastra
