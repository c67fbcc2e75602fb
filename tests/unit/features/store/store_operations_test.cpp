/*
 * Drives the store through its named operations, as a page would, and checks the replies, the
 * files left on disk and the refusals. A test usually builds a facility over the fixture's
 * temporary folder, loads a file name to get a rid, and passes that rid with each later operation.
 * Two states are compared throughout: the entries in memory, which set changes at once, and the
 * file, which receives them on save. The data folder test stands apart: it uses no fixture,
 * changes the process environment and puts it back itself.
 */
#include <algorithm>
#include <regex>
#include <vector>

#include "features/store/store_file.h"
#include "store_test_support.h"

namespace verbastra::testing_support {
namespace {

namespace fs = std::filesystem;

// One operation and the reply it must give. Steps run in order on a single store, so an
// expectation depends on the steps before it.
struct Step {
    std::string op;
    Json args;  // the rid is added
    // Null for operations that succeed with nothing to report, such as set and clear.
    Json expected;
};

TEST_F(StoreTest, OperationsBehaveAsAKeyValueStore) {
    auto store = facility();
    const auto rid = load(*store);
    // Becomes {"x": [1, 2]}: a pair that starts with a string makes an object, while the inner
    // list of numbers makes an array.
    const Json nested = {{"x", {1, 2}}};
    const std::vector<Step> steps = {
        {"length", Json::object(), 0},
        {"set", {{"key", "a"}, {"value", 1}}, nullptr},
        {"set", {{"key", "b"}, {"value", nested}}, nullptr},
        {"get", {{"key", "a"}}, Json::array({1, true})},
        {"get", {{"key", "b"}}, Json::array({nested, true})},
        {"get", {{"key", "missing"}}, Json::array({nullptr, false})},
        {"has", {{"key", "b"}}, true},
        {"has", {{"key", "missing"}}, false},
        {"length", Json::object(), 2},
        {"keys", Json::object(), Json::array({"a", "b"})},
        {"values", Json::object(), Json::array({1, nested})},
        {"entries", Json::object(), Json::array({Json::array({"a", 1}), Json::array({"b", nested})})},
        // A stored null is present, unlike a missing key.
        {"set", {{"key", "a"}, {"value", nullptr}}, nullptr},
        {"get", {{"key", "a"}}, Json::array({nullptr, true})},
        {"delete", {{"key", "a"}}, true},
        {"delete", {{"key", "a"}}, false},
        {"has", {{"key", "a"}}, false},
        {"clear", Json::object(), nullptr},
        {"length", Json::object(), 0},
        {"set", {{"key", "c"}, {"value", "text"}}, nullptr},
        {"reset", Json::object(), nullptr},
        {"keys", Json::object(), Json::array()},
    };
    for (const Step& step : steps) {
        // A copy, as the steps are const; failure messages below print the arguments without the
        // rid.
        Json args = step.args;
        args["rid"] = rid;
        auto result = call(*store, step.op, args);
        // Stops at the first failure, because value() needs a successful result and later steps
        // build on this one.
        ASSERT_TRUE(result.ok()) << step.op << " " << step.args << ": " << result.error();
        EXPECT_EQ(result.value(), step.expected) << step.op << " " << step.args;
    }
}

TEST_F(StoreTest, BadRequestsAreRejectedWithAReason) {
    auto store = facility();
    const auto rid = load(*store);
    // Each request has one thing wrong, with a real rid wherever the rid is not the point, so a
    // refusal can't come from something else.
    const std::vector<std::pair<std::string, Json>> cases = {
        {"get", {{"rid", 999}, {"key", "a"}}},  // no such store
        {"get", {{"key", "a"}}},                // no rid
        {"get", {{"rid", rid}}},                // no key
        {"get", {{"rid", rid}, {"key", 5}}},    // key of the wrong type
        {"set", {{"rid", rid}, {"key", "a"}}},  // no value
        {"save", {{"rid", "1"}}},               // rid of the wrong type
        {"frobnicate", {{"rid", rid}}},         // unknown operation
        {"load", Json::object()},               // no path
    };
    for (const auto& [op, args] : cases) {
        auto result = call(*store, op, args);
        ASSERT_FALSE(result.ok()) << op << " " << args;
        EXPECT_FALSE(result.error().empty());
    }
}

TEST_F(StoreTest, OnlyPlainFileNamesAreAccepted) {
    auto store = facility();
    // From the data folder, "../settings.json" would lead to root_/data/settings.json, the path
    // checked at the end. The last name is given its length, since a plain literal would stop at
    // the zero byte and become the acceptable "a".
    for (const std::string& name : std::vector<std::string>{"../settings.json", "a/b.json", "/etc/passwd", "..", ".",
                                                            "", "a\\b.json", std::string("a\0b", 3)}) {
        EXPECT_FALSE(call(*store, "load", {{"path", name}}).ok()) << name;
        // For a good name that is not open, get_store succeeds with null, so a bad name has to be
        // told apart by an error.
        EXPECT_FALSE(call(*store, "get_store", {{"path", name}}).ok()) << name;
    }
    // The file does not exist, yet loading it succeeds: the names above are refused for their
    // form, not for being missing.
    EXPECT_TRUE(call(*store, "load", {{"path", "other.json"}}).ok());
    // Nothing was created outside the data folder.
    EXPECT_FALSE(fs::exists(root_ / "data" / "settings.json"));
}

TEST_F(StoreTest, PagesOpeningTheSameFileShareOneStore) {
    auto store = facility();
    // Asking for a store does not open it: null until the first load.
    EXPECT_EQ(call(*store, "get_store", {{"path", "settings.json"}}).value(), Json(nullptr));
    const auto first = load(*store);
    const auto second = load(*store);
    EXPECT_EQ(first, second);
    EXPECT_EQ(call(*store, "get_store", {{"path", "settings.json"}}).value(), Json(first));
    EXPECT_NE(load(*store, "other.json"), first);

    ASSERT_TRUE(call(*store, "set", {{"rid", first}, {"key", "k"}, {"value", 7}}).ok());
    // Seen through the second rid without a save, so the two share entries in memory, not just a
    // file.
    EXPECT_EQ(call(*store, "get", {{"rid", second}, {"key", "k"}}).value(), Json::array({7, true}));
}

TEST_F(StoreTest, SaveWritesTheDefaultFolderAndReloadReadsItBack) {
    // The program's own entry point: data folder from XDG_DATA_HOME, created on first save.
    auto store = makeStoreFacility();
    // This facility was given no folder. It ends up in dataDir_ only because SetUp pointed
    // XDG_DATA_HOME at root_/data.
    const auto rid = load(*store);
    EXPECT_FALSE(fs::exists(dataDir_));
    const Json settings = {{"provider", "groq"}, {"soundEnabled", false}};
    ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "settings"}, {"value", settings}}).ok());
    ASSERT_TRUE(call(*store, "save", {{"rid", rid}}).ok());

    ASSERT_TRUE(fs::exists(settingsFile()));
    EXPECT_EQ(Json::parse(readText(settingsFile())), Json({{"settings", settings}}));
    // perms::all covers the nine read, write and execute bits, so the mask leaves out setuid,
    // setgid and sticky; what remains must be exactly 0600.
    EXPECT_EQ(fs::status(settingsFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // reload replaces unsaved changes with what is on disk.
    ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "settings"}, {"value", 1}}).ok());
    // The unsaved 1 would still be there if reload kept what is in memory.
    ASSERT_TRUE(call(*store, "reload", {{"rid", rid}}).ok());
    EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "settings"}}).value(), Json::array({settings, true}));

    // A fresh process sees the saved contents.
    auto later = facility();
    // A second facility has no entries of its own yet, so the value can only come from the file.
    const auto again = load(*later);
    EXPECT_EQ(call(*later, "get", {{"rid", again}, {"key", "settings"}}).value(), Json::array({settings, true}));
}

