/*
 * Routes a page's JSON message to a command or a facility and brings back one answer. dispatch
 * wraps the reply first, so later paths may call it from a worker and more than once; the first
 * result is posted to the main thread. Commands are looked up, checked and then run on the pool,
 * while facilities are invoked on the calling thread after the permission grant allows the
 * operation.
 */
#include "shell/dispatcher.h"

#include <atomic>
#include <exception>

#include "shell/main_thread.h"

namespace verbastra {

namespace {

constexpr std::string_view kFacilityPrefix = "plugin:";

// Makes sure a reply reaches the page once, on the main thread, whoever calls it and however often.
Reply onceOnMainThread(Reply reply) {
    // Copies of the returned reply share this flag; the atomic exchange lets just one caller
    // through when threads race.
    auto used = std::make_shared<std::atomic<bool>>(false);
    return [reply = std::move(reply), used](Result<Json> result) {
        if (used->exchange(true)) return;
        main_thread::post([reply, result = std::move(result)]() mutable { reply(std::move(result)); });
    };
}

}  // namespace

Dispatcher::Dispatcher(const CommandRegistry& commands, PermissionGrant grant, TaskPool& pool)
    : commands_(commands), grant_(std::move(grant)), pool_(pool) {}

void Dispatcher::addFacility(std::unique_ptr<Facility> facility) {
    std::string name(facility->name());
    // A second facility with the same name replaces the first.
    facilities_[name] = std::move(facility);
}

void Dispatcher::dispatch(const std::string& message, const Caller& caller, Reply reply) {
    Reply answer = onceOnMainThread(std::move(reply));
    const Json parsed = Json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        answer(fail("invalid invocation: expected {\"cmd\": NAME, \"args\": {...}}"));
        return;
    }
    const std::string name = parsed["cmd"].get<std::string>();
    // Missing args, or args that are not an object, become an empty object.
    const Json args = parsed.contains("args") && parsed["args"].is_object() ? parsed["args"] : Json::object();

    if (name.rfind(kFacilityPrefix, 0) == 0) {
        dispatchFacility(name, args, caller, std::move(answer));
    } else {
        dispatchCommand(name, args, std::move(answer));
    }
}

void Dispatcher::dispatchCommand(const std::string& name, const Json& args, Reply reply) {
    const Command* command = commands_.find(name);
    if (!command) {
        reply(fail("command " + name + " not found"));
        return;
    }
    if (Status checked = CommandRegistry::checkArgs(*command, args); !checked) {
        reply(fail(checked.error()));
        return;
    }
    // The job holds the bare `command` pointer, so the registry must keep the command in place
    // until the job ends.
    pool_.run([command, args, reply] {
        try {
            reply(command->run(args));
        } catch (const std::exception& error) {
            reply(fail(std::string("command failed: ") + error.what()));
        } catch (...) {
            reply(fail("command failed"));
        }
    });
}

void Dispatcher::dispatchFacility(const std::string& name, const Json& args, const Caller& caller, Reply reply) {
    const auto bar = name.find('|');
    if (bar == std::string::npos) {
        reply(fail(name + " is not a facility operation (expected plugin:NAME|OP)"));
        return;
    }
    // For plugin:store|get the bar is at 12, so this takes 12 - 7 = 5 characters, "store", and
    // `op` is "get".
    const std::string facility = name.substr(kFacilityPrefix.size(), bar - kFacilityPrefix.size());
    const std::string op = name.substr(bar + 1);
    if (!grant_.allows(facility, op)) {
        reply(fail(name + " not allowed: the permission grant does not list " + facility + "|" + op));
        return;
    }
    auto it = facilities_.find(facility);
    if (it == facilities_.end()) {
        reply(fail(name + " is not available yet"));
        return;
    }
    try {
        it->second->invoke(op, args, caller, reply);
    } catch (const std::exception& error) {
        // If the facility answered before it threw, this second answer is dropped.
        reply(fail(name + " failed: " + error.what()));
    }
}

}  // namespace verbastra
