// Whatever stands at the settings file's name, the store neither hangs on it nor writes through
// it into anything but the user's own regular file.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "features/store/store_file.h"
#include "store_test_support.h"

namespace verbastra::testing_support {
namespace {

namespace fs = std::filesystem;

// Not the test's own user: root's files when the test runs as another user, else nobody's.
constexpr uid_t kNobody = 65534;

// What stands at a name, to check it was left exactly as it was.
struct Entry {
    fs::file_type type;
    std::string linkTarget;  // for a link
    std::string contents;    // for a regular file, or a link's regular target

    static Entry at(const fs::path& path) {
        std::error_code unreachable;  // a link to nothing, or in a loop
        Entry entry{fs::symlink_status(path).type(), "", ""};
        if (entry.type == fs::file_type::symlink) entry.linkTarget = fs::read_symlink(path);
        if (fs::is_regular_file(path, unreachable)) entry.contents = readText(path);
        return entry;
    }
    bool operator==(const Entry& other) const {
        return type == other.type && linkTarget == other.linkTarget && contents == other.contents;
    }
};

void makeSocket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

class SpecialFileTest : public StoreTest {
protected:
    fs::path elsewhere() const { return root_ / "elsewhere"; }

    // A regular file of another user, with settings in it.
    fs::path othersFile() {
        fs::create_directories(elsewhere());
        const fs::path file = elsewhere() / "theirs.json";
        writeText(file, R"({"settings":{"provider":"theirs"}})");
        if (geteuid() == 0) {
            EXPECT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
            return file;
        }
        return "/etc/passwd";
    }
};

TEST_F(SpecialFileTest, AnythingButARegularFileOfTheUsersOwnIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* said;  // part of the refusal
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, "is a FIFO"},
        {"folder", [](const fs::path& at) { writeText(at / "inside", "keep me"); }, "is a folder"},
        {"socket", [](const fs::path& at) { makeSocket(at); }, "is a socket"},
        {"link to another user's file", [this](const fs::path& at) { fs::create_symlink(othersFile(), at); },
         "symbolic link to another user's file"},
        {"link to a FIFO",
         [this](const fs::path& at) {
             fs::create_directories(elsewhere());
             ASSERT_EQ(mkfifo((elsewhere() / "fifo").c_str(), 0600), 0);
             fs::create_symlink(elsewhere() / "fifo", at);
         },
         "symbolic link to a FIFO"},
        {"link to a folder",
         [this](const fs::path& at) {
             fs::create_directories(elsewhere());
             fs::create_symlink(elsewhere(), at);
         },
         "symbolic link to a folder"},
        {"link to nothing", [this](const fs::path& at) { fs::create_symlink(elsewhere() / "missing.json", at); },
         "symbolic link to nothing usable"},
        {"link in a loop", [](const fs::path& at) { fs::create_symlink(at, at); }, "symbolic link to nothing usable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dataDir_);
        c.make(settingsFile());
        const Entry before = Entry::at(settingsFile());
        const Entry targetBefore = Entry::at(elsewhere() / "theirs.json");

        auto store = facility();
        ::testing::internal::CaptureStderr();
        auto loaded = call(*store, "load", {{"path", "settings.json"}});
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(loaded.ok());
        EXPECT_NE(loaded.error().find(c.said), std::string::npos) << loaded.error();
        EXPECT_NE(loaded.error().find("left untouched"), std::string::npos) << loaded.error();
        EXPECT_NE(log.find(c.said), std::string::npos) << log;

        // A save that reaches the file's name anyway (the page asked before it changed) is refused too.
        const Status saved = store::writeStoreFile(settingsFile().string(), {{"settings", {{"provider", "mine"}}}});
        ASSERT_FALSE(saved.ok());
        EXPECT_NE(saved.error().find(c.said), std::string::npos) << saved.error();

        EXPECT_TRUE(Entry::at(settingsFile()) == before);
        EXPECT_TRUE(Entry::at(elsewhere() / "theirs.json") == targetBefore);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dataDir_)) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"settings.json"});
        fs::remove_all(dataDir_);
        fs::remove_all(elsewhere());
    }
}

