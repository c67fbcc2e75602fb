/*
 * Gives the store tests a private data folder, an in-memory keyring and a blocking way to call the
 * facility. The fixture owns the folder and a share of the keyring; each facility it makes gets
 * its own `FakeSecretStore` over that same keyring. What one facility leaves on disk or in the
 * keyring is therefore there for the next, which lets a test play a restart.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "bridge/facility.h"
#include "features/store/store_facility.h"
#include "platform/secret_store.h"

namespace verbastra::testing_support {

// An in-memory keyring. The state is shared so a test can look inside after the facility took
// ownership, switch the keyring off, and hand the same "keyring" to a second facility.
struct FakeKeyring {
    // Guards both fields below, as the facility may use the keyring from its worker thread while
    // the test looks inside.
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::string> items;  // (store, provider) -> secret
    // While false, storing, looking up and removing all fail, and the items stay as they were.
    bool reachable = true;

    // The store name in the key is ignored: a match under any store counts.
    bool holds(const std::string& provider, const std::string& secret) {
        std::lock_guard lock(mutex);
        for (const auto& [key, value] : items) {
            if (key.second == provider && value == secret) return true;
        }
        return false;
    }
};

class FakeSecretStore final : public SecretStore {
public:
    explicit FakeSecretStore(std::shared_ptr<FakeKeyring> keyring) : keyring_(std::move(keyring)) {}

    Status store(const SecretKey& key, const std::string& secret) override {
        std::lock_guard lock(keyring_->mutex);
        if (!keyring_->reachable) return fail("no keyring (test)");
        keyring_->items[{key.store, key.provider}] = secret;
        return ok();
    }
    Result<std::optional<std::string>> lookup(const SecretKey& key) override {
        std::lock_guard lock(keyring_->mutex);
        if (!keyring_->reachable) return fail("no keyring (test)");
        const auto it = keyring_->items.find({key.store, key.provider});
        // A missing secret is a success with an empty optional, so a caller can tell it from a
        // keyring that cannot be reached.
        if (it == keyring_->items.end()) return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }
    Status remove(const SecretKey& key) override {
        std::lock_guard lock(keyring_->mutex);
        if (!keyring_->reachable) return fail("no keyring (test)");
        // Erasing a key that is not there does nothing, so removing twice succeeds both times.
        keyring_->items.erase({key.store, key.provider});
        return ok();
    }

private:
    std::shared_ptr<FakeKeyring> keyring_;
};

// Invokes one operation and waits for its reply (which may come from the worker thread).
inline Result<Json> call(Facility& facility, const std::string& op, const Json& args) {
    // The callback holds a share of the promise, so a reply that comes after the time-out below
    // still has a valid place to go.
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    facility.invoke(op, args, Caller{}, [promise](Result<Json> result) { promise->set_value(std::move(result)); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return fail("no reply");
    return future.get();
}

// A file that cannot be opened reads as an empty string, so a test that cares about the difference
// has to check that the file exists.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the function returns. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own XDG_DATA_HOME (and HOME), removed afterwards.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/verbastra-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Set before a test makes its facility, so a lookup of the data folder through the
        // environment also ends up under `root_`.
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        dataDir_ = root_ / "data" / "com.verbastra.app";
        keyring_ = std::make_shared<FakeKeyring>();
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::unique_ptr<Facility> facility() {
        return makeStoreFacility(dataDir_.string(), std::make_unique<FakeSecretStore>(keyring_));
    }

    // A failed load is reported but does not stop the test; the caller then goes on with -1 as the
    // resource id.
    std::int64_t load(Facility& f, const std::string& name = "settings.json") {
        auto rid = call(f, "load", {{"path", name}});
        EXPECT_TRUE(rid.ok()) << (rid.ok() ? "" : rid.error());
        return rid.ok() ? rid.value().get<std::int64_t>() : -1;
    }

    // Loads the settings file; `log` receives what the store wrote to stderr meanwhile.
    std::int64_t loadCapturingLog(Facility& f, std::string& log) {
        ::testing::internal::CaptureStderr();
        // A failed load returns -1 instead of leaving early, so the capture is ended in that case
        // too.
        const auto rid = load(f);
        log = ::testing::internal::GetCapturedStderr();
        return rid;
    }

    std::filesystem::path settingsFile() const { return dataDir_ / "settings.json"; }

    std::filesystem::path root_;
    std::filesystem::path dataDir_;
    std::shared_ptr<FakeKeyring> keyring_;
};

}  // namespace verbastra::testing_support
