// Pages drive the store with any sequence of operations and arguments. Checked against a plain
// map of what the pages have set: every answer agrees with it, a refused call changes nothing, and
// what was saved comes back on reload.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "common/utf8.h"
#include "fuzz/store_support.h"

using namespace verbastra;
using namespace verbastra::fuzzing;

namespace {

constexpr int kMaxOperations = 64;
// Lists and objects may start at depths 0 to 3, and a value at depth 4 is a scalar, which bounds
// the recursion.
constexpr int kMaxValueDepth = 4;
constexpr std::size_t kMaxMembers = 4;

ScratchFolder* folder = nullptr;
StoreUnderTest* under = nullptr;
std::set<std::int64_t> others;  // ids of the other files that inputs opened

// Pages send JSON, so every text they send is UTF-8.
std::string text(FuzzedDataProvider& input) { return validUtf8(input.ConsumeRandomLengthString(24)); }

// Names that reach the key vault's special cases often enough.
std::string memberName(FuzzedDataProvider& input) {
    static const char* const kNames[] = {"settings", "apiKeys",   "apiKey", "provider", "openai",
                                         "custom",   "protected", "store",  "history",  ""};
    // Half of the names come from the list, the other half are free text.
    if (input.ConsumeBool()) return kNames[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    return text(input);
}

Json value(FuzzedDataProvider& input, int depth = 0) {
    // Choices 5 and 6 are the list and the object. At the depth limit the range shrinks to 0 to 4,
    // leaving only scalars.
    switch (input.ConsumeIntegralInRange(0, depth < kMaxValueDepth ? 6 : 4)) {
        case 0:
            return nullptr;
        case 1:
            return input.ConsumeBool();
        case 2:
            return input.ConsumeIntegral<std::int64_t>();
        case 3:
            return input.ConsumeFloatingPointInRange(-1e300, 1e300);  // pages' JSON has no NaN or infinity
        case 4:
            return text(input);
        case 5: {
            Json list = Json::array();
            for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, kMaxMembers); n > 0; --n) {
                list.push_back(value(input, depth + 1));
            }
            return list;
        }
        default: {
            Json object = Json::object();
            for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, kMaxMembers); n > 0; --n) {
                // A name drawn twice overwrites the earlier member, so the object can end up with
                // fewer members than n.
                object[memberName(input)] = value(input, depth + 1);
            }
            return object;
        }
    }
}

// Arguments as a careless page might send them: a member missing, of the wrong type, a stale id.
Json badArgs(FuzzedDataProvider& input, std::int64_t rid) {
    // Arguments that are not an object go out as they are. Otherwise rid and key are each
    // overwritten about half the time, and a rid that is left out usually stays missing.
    Json args = value(input);
    if (!args.is_object()) return args;
    if (input.ConsumeBool())
        args["rid"] = input.ConsumeBool() ? Json(rid + 1 + input.ConsumeIntegral<std::uint8_t>()) : value(input);
    if (input.ConsumeBool()) args["key"] = value(input);
    return args;
}

// Aborting makes the fuzzer keep the input, and unlike assert it still works when NDEBUG is
// defined.
void expect(bool condition) {
    if (!condition) std::abort();
}

// std::map iterates in key order and JSON arrays compare element by element, so the store has to
// list its entries sorted by key.
Json entriesOf(const std::map<std::string, Json>& model) {
    Json entries = Json::array();
    for (const auto& [key, item] : model) entries.push_back(Json::array({key, item}));
    return entries;
}

