#pragma once

// What the store targets share: an in-memory keyring, a scratch data folder, and a way to call
// one store operation and wait for its answer.

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "bridge/facility.h"
#include "features/store/key_vault.h"
#include "features/store/store_facility.h"
#include "platform/secret_store.h"

namespace verbastra::fuzzing {

class MemoryKeyring final : public SecretStore {
public:
    explicit MemoryKeyring(bool reachable) : reachable_(reachable) {}

    void forget() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

    Status store(const SecretKey& key, const std::string& secret) override {
        std::lock_guard lock(mutex_);
        if (!reachable_) return fail("no keyring");
        items_[{key.store, key.provider}] = secret;
        return ok();
    }
    Result<std::optional<std::string>> lookup(const SecretKey& key) override {
        std::lock_guard lock(mutex_);
        if (!reachable_) return fail("no keyring");
        const auto it = items_.find({key.store, key.provider});
        if (it == items_.end()) return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }
    Status remove(const SecretKey& key) override {
        std::lock_guard lock(mutex_);
        if (!reachable_) return fail("no keyring");
        items_.erase({key.store, key.provider});
        return ok();
    }

private:
    std::mutex mutex_;
    const bool reachable_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

// A data folder for the whole run, on a memory file system when there is one (saves fsync), and
// emptied before each input.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = g_file_test("/dev/shm", G_FILE_TEST_IS_DIR) ? "/dev/shm" : g_get_tmp_dir();
        std::string pattern = std::string(base) + "/verbastra-fuzz-XXXXXX";
        if (!g_mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        empty();
        g_rmdir(path_.c_str());
    }

    const std::string& path() const { return path_; }

    void empty() const {
        GDir* dir = g_dir_open(path_.c_str(), 0, nullptr);
        if (!dir) return;
        while (const gchar* entry = g_dir_read_name(dir)) {
            gchar* full = g_build_filename(path_.c_str(), entry, nullptr);
            g_unlink(full);
            g_free(full);
        }
        g_dir_close(dir);
    }

private:
    std::string path_;
};

// One store facility for the whole run (a fresh one per input would spend the run starting
// threads), and its file "settings.json", opened once. `restart` gives the next input a store as
// a fresh start would: an empty keyring and the folder's current file read anew.
struct StoreUnderTest {
    StoreUnderTest(const ScratchFolder& folder, bool keyringReachable) : folder(folder) {
        auto owned = std::make_unique<MemoryKeyring>(keyringReachable);
        keyring = owned.get();
        facility = makeStoreFacility(folder.path(), std::move(owned));
    }

    const ScratchFolder& folder;
    MemoryKeyring* keyring;
    std::unique_ptr<StoreFacility> facility;
    Json rid;
};

// One operation, answered on the store's worker or at once.
inline Result<Json> call(Facility& store, const std::string& op, const Json& args) {
    std::promise<Result<Json>> promise;
    auto answer = promise.get_future();
    store.invoke(op, args, Caller{}, [&promise](Result<Json> result) { promise.set_value(std::move(result)); });
    return answer.get();
}

inline Result<Json> restart(StoreUnderTest& store) {
    store.keyring->forget();
    if (store.rid.is_null()) {
        auto rid = call(*store.facility, "load", {{"path", "settings.json"}});
        if (rid) store.rid = rid.value();
        return rid;
    }
    auto reloaded = call(*store.facility, "reload", {{"rid", store.rid}});
    if (!reloaded) return reloaded;
    return store.rid;
}

// Whether a settings value takes a path through the key vault that changes what the page sees
// after a save on purpose: the legacy single key is moved into its provider's slot, and a key
// reference written by a page is kept for the keyring, not shown.
inline bool changedBySaving(const Json& settings) {
    if (!settings.is_object()) return false;
    if (settings.contains("apiKey")) return true;
    if (!settings.contains("apiKeys") || !settings.at("apiKeys").is_object()) return false;
    for (const auto& [slot, value] : settings.at("apiKeys").items()) {
        if (store::isKeyReference(value)) return true;
    }
    return false;
}

}  // namespace verbastra::fuzzing
