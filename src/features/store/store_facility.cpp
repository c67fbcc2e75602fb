/*
 * Answers requests on named JSON stores: invoke hands each operation to dispatch, which either
 * replies at once from memory or queues a load, reload or save on the worker. A load gives the
 * store a number, the rid, which the other operations except get_store need to find it again. File
 * contents pass through the vault's reveal to become the plain data in OpenStore, and a snapshot
 * of that data passes through protect before it is written. One mutex guards the tables of open
 * stores, and each store has its own for its data.
 */
#include "features/store/store_facility.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "common/outside_json.h"
#include "common/task_pool.h"
#include "features/store/key_vault.h"
#include "features/store/store_file.h"

namespace verbastra {
namespace {

using store::KeyVault;
using store::VaultState;

// One open file. `data` is the page's view (plain keys); the file holds the protected form.
struct OpenStore {
    explicit OpenStore(std::string filePath) : path(std::move(filePath)) {}

    // Const, so the worker can read it without taking the mutex.
    const std::string path;
    std::mutex mutex;  // guards `data`; held only for in-memory work, never across file or keyring I/O
    Json data = Json::object();
    VaultState vault;  // worker thread only
};

class FileStoreFacility final : public StoreFacility {
public:
    // The vault is built from *secrets_, not from the parameter, which has been moved from by
    // then. This relies on secrets_ being declared before vault_, as members are initialised in
    // order of declaration.
    FileStoreFacility(std::string dataDir, std::unique_ptr<SecretStore> secrets)
        : dataDir_(std::move(dataDir)), secrets_(std::move(secrets)), vault_(*secrets_) {}

    std::string_view name() const override { return "store"; }
    std::vector<std::string_view> operations() const override {
        return {"load",   "get_store", "reload", "save", "get",    "set",     "has",
                "delete", "clear",     "reset",  "keys", "values", "entries", "length"};
    }

    bool drain(std::chrono::milliseconds limit) override { return worker_.drain(limit); }

    void invoke(std::string_view op, const Json& args, const Caller&, Reply reply) override {
        try {
            // Passes reply by reference, so that when an operation throws before answering, the
            // handler below still has it to report the failure.
            dispatch(op, args, reply);
        } catch (const std::exception& e) {
            // Every path replies as its last step, so `reply` has not run; it may have been handed on.
            if (reply) reply(fail(std::string("store operation failed: ") + e.what()));
        }
    }

private:
    void dispatch(std::string_view op, const Json& args, Reply& reply) {
        if (op == "load") return load(args, std::move(reply));
        if (op == "get_store") return reply(getStore(args));
        if (op == "reload") return reload(args, std::move(reply));
        if (op == "save") return save(args, std::move(reply));

        // The store is looked up before the operation name is checked, so an unknown operation
        // with a bad rid is reported as a bad rid.
        auto store = find(args);
        if (!store) return reply(Error{store.error()});
        reply(applyInMemory(op, args, *store.value()));
    }

    // The name is validated before it is joined to the folder. The resulting path is also the
    // lookup key in ridByPath_, so load and get_store must both build it here to agree on what is
    // open.
    Result<std::string> filePath(const Json& args) const {
        auto path = requireArg(args, "path", Json::value_t::string);
        if (!path) return Error{path.error()};
        const std::string name = path.value().get<std::string>();
        if (auto valid = store::validateFileName(name); !valid) return Error{valid.error()};
        return dataDir_ + "/" + name;
    }

    Result<std::shared_ptr<OpenStore>> find(const Json& args) {
        auto rid = requireArg(args, "rid", Json::value_t::number_integer);
        if (!rid) return Error{rid.error()};
        const auto id = rid.value().get<std::int64_t>();
        std::lock_guard lock(mutex_);
        const auto it = byRid_.find(id);
        if (it == byRid_.end()) return fail("no open store with resource id " + std::to_string(id));
        // Returns a shared pointer, so the caller can go on using the store after mutex_ is
        // released.
        return it->second;
    }

    Result<Json> getStore(const Json& args) {
        auto path = filePath(args);
        if (!path) return Error{path.error()};
        std::lock_guard lock(mutex_);
        const auto it = ridByPath_.find(path.value());
        // A load that is still queued or reading also gives null here, because the path is entered
        // only as its last step.
        if (it == ridByPath_.end()) return Json(nullptr);
        return Json(it->second);
    }

