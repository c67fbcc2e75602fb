// Times the settings store as the pages use it, against the real keyring:
//   save: "plugin:store|save" invoked -> reply (the file is on disk, fsynced)
//   load: "plugin:store|load" of a settings file holding three protected keys -> reply
// Run through scripts/bench. Prints medians and 90th percentiles; asserts nothing about speed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "features/store/store_facility.h"

using namespace verbastra;
using Clock = std::chrono::steady_clock;

namespace {

// Saves alternate between two key variants, so 200 of them give 100 samples for each of the two
// save lines in the report.
constexpr int kSaves = 200;
constexpr int kLoads = 100;

// Turns the facility's callback into a blocking call by waiting on a future. The promise sits in a
// shared_ptr because a std::promise cannot be copied, which would make the lambda move-only. The
// reply must come exactly once and must not need this thread, which is blocked until then.
Result<Json> call(Facility& facility, const std::string& op, const Json& args) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    facility.invoke(op, args, Caller{}, [promise](Result<Json> r) { promise->set_value(std::move(r)); });
    return future.get();
}

// With newKey the openai key is built from i, so round 3 stores "sk-bench-3". soundEnabled flips
// with i, so the document differs from the previous round's either way.
Json settings(int i, bool newKey) {
    return {{"apiKeys",
             {{"builtin", nullptr},
              {"openai", newKey ? "sk-bench-" + std::to_string(i) : std::string("sk-bench-fixed")},
              {"openrouter", nullptr},
              {"groq", "gsk-bench"},
              {"gemini", "AIza-bench"}}},
            {"provider", "openai"},
            {"model", "gpt-4o"},
            {"shortcut", "CommandOrControl+Alt+T"},
            {"popupShortcut", "CommandOrControl+Alt+P"},
            {"sourceLang", "auto"},
            {"targetLang", "en"},
            {"autoStart", false},
            {"enhanceEnabled", false},
            {"enhanceShortcut", "CommandOrControl+Alt+E"},
            {"soundEnabled", i % 2 == 0},
            {"loadingEnabled", true}};
}

// Sorts its own copy and needs at least one sample. With 100 samples the median is index 50 and
// the 90th percentile index 90 of the sorted times.
void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s n=%zu  median %.2f ms  p90 %.2f ms  min %.2f ms\n", what, ms.size(), ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.front());
}

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool check(const Result<Json>& r, const char* what) {
    if (r) return true;
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().c_str());
    return false;
}

}  // namespace

int main() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only the presence of the keyring variable is tested, so an empty value passes.
    if (!data || std::getenv("VERBASTRA_TEST_KEYRING") == nullptr) {
        std::fprintf(stderr, "run through scripts/bench (needs the throwaway keyring)\n");
        return 2;
    }
    const std::string dir = std::string(data) + "/com.verbastra.app";

    std::vector<double> unchangedKeys, changedKey, loads;
    {
        // This store is gone at the end of the block, before the loads below open the same folder.
        // They read the file its last save left.
        auto store = makeStoreFacility(dir, makeSystemSecretStore());
        auto rid = call(*store, "load", {{"path", "settings.json"}});
        if (!check(rid, "load")) return 1;
        for (int i = 0; i < kSaves; ++i) {
            const bool newKey = i % 2 == 1;
            if (!check(call(*store, "set", {{"rid", rid.value()}, {"key", "settings"}, {"value", settings(i, newKey)}}),
                       "set"))
                return 1;
            // Started after the set, so that only the save is timed.
            const auto start = Clock::now();
            if (!check(call(*store, "save", {{"rid", rid.value()}}), "save")) return 1;
            (newKey ? changedKey : unchangedKeys).push_back(since(start));
        }
    }
    for (int i = 0; i < kLoads; ++i) {
        auto store = makeStoreFacility(dir, makeSystemSecretStore());  // a fresh page: nothing cached
        const auto start = Clock::now();
        auto rid = call(*store, "load", {{"path", "settings.json"}});
        // Taken before the checks and the get, which are not part of a load.
        loads.push_back(since(start));
        if (!check(rid, "load")) return 1;
        // The answer is a pair of value and found flag, hence the [0] below.
        auto got = call(*store, "get", {{"rid", rid.value()}, {"key", "settings"}});
        if (!check(got, "get") || got.value()[0]["apiKeys"]["gemini"] != "AIza-bench") {
            std::fprintf(stderr, "keys were not restored\n");
            return 1;
        }
    }
    report("save, keys unchanged (no keyring write)", unchangedKeys);
    report("save, one key changed (one keyring write)", changedKey);
    report("load, three keys restored from the keyring", loads);
    return 0;
}
