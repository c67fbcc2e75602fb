#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/facility.h"
#include "features/store/store_facility.h"
#include "platform/secret_store.h"

namespace verbastra::testing_support {

// An in-memory keyring. The state is shared so a test can look inside after the facility took
// ownership, switch the keyring off, and hand the same "keyring" to a second facility.
struct FakeKeyring {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::string> items;  // (store, provider) -> secret
    bool reachable = true;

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
        if (it == keyring_->items.end()) return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }
    Status remove(const SecretKey& key) override {
        std::lock_guard lock(keyring_->mutex);
        if (!keyring_->reachable) return fail("no keyring (test)");
        keyring_->items.erase({key.store, key.provider});
        return ok();
    }

private:
    std::shared_ptr<FakeKeyring> keyring_;
};

// Invokes one operation and waits for its reply (which may come from the worker thread).
inline Result<Json> call(Facility& facility, const std::string& op, const Json& args) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    facility.invoke(op, args, Caller{}, [promise](Result<Json> result) { promise->set_value(std::move(result)); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return fail("no reply");
    return future.get();
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own XDG_DATA_HOME (and HOME), removed afterwards.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/verbastra-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        dataDir_ = root_ / "data" / "com.verbastra.app";
        keyring_ = std::make_shared<FakeKeyring>();
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::unique_ptr<Facility> facility() {
        return makeStoreFacility(dataDir_.string(), std::make_unique<FakeSecretStore>(keyring_));
    }

    std::int64_t load(Facility& f, const std::string& name = "settings.json") {
        auto rid = call(f, "load", {{"path", name}});
        EXPECT_TRUE(rid.ok()) << (rid.ok() ? "" : rid.error());
        return rid.ok() ? rid.value().get<std::int64_t>() : -1;
    }

    // Loads the settings file; `log` receives what the store wrote to stderr meanwhile.
    std::int64_t loadCapturingLog(Facility& f, std::string& log) {
        ::testing::internal::CaptureStderr();
        const auto rid = load(f);
        log = ::testing::internal::GetCapturedStderr();
        return rid;
    }

    std::filesystem::path settingsFile() const { return dataDir_ / "settings.json"; }

    std::filesystem::path root_;
    std::filesystem::path dataDir_;
    std::shared_ptr<FakeKeyring> keyring_;
};

// What a process keeps once it has it (its session bus connection, its user) cannot be taken
// back inside one test program: such a test runs its body in a fresh process of this program.
constexpr const char* kFreshProcessMark = "VERBASTRA_TEST_FRESH_PROCESS";

inline bool inFreshProcess() { return std::getenv(kFreshProcessMark) != nullptr; }

struct FreshRun {
    bool passed = false;  // the test ran there (not skipped) and passed
    std::string output;
};

// Runs the current test in a new process of this test program with `env` changed (no value
// unsets the name) and, with `user`, under that user and group id.
inline FreshRun runInFreshProcess(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                                  std::optional<uid_t> user = std::nullopt) {
    if (inFreshProcess()) return {false, "a fresh process of this test would start another one"};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = name == kFreshProcessMark;
        for (const auto& change : env) replaced = replaced || change.first == name;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : env) {
        if (value) variables.push_back(name + "=" + *value);
    }
    variables.push_back(std::string(kFreshProcessMark) + "=1");
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};

    int out[2];
    if (pipe(out) != 0) return {false, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec in a program with threads.
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) _exit(126);
        execve(self.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    FreshRun run;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                 run.output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                 run.output.find("[  SKIPPED ]") == std::string::npos;
    return run;
}

}  // namespace verbastra::testing_support