// Plays one input as a sequence of store calls and mirrors each in two maps. model follows the
// open store, saved follows the file. The folder is emptied before the restart, so that nothing an
// earlier input saved is loaded and both maps can start empty.
void run(FuzzedDataProvider& input) {
    folder->empty();
    auto loaded = restart(*under);
    expect(loaded.ok());
    Facility* store = under->facility.get();
    const std::int64_t rid = loaded.value().get<std::int64_t>();
    std::map<std::string, Json> model;  // what the page has set
    std::map<std::string, Json> saved;  // what the file holds

    // Stops when the bytes run out, because an exhausted provider keeps returning the lowest
    // choice and would only repeat case 0.
    for (int step = 0; step < kMaxOperations && input.remaining_bytes() > 0; ++step) {
        const std::string key = memberName(input);
        const Json at{{"rid", rid}, {"key", key}};
        switch (input.ConsumeIntegralInRange(0, 11)) {
            case 0: {
                const Json item = value(input);
                expect(call(*store, "set", {{"rid", rid}, {"key", key}, {"value", item}}).ok());
                model[key] = item;
                break;
            }
            case 1: {
                auto got = call(*store, "get", at);
                const auto it = model.find(key);
                // The flag tells a stored null, [null, true], from an absent key, [null, false].
                expect(got.ok() && got.value() == (it == model.end() ? Json::array({nullptr, false})
                                                                     : Json::array({it->second, true})));
                break;
            }
            case 2: {
                auto has = call(*store, "has", at);
                expect(has.ok() && has.value() == (model.count(key) > 0));
                break;
            }
            case 3: {
                auto deleted = call(*store, "delete", at);
                // erase gives the expected answer (1 or 0 entries removed) and updates the model
                // in the same step.
                expect(deleted.ok() && deleted.value() == (model.erase(key) > 0));
                break;
            }
            case 4:
                // Both operations must leave the store empty. saved stays as it is, since the file
                // changes only on a save.
                expect(call(*store, input.ConsumeBool() ? "clear" : "reset", {{"rid", rid}}).ok());
                model.clear();
                break;
            case 5: {
                auto entries = call(*store, "entries", {{"rid", rid}});
                auto length = call(*store, "length", {{"rid", rid}});
                expect(entries.ok() && entries.value() == entriesOf(model));
                expect(length.ok() && length.value() == model.size());
                break;
            }
            case 6:
                expect(call(*store, "save", {{"rid", rid}}).ok());
                // From here on a reload has to bring back this state.
                saved = model;
                break;
            case 7: {
                // Reload drops unsaved changes: after set a=1, save, set a=2, it must give a=1
                // again. Before the first save it must give an empty store.
                expect(call(*store, "reload", {{"rid", rid}}).ok());
                auto entries = call(*store, "entries", {{"rid", rid}});
                expect(entries.ok());
                // The vault moves a legacy key and keeps a page's reference on purpose: take its word there.
                const auto settings = saved.find("settings");
                // Only the "settings" entry is taken over from the answer, and only when saving
                // may alter it. Every other entry is still compared strictly.
                if (settings != saved.end() && changedBySaving(settings->second)) {
                    for (const auto& entry : entries.value()) {
                        if (entry[0] == "settings") settings->second = entry[1];
                    }
                }
                expect(entries.value() == entriesOf(saved));
                model = saved;
                break;
            }
            case 8: {
                // The same file opened again is the same store; a name that leaves the folder is refused.
                // (Only known names are loaded: every name loaded stays open for the whole run.)
                const std::string name = input.ConsumeBool() ? "settings.json" : "other.json";
                auto again = call(*store, "load", {{"path", name}});
                // Loading settings.json must return the id this run already holds, and other.json
                // a different one.
                expect(again.ok() && (again.value() == rid) == (name == "settings.json"));
                // Remembered so that case 9 does not expect a refusal when random arguments hit
                // this id.
                if (again.value() != rid) others.insert(again.value().get<std::int64_t>());
                const std::string stranger = text(input);
                auto found = call(*store, "get_store", {{"path", stranger}});
                const bool leaves = stranger.find('/') != std::string::npos || stranger == "." || stranger == "..";
                // Checks one direction only: a name that leaves the folder must not be found,
                // while for other names either answer is accepted.
                expect(!(leaves && found.ok()));
                break;
            }
            case 9: {
                static const char* const kOps[] = {"get",     "set",    "has",    "delete", "clear",     "keys",
                                                   "entries", "length", "reload", "save",   "get_store", "nothing"};
                const char* op = kOps[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kOps) - 1)];
                const Json args = badArgs(input, rid);
                // contains comes first because args is const, and there operator[] requires the
                // member to exist.
                const bool aimsAtTheStore = args.is_object() && args.contains("rid") && args["rid"] == rid;
                const bool aimsElsewhere = args.is_object() && args.contains("rid") &&
                                           args["rid"].is_number_integer() &&
                                           others.count(args["rid"].get<std::int64_t>()) > 0;
                const bool opens = std::string(op) == "get_store";
                auto answer = call(*store, op, args);
                // get_store needs no rid, so it can succeed with bad arguments and hand out
                // another store's id, which later steps must know.
                if (opens && answer.ok() && answer.value().is_number_integer() && answer.value() != rid) {
                    others.insert(answer.value().get<std::int64_t>());
                }
                // If rid is 5 and the arguments carry a 9 that no input opened, the call has to be
                // refused.
                if (!aimsAtTheStore && !aimsElsewhere && !opens) expect(!answer.ok());
                // After a refusal the model is left alone, so later steps would notice if the
                // refused call had changed something. After a success it is rebuilt from the
                // store's own entries, because the random arguments don't show simply what
                // changed.
                if (aimsAtTheStore && answer.ok()) {
                    // A well-formed call slipped through: bring the model along.
                    auto entries = call(*store, "entries", {{"rid", rid}});
                    expect(entries.ok());
                    model.clear();
                    for (const auto& entry : entries.value()) model[entry[0]] = entry[1];
                    // A save that got through also moved the file's state, which the next reload
                    // is compared with.
                    if (std::string(op) == "save") saved = model;
                }
                break;
            }
            case 10: {
                // Keys and values are both expected in the model's key order, like the entries.
                auto keys = call(*store, "keys", {{"rid", rid}});
                Json expected = Json::array();
                for (const auto& [name, item] : model) expected.push_back(name);
                expect(keys.ok() && keys.value() == expected);
                break;
            }
            // Choice 11, the last of the range.
            default: {
                auto values = call(*store, "values", {{"rid", rid}});
                Json expected = Json::array();
                for (const auto& [name, item] : model) expected.push_back(item);
                expect(values.ok() && values.value() == expected);
                break;
            }
        }
    }
}

}  // namespace

// Runs once before the first input. The folder and the store object are shared by all inputs, and
// run brings them back to a fresh state each time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = new ScratchFolder();
    under = new StoreUnderTest(*folder, true);
    // The store object was built on the folder, so it is deleted first. The lambda captures
    // nothing, as atexit takes a plain function pointer, and reaches both through the globals.
    std::atexit([] {
        delete under;
        delete folder;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The provider only reads from data, so the same bytes always give the same sequence of
    // choices.
    FuzzedDataProvider input(data, size);
    run(input);
    return 0;
}
