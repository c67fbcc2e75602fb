#include "bridge/dispatcher.h"

#include <atomic>
#include <exception>
#include <utility>

#include "common/main_thread.h"
#include "common/outside_json.h"
#include "common/utf8.h"

namespace verbastra {

namespace {

constexpr std::string_view kFacilityPrefix = "plugin:";

// Pages receive results as JSON text, which holds only UTF-8; results carry outside text (process
// names, clipboard contents) that may not be. Replaces invalid sequences in strings and keys.
void makeValidUtf8(Json& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (!isValidUtf8(text)) text = validUtf8(text);
    } else if (value.is_array()) {
        for (Json& item : value) makeValidUtf8(item);
    } else if (value.is_object()) {
        bool keysValid = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            makeValidUtf8(it.value());
            keysValid = keysValid && isValidUtf8(it.key());
        }
        if (keysValid) return;
        Json fixed = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) fixed[validUtf8(it.key())] = std::move(it.value());
        value = std::move(fixed);
    }
}

// The one answer an invocation owes its page. Whoever calls it and however often, the page hears
// once, on the main thread; when every copy is dropped unused, the page hears a rejection instead
// of waiting forever.
class PendingReply {
public:
    PendingReply(Reply reply, std::string name) : reply_(std::move(reply)), name_(std::move(name)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // Only an allocation can throw here, and running out of memory ends the program anyway.
    // NOLINTNEXTLINE(bugprone-exception-escape)
    ~PendingReply() { answer(fail(name_ + " was dropped without an answer")); }

    void answer(Result<Json> result) {
        if (used_.exchange(true)) return;
        if (result.ok()) {
            makeValidUtf8(result.value());
        } else {
            result = fail(validUtf8(result.error()));
        }
        // The page's reply handle may be released only on the main thread: it moves into the posted
        // task, so no copy is left here for the answering thread to drop.
        main_thread::post([reply = std::exchange(reply_, nullptr), result = std::move(result)]() mutable {
            reply(std::move(result));
        });
    }

private:
    Reply reply_;
    std::string name_;
    std::atomic<bool> used_{false};
};

Reply onceOnMainThread(Reply reply, std::string name) {
    auto pending = std::make_shared<PendingReply>(std::move(reply), std::move(name));
    return [pending](Result<Json> result) { pending->answer(std::move(result)); };
}

}  // namespace

Dispatcher::Dispatcher(const CommandRegistry& commands, PermissionGrant grant, TaskPool& pool)
    : commands_(commands), grant_(std::move(grant)), pool_(pool) {}

void Dispatcher::addFacility(std::unique_ptr<Facility> facility) {
    std::string name(facility->name());
    facilities_[name] = std::move(facility);
}

void Dispatcher::dispatch(const std::string& message, const Caller& caller, Reply reply) {
    if (message.find('\0') != std::string::npos) {
        onceOnMainThread(std::move(reply), "invocation")(fail("invalid invocation: the message holds a NUL character"));
        return;
    }
    auto outside = parseOutsideJson(message);
    if (!outside) {
        onceOnMainThread(std::move(reply), "invocation")(fail("invalid invocation: " + outside.error()));
        return;
    }
    const Json& parsed = outside.value();
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        onceOnMainThread(std::move(reply),
                         "invocation")(fail("invalid invocation: expected {\"cmd\": NAME, \"args\": {...}}"));
        return;
    }
    const std::string name = parsed["cmd"].get<std::string>();
    Reply answer = onceOnMainThread(std::move(reply), name);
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
    pool_.run([command, args, reply = std::move(reply)] {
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
    const std::string facility = name.substr(kFacilityPrefix.size(), bar - kFacilityPrefix.size());
    const std::string op = name.substr(bar + 1);
    // The grant names only facilities the program installs, so a granted operation finds its
    // facility; one that does not is refused as ungranted rather than left unanswered.
    const auto it = facilities_.find(facility);
    if (!grant_.allows(facility, op) || it == facilities_.end()) {
        reply(fail(name + " not allowed: the permission grant does not list " + facility + "|" + op));
        return;
    }
    try {
        it->second->invoke(op, args, caller, reply);
    } catch (const std::exception& error) {
        reply(fail(name + " failed: " + error.what()));
    } catch (...) {
        reply(fail(name + " failed"));
    }
}

}  // namespace verbastra
