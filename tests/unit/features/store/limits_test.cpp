// What a page or a damaged file can make the store hold: nesting depth and sizes.
#include <regex>
#include <vector>

#include "common/outside_json.h"
#include "features/store/store_file.h"
#include "store_test_support.h"

namespace verbastra::testing_support {
namespace {

namespace fs = std::filesystem;

// Gives `depth` opening brackets followed by as many closing ones: 2 gives [[]], whose innermost
// array is empty. Zero gives an empty text, which is not JSON.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The file's only entry, "settings": {"deep": <arrays>}, is `arrays` + 2 levels deep.
std::string deepSettingsFile(std::size_t arrays) { return R"({"settings":{"deep":)" + nestedArrays(arrays) + "}}"; }

// Takes the path out of the store's log message. The pattern ends at the next whitespace, so it
// relies on a path without spaces. An empty result means the message was not there, which callers
// must check before they open the path.
std::string keptAsidePath(const std::string& log) {
    std::smatch where;
    if (!std::regex_search(log, where, std::regex("kept it as (\\S*settings\\.json\\.corrupt-\\S+)"))) return "";
    return where[1].str();
}

TEST_F(StoreTest, FilesNestedTooDeepAreKeptAsideLikeUnparsableOnes) {
    struct Case {
        std::size_t arrays;
        bool loaded;
    };
    // 62 arrays: 64 levels in all, the most a file may have.
    const Case cases[] = {{62, true}, {63, false}, {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrays);
        const std::string text = deepSettingsFile(c.arrays);
        writeText(settingsFile(), text);
        // A new facility for each case: one that had already opened settings.json would hand back
        // the store it holds instead of reading this case's text.
        auto store = facility();
        std::string log;
        const auto rid = loadCapturingLog(*store, log);
        const Json got = call(*store, "get", {{"rid", rid}, {"key", "settings"}}).value();
        if (c.loaded) {
            EXPECT_EQ(got, Json::array({Json::parse(text)["settings"], true}));
            // The text is compact and a small file is saved indented, so equal bytes show that
            // loading did not rewrite it.
            EXPECT_EQ(readText(settingsFile()), text);
            EXPECT_EQ(log, "");
            continue;
        }
        // The reply is [value, present]: false tells a missing key from a stored null, which would
        // give [null, true].
        EXPECT_EQ(got, Json::array({nullptr, false}));
        EXPECT_NE(log.find("nested deeper than 64 levels"), std::string::npos) << log;
        const std::string aside = keptAsidePath(log);
        ASSERT_FALSE(aside.empty()) << log;
        EXPECT_EQ(readText(aside), text);
        // Saving starts a fresh file, within the limit.
        ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}}).ok());
        ASSERT_TRUE(call(*store, "save", {{"rid", rid}}).ok());
        EXPECT_EQ(Json::parse(readText(settingsFile())), Json({{"k", 1}}));
        // The next case overwrites settings.json anyway, but this copy has a name of its own and
        // would stay beside it.
        fs::remove(aside);
    }
}