TEST_F(SpecialFileTest, LinkToTheUsersOwnFileIsReadAndWrittenThrough) {
    const fs::path dotfiles = root_ / "dotfiles";
    const fs::path target = dotfiles / "verbastra.json";
    writeText(target, R"({"settings":{"provider":"groq"}})");
    fs::create_directories(dataDir_);
    fs::create_symlink(fs::relative(target, dataDir_), settingsFile());
    writeText(dotfiles / ".verbastra.json.verbastra-tmp-Ab12Cd", "a save killed half-way");

    auto store = facility();
    const auto rid = load(*store);
    EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "settings"}}).value(),
              Json::array({{{"provider", "groq"}}, true}));
    ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "settings"}, {"value", {{"provider", "openai"}}}}).ok());
    auto saved = call(*store, "save", {{"rid", rid}});
    ASSERT_TRUE(saved.ok()) << saved.error();

    EXPECT_TRUE(fs::is_symlink(settingsFile()));
    EXPECT_EQ(fs::read_symlink(settingsFile()), fs::relative(target, dataDir_));
    EXPECT_EQ(Json::parse(readText(target)), Json({{"settings", {{"provider", "openai"}}}}));
    // Its own temporary files beside the target are swept; nothing else is left there.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(dotfiles)) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"verbastra.json"});
}

TEST_F(SpecialFileTest, UnreadableFileFailsTheLoadAndIsLeftAlone) {
    // Root reads every file: as root the test runs again in a process of nobody's.
    if (geteuid() == 0) {
        const FreshRun run = runInFreshProcess({}, kNobody);
        EXPECT_TRUE(run.passed) << run.output;
        return;
    }
    writeText(settingsFile(), R"({"settings":{"provider":"groq"}})");
    fs::permissions(settingsFile(), fs::perms::none);
    auto store = facility();
    auto loaded = call(*store, "load", {{"path", "settings.json"}});
    fs::permissions(settingsFile(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find("settings.json"), std::string::npos) << loaded.error();
    EXPECT_EQ(readText(settingsFile()), R"({"settings":{"provider":"groq"}})");
}

TEST_F(StoreTest, SettingsOfTheWrongTypeInEveryFieldAreKeptAsTheyAre) {
    // The store reads and writes back what it does not understand; only key slots are its own.
    const std::vector<Json> settings = {
        "a string",
        Json::array({1, 2}),
        {{"apiKeys", "sk-not-an-object"}, {"provider", {{"x", 1}}}, {"shortcut", 5}, {"soundEnabled", "yes"}},
        {{"apiKeys", Json::array({"sk-in-an-array"})}, {"apiKey", 42}},
        {{"apiKeys",
          {{"openai", 5},
           {"groq", {{"protected", 5}}},
           {"gemini", {{"protected", "secret-service"}, {"store", 7}}},
           {"builtin", Json::array()}}},
         {"model", nullptr},
         {"targetLang", false}},
    };
    for (const Json& value : settings) {
        SCOPED_TRACE(value.dump());
        const Json file = {{"settings", value}};
        writeText(settingsFile(), file.dump());
        {
            auto store = facility();
            const auto rid = load(*store);
            ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "other"}, {"value", 1}}).ok());
            ASSERT_TRUE(call(*store, "save", {{"rid", rid}}).ok());
        }
        Json expected = file;
        expected["other"] = 1;
        // The legacy single key is read, never written back, whatever its type.
        if (value.is_object()) expected["settings"].erase("apiKey");
        EXPECT_EQ(Json::parse(readText(settingsFile())), expected);
    }
}

}  // namespace
}  // namespace verbastra::testing_support