    // Runs `work` on the worker and replies with its result; an exception becomes a rejection, so
    // the page's promise always settles and nothing escapes the worker thread.
    void onWorker(Reply reply, std::function<Result<Json>()> work) {
        worker_.run([reply = std::move(reply), work = std::move(work)] {
            // Declared outside the try block so that reply is called in one place, once, whether
            // the work returned or threw.
            std::optional<Result<Json>> result;
            try {
                result.emplace(work());
            } catch (const std::exception& e) {
                result.emplace(fail(std::string("store operation failed: ") + e.what()));
            }
            reply(std::move(*result));
        });
    }

    void load(const Json& args, Reply reply) {
        auto path = filePath(args);
        if (!path) return reply(Error{path.error()});
        // The path is captured by value because the task may run after args is gone.
        onWorker(std::move(reply), [this, path = path.value()]() -> Result<Json> {
            // Queued behind any earlier load of the same file, so a second page finds it open.
            {
                // The lock ends with this block, before the file and keyring are touched, so
                // lookups on the main thread do not wait for slow I/O.
                std::lock_guard lock(mutex_);
                if (auto it = ridByPath_.find(path); it != ridByPath_.end()) return Json(it->second);
            }
            store::removeLeftoverTempFiles(path);
            auto contents = store::readStoreFile(path);
            if (!contents) return Error{contents.error()};
            auto store = std::make_shared<OpenStore>(path);
            // No store mutex is needed yet: nothing else can reach the store until it is entered
            // in the maps below.
            store->data = vault_.reveal(contents.value(), store->vault);

            std::lock_guard lock(mutex_);
            // Numbers start at 1 and are not reused. A failed load has returned before this point,
            // so it leaves no entry and a later load reads the file again.
            const std::int64_t rid = nextRid_++;
            byRid_[rid] = store;
            ridByPath_[path] = rid;
            return Json(rid);
        });
    }

    void reload(const Json& args, Reply reply) {
        auto store = find(args);
        if (!store) return reply(Error{store.error()});
        onWorker(std::move(reply), [this, store = store.value()]() -> Result<Json> {
            auto contents = store::readStoreFile(store->path);
            // Leaving here keeps both the contents in memory and the vault state as they were,
            // since reveal, which resets that state, has not run.
            if (!contents) return Error{contents.error()};
            Json revealed = vault_.reveal(contents.value(), store->vault);
            // Taken only after the file and keyring have been read. Whatever was set in memory and
            // not saved, even during that read, is replaced by the file's contents.
            std::lock_guard lock(store->mutex);
            store->data = std::move(revealed);
            return Json(nullptr);
        });
    }

    void save(const Json& args, Reply reply) {
        auto store = find(args);
        if (!store) return reply(Error{store.error()});
        onWorker(std::move(reply), [this, store = store.value()]() -> Result<Json> {
            Json snapshot;
            {
                std::lock_guard lock(store->mutex);
                // A copy lets the page go on reading and writing during the slow part. A value set
                // after this point waits for the next save.
                snapshot = store->data;
            }
            // The references that protect puts in place of keys go into its own result, so
            // store->data keeps the plain keys the page reads.
            const Status written = store::writeStoreFile(store->path, vault_.protect(snapshot, store->vault));
            if (!written) return Error{written.error()};
            // Names only, never keys: the page says where a key is entered that it is not kept.
            Json sessionOnly = Json::array();
            for (const std::string& slot : store->vault.sessionOnly) sessionOnly.push_back(slot);
            return Json{{"sessionOnly", std::move(sessionOnly)}};
        });
    }