TEST_F(StoreTest, FileLargerThanTheLimitIsKeptAsideUnread) {
    // Valid JSON of 50 MB: one value would make every later read of it heavy for the page.
    const std::string text = R"({"settings":{"big":")" + std::string(50 * store::kMegabyte, 'x') + "\"}}";
    writeText(settingsFile(), text);
    auto store = facility();
    std::string log;
    const auto rid = loadCapturingLog(*store, log);
    EXPECT_EQ(call(*store, "length", {{"rid", rid}}).value(), Json(0));
    EXPECT_NE(log.find("larger than 8 MB"), std::string::npos) << log;
    const std::string aside = keptAsidePath(log);
    ASSERT_FALSE(aside.empty()) << log;
    // Comparing sizes is enough to show nothing was cut off, without reading 50 MB back.
    EXPECT_EQ(fs::file_size(aside), text.size());
    // The file was moved, not copied: no save has run yet, so nothing may stand at its old name.
    EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(StoreTest, StoreTakesValuesAndFilesOnlyUpToTheirLimits) {
    auto store = facility();
    const auto rid = load(*store);
    // Hands the result back unjudged, since some of the sets below have to fail.
    auto set = [&](const std::string& key, const Json& value) {
        return call(*store, "set", {{"rid", rid}, {"key", key}, {"value", value}});
    };
    // Measured as compact JSON: the text's quotes and the key count too.
    const std::string nearlyOneMegabyte(store::kMaxStoreValueBytes - 16, 'v');
    struct Case {
        const char* name;
        std::string key;
        Json value;
        const char* error;  // nullptr: taken
    };
    // The order matters: "a" is stored first so that the last case replaces it. A text of
    // kMaxStoreValueBytes characters is already two bytes over once quoted, while the nearly full
    // one comes to the limit minus 14, which leaves room for its key.
    const Case cases[] = {
        {"just under a megabyte", "a", nearlyOneMegabyte, nullptr},
        {"over a megabyte", "b", std::string(store::kMaxStoreValueBytes, 'v'), "value too large"},
        {"fifty megabytes", "b", std::string(50 * store::kMegabyte, 'v'), "value too large"},
        {"a key over a megabyte", std::string(store::kMaxStoreValueBytes, 'k'), 1, "value too large"},
        {"replacing a large value", "a", nearlyOneMegabyte + "w", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = set(c.key, c.value);
        if (!c.error) {
            // error() is evaluated only if the expectation fails, so it is not asked of a
            // successful result.
            EXPECT_TRUE(result.ok()) << result.error();
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
        EXPECT_NE(result.error().find("1 MB"), std::string::npos) << result.error();
    }
    // Refused sets must leave nothing behind, neither "b" nor the huge key.
    EXPECT_EQ(call(*store, "keys", {{"rid", rid}}).value(), Json::array({"a"}));

    // Eight values of nearly a megabyte fill the file's share; the next one is refused.
    for (int i = 1; i < 8; ++i) ASSERT_TRUE(set("more" + std::to_string(i), nearlyOneMegabyte).ok()) << i;
    // "a" from the cases above and more1 to more7 make eight entries, so this one would bring the
    // total to nearly 9 MB.
    auto full = set("ninth", nearlyOneMegabyte);
    ASSERT_FALSE(full.ok());
    EXPECT_NE(full.error().find("store too large"), std::string::npos) << full.error();
    EXPECT_NE(full.error().find("8 MB"), std::string::npos) << full.error();
    EXPECT_EQ(call(*store, "length", {{"rid", rid}}).value(), Json(8));
    ASSERT_TRUE(call(*store, "save", {{"rid", rid}}).ok());
    // The limit was checked while setting; the file as written, with its formatting, must keep to
    // it too.
    EXPECT_LE(fs::file_size(settingsFile()), store::kMaxStoreFileBytes);
}

TEST_F(StoreTest, SavedFileIsIndentedOnlyWhileThatKeepsItWithinTheLimit) {
    // Within the limits as compact text (800 KB), but every leaf on its own indented line
    // would make it about 50 MB.
    Json deep = Json::array();
    // Each element takes two bytes as compact text, "0,". Indented by two spaces a level it would
    // sit 62 levels deep: 124 spaces, the digit, a comma and a line break, 127 bytes times 400000.
    for (int i = 0; i < 400000; ++i) deep.push_back(0);
    // Each pass wraps the value in a one-element array, ending at 61 levels. The file's own object
    // makes it 62, so the depth limit of 64 plays no part here.
    for (int level = 0; level < 60; ++level) deep = Json::array({std::move(deep)});
    auto store = facility();
    const auto rid = load(*store);
    ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "settings"}, {"value", {{"theme", "dark"}}}}).ok());
    ASSERT_TRUE(call(*store, "save", {{"rid", rid}}).ok());
    // A small file comes out indented by two spaces a level; this is the normal form that the
    // large value below has to switch off.
    EXPECT_NE(readText(settingsFile()).find("\n  \"settings\": {\n    \"theme\": \"dark\"\n  }"), std::string::npos)
        << readText(settingsFile());

    ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "deep"}, {"value", deep}}).ok());
    ASSERT_TRUE(call(*store, "save", {{"rid", rid}}).ok());
    EXPECT_LE(fs::file_size(settingsFile()), store::kMaxStoreFileBytes);
    const Json written = Json::parse(readText(settingsFile()));
    // Only the whitespace may give way to the limit: both the new value and the one saved before
    // must come back whole.
    EXPECT_EQ(written["deep"], deep);
    EXPECT_EQ(written["settings"], Json({{"theme", "dark"}}));
}

TEST(OutsideJsonTest, DepthAndValidityAreCheckedAndSizesCounted) {
    EXPECT_EQ(parseOutsideJson(nestedArrays(64)).value(), Json::parse(nestedArrays(64)));
    EXPECT_EQ(parseOutsideJson(nestedArrays(65)).error(), "nested deeper than 64 levels");
    // Objects count as levels like arrays do: one object around 64 arrays makes 65.
    EXPECT_EQ(parseOutsideJson(R"({"a":)" + nestedArrays(64) + "}").error(), "nested deeper than 64 levels");
    // In turn: no text at all, an unclosed object, a trailing comma, two documents in one text,
    // and a raw control character inside a string.
    for (const char* bad : {"", "{", "[1,]", "{} {}", "\"\x01\""}) {
        EXPECT_EQ(parseOutsideJson(bad).error(), "not valid JSON") << bad;
    }
    // The counted size must match the real text where characters and bytes differ: a line break is
    // escaped as two characters, and the second value ends in a lone lead byte that is not valid
    // UTF-8.
    for (const Json& value : {Json::parse(R"({"a":[1,2.5,"x\n\u00e9"],"b":null,"c":{}})"), Json("caf\xC3"), Json(-7)}) {
        EXPECT_EQ(compactJsonSize(value), toJsonText(value).size()) << toJsonText(value);
    }
}

}  // namespace
}  // namespace verbastra::testing_support
