#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "features/store/store_file.h"
#include "store_test_support.h"

namespace verbastra::testing_support {
namespace {

// Large enough that one write takes many system calls, so kills land in the middle of writes;
// small enough for the store's limit of a megabyte per value.
constexpr std::size_t kBigValueBytes = 1000 * 1000;
constexpr int kKills = 25;
constexpr int kMaxKillDelayMs = 150;

Json generation(int gen) {
    return {{"gen", gen}, {"big", std::string(kBigValueBytes, static_cast<char>('a' + gen % 26))}};
}

// Saves ever newer generations through the facility until it is killed. Never returns.
// Writes one byte to `loaded` once the file is loaded, so the kills land among the saves.
[[noreturn]] void saveForever(const std::string& dataDir, int firstGen, int loaded) {
    auto keyring = std::make_shared<FakeKeyring>();
    auto store = makeStoreFacility(dataDir, std::make_unique<FakeSecretStore>(keyring));
    auto rid = call(*store, "load", {{"path", "settings.json"}});
    if (!rid) _exit(3);
    if (write(loaded, "L", 1) != 1) _exit(6);
    for (int gen = firstGen;; ++gen) {
        if (!call(*store, "set", {{"rid", rid.value()}, {"key", "state"}, {"value", generation(gen)}})) _exit(4);
        if (!call(*store, "save", {{"rid", rid.value()}})) _exit(5);
    }
}

TEST_F(StoreTest, KillDuringSaveLeavesTheOldFileOrTheNewOne) {
    ASSERT_TRUE(store::writeStoreFile(settingsFile().string(), {{"state", generation(0)}}));
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMs(0, kMaxKillDelayMs);
    int lastGen = 0;

    for (int kill = 0; kill < kKills; ++kill) {
        int loaded[2];
        ASSERT_EQ(pipe(loaded), 0);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) saveForever(dataDir_.string(), lastGen + 1, loaded[1]);
        close(loaded[1]);
        char byte = 0;
        const bool childLoaded = read(loaded[0], &byte, 1) == 1;
        close(loaded[0]);

        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(childLoaded && WIFSIGNALED(status)) << "saver stopped by itself, status " << status;

        const Json file = Json::parse(readText(settingsFile()), nullptr, false);
        ASSERT_FALSE(file.is_discarded()) << "torn file after kill " << kill;
        const Json& state = file["state"];
        const int gen = state["gen"].get<int>();
        EXPECT_GE(gen, lastGen) << "an older generation came back";
        EXPECT_EQ(state, generation(gen)) << "mixed contents after kill " << kill;
        lastGen = gen;
    }
    // The children did save (not only get killed while loading).
    EXPECT_GT(lastGen, 0);

    // Temporary files of interrupted saves are swept at the next load; nothing else is touched.
    writeText(dataDir_ / "settings.json.corrupt-20260101T000000", "kept");
    writeText(dataDir_ / "other.json.AB12cd", "another store's");
    auto store = facility();
    load(*store);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir_)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"other.json.AB12cd", "settings.json",
                                              "settings.json.corrupt-20260101T000000"}));
}

TEST_F(StoreTest, SweepsOnlyTheProgramsOwnTemporaryFiles) {
    writeText(settingsFile(), R"({"theme":"dark"})");
    writeText(dataDir_ / "settings.json.backup", "the user's copy");
    writeText(dataDir_ / "settings.json.v2-old", "the user's too");
    writeText(dataDir_ / ".settings.json.verbastra-tmp-Ab12Cd", "a save killed half-way");
    auto store = facility();
    const std::int64_t rid = load(*store);
    ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "theme"}, {"value", "light"}}));
    ASSERT_TRUE(call(*store, "save", {{"rid", rid}}));

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir_)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"settings.json", "settings.json.backup", "settings.json.v2-old"}));
    EXPECT_EQ(readText(dataDir_ / "settings.json.backup"), "the user's copy");
    EXPECT_EQ(Json::parse(readText(settingsFile()))["theme"], "light");
}

}  // namespace
}  // namespace verbastra::testing_support