TEST(StoreDataDir, FollowsXdgDataHomeAndFallsBackToHome) {
    // Copied into strings at once, because the setenv calls below may invalidate the pointers
    // getenv returned.
    const std::string savedXdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(store::defaultDataDir(), "/x/data/com.verbastra.app");
    // The XDG rules accept absolute paths only, so a relative one counts as not set and HOME
    // decides.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(store::defaultDataDir(), "/home/someone/.local/share/com.verbastra.app");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(store::defaultDataDir(), "/home/someone/.local/share/com.verbastra.app");
    // The checks above use EXPECT, which goes on after a failure, so the environment is restored
    // in that case too.
    setenv("HOME", savedHome.c_str(), 1);
    if (!savedXdg.empty()) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

TEST_F(StoreTest, SaveFailureIsReportedNotSwallowed) {
    auto store = facility();
    const auto rid = load(*store);
    // The data folder's place is taken by a plain file: nothing can be written.
    writeText(dataDir_, "not a folder");
    // Succeeds although the folder is unusable, as set changes memory only; the trouble has to
    // surface at save.
    ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}}).ok());
    auto saved = call(*store, "save", {{"rid", rid}});
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("com.verbastra.app"), std::string::npos) << saved.error();
}

TEST_F(StoreTest, UnparsableFileIsKeptAsideBeforeAnythingIsWritten) {
    // An object cut off half-way, valid JSON that is not an object, and an empty file: none can
    // serve as a store's contents.
    const std::vector<std::string> damaged = {"{\"settings\": {\"provider\": ", "[1, 2, 3]", ""};
    std::vector<std::string> asideNames;
    for (const std::string& text : damaged) {
        writeText(settingsFile(), text);
        auto store = facility();
        std::string log;
        const auto rid = loadCapturingLog(*store, log);

        // The store starts empty and the damaged file is not where the next save will go.
        EXPECT_EQ(call(*store, "length", {{"rid", rid}}).value(), Json(0));
        EXPECT_FALSE(fs::exists(settingsFile()));

        // One line says where the old file went; it is there with its contents.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        std::smatch where;
        // The name ends in eight digits, a T and six digits, with an optional -N after them. Group
        // 1 is the whole path from its leading slash, used below to open the file.
        ASSERT_TRUE(std::regex_search(log, where, std::regex("(/\\S*settings\\.json\\.corrupt-\\d{8}T\\d{6}(-\\d+)?)")))
            << log;
        EXPECT_EQ(readText(where[1].str()), text);
        asideNames.push_back(where[1].str());

        ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}}).ok());
        ASSERT_TRUE(call(*store, "save", {{"rid", rid}}).ok());
        EXPECT_EQ(Json::parse(readText(settingsFile())), Json({{"k", 1}}));
    }
    // Files damaged within the same second are each kept under their own name.
    std::sort(asideNames.begin(), asideNames.end());
    // unique only finds equal neighbours, hence the sort; it returns the end when no name occurs
    // twice.
    EXPECT_EQ(std::unique(asideNames.begin(), asideNames.end()), asideNames.end());
    // Looked for again after all rounds, as a later load or save could have removed or replaced an
    // earlier copy.
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_TRUE(fs::exists(asideNames[i]));
    }
}

TEST_F(StoreTest, UnreadableFileFailsTheLoadAndIsLeftAlone) {
    fs::create_directories(settingsFile());  // a folder where the file should be
    writeText(settingsFile() / "inside", "keep me");
    auto store = facility();
    // Calls the operation directly, because the fixture's load() would record the expected failure
    // as a test failure.
    auto rid = call(*store, "load", {{"path", "settings.json"}});
    ASSERT_FALSE(rid.ok());
    EXPECT_NE(rid.error().find("settings.json"), std::string::npos) << rid.error();
    EXPECT_EQ(readText(settingsFile() / "inside"), "keep me");
}

}  // namespace
}  // namespace verbastra::testing_support