    // Whether the store can take `value` under `key`: the entry within the size of one value, the
    // whole store within the size of one file, both measured as the compact text the file and the
    // page's reply would carry ({"key":value,...}).
    static Status fitsInStore(const Json& data, const std::string& key, const Json& value) {
        const auto entrySize = [](const std::string& k, const Json& v) {
            return compactJsonSize(Json(k)) + 1 + compactJsonSize(v);  // "key":value
        };
        const std::size_t entry = entrySize(key, value);
        // The limit covers the key, its quotes and the colon as well as the value; an entry of
        // exactly the limit is accepted.
        if (entry > store::kMaxStoreValueBytes) {
            return fail("value too large: " + std::to_string(entry) + " bytes, a store value may take at most " +
                        std::to_string(store::kMaxStoreValueBytes / store::kMegabyte) + " MB");
        }
        // Setting "a" to 1 makes an entry of 3 + 1 + 1 = 5 bytes, so 7 with the braces. If the
        // store already holds "b":2, that adds a comma and 5 bytes: 13, the length of
        // {"b":2,"a":1}.
        std::size_t total = 1 + entry + 1;  // the braces
        for (const auto& [k, v] : data.items()) {
            // An entry under the same key is skipped because the new value replaces it; counting
            // both could refuse a value that fits.
            if (k != key) total += 1 + entrySize(k, v);  // with its comma
        }
        if (total > store::kMaxStoreFileBytes) {
            return fail("store too large: it would take " + std::to_string(total) +
                        " bytes, a store may take at most " +
                        std::to_string(store::kMaxStoreFileBytes / store::kMegabyte) + " MB");
        }
        return ok();
    }

    static Result<Json> applyInMemory(std::string_view op, const Json& args, OpenStore& store) {
        // Called only by the operations that take a key, so the others work without one in args.
        auto key = [&]() -> Result<std::string> {
            auto value = requireArg(args, "key", Json::value_t::string);
            if (!value) return Error{value.error()};
            return value.value().get<std::string>();
        };

        // Held for the whole operation, so the size check in set and the write after it see the
        // same contents.
        std::lock_guard lock(store.mutex);
        Json& data = store.data;
        if (op == "get") {
            auto k = key();
            if (!k) return Error{k.error()};
            const auto it = data.find(k.value());
            // The flag tells a missing key from a stored null, which gives [null, true].
            if (it == data.end()) return Json::array({nullptr, false});
            return Json::array({*it, true});
        }
        if (op == "set") {
            auto k = key();
            if (!k) return Error{k.error()};
            if (!args.contains("value")) return fail("missing required key value");
            // Checked before the assignment, so a refused value leaves the earlier one in place.
            if (Status fits = fitsInStore(data, k.value(), args.at("value")); !fits) return Error{fits.error()};
            data[k.value()] = args.at("value");
            return Json(nullptr);
        }
        if (op == "has" || op == "delete") {
            auto k = key();
            if (!k) return Error{k.error()};
            // Read before the erase, as delete replies whether the key was there.
            const bool present = data.contains(k.value());
            if (op == "delete") data.erase(k.value());
            return Json(present);
        }
        if (op == "clear" || op == "reset") {
            // Empties the contents in memory only; the file is not touched here, nor is
            // store.vault, which belongs to the worker thread.
            data = Json::object();
            return Json(nullptr);
        }
        if (op == "keys" || op == "values" || op == "entries") {
            Json list = Json::array();
            for (const auto& [k, v] : data.items()) {
                if (op == "keys")
                    list.push_back(k);
                else if (op == "values")
                    list.push_back(v);
                else
                    list.push_back(Json::array({k, v}));
            }
            return list;
        }
        if (op == "length") return Json(data.size());
        return fail("unknown store operation " + std::string(op));
    }

    const std::string dataDir_;
    const std::unique_ptr<SecretStore> secrets_;
    KeyVault vault_;  // worker thread only

    std::mutex mutex_;  // guards the two maps and nextRid_
    // Entries are added but not removed, so a rid stays valid as long as the facility lives, even
    // after clear.
    std::map<std::int64_t, std::shared_ptr<OpenStore>> byRid_;
    std::map<std::string, std::int64_t> ridByPath_;
    std::int64_t nextRid_ = 1;

    // Last: destroyed first, finishing queued saves while the rest still exists.
    TaskPool worker_ = TaskPool::serial();
};

}  // namespace

std::unique_ptr<StoreFacility> makeStoreFacility() {
    return makeStoreFacility(store::defaultDataDir(), makeSystemSecretStore());
}

std::unique_ptr<StoreFacility> makeStoreFacility(std::string dataDir, std::unique_ptr<SecretStore> secrets) {
    return std::make_unique<FileStoreFacility>(std::move(dataDir), std::move(secrets));
}

}  // namespace verbastra
