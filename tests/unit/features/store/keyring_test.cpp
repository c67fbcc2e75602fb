// Against the real Secret Service. Run through tests/e2e/keyring/with-keyring.sh, which starts a
// throwaway unlocked gnome-keyring in a private D-Bus session and sets VERBASTRA_TEST_KEYRING=1.

#include <glib.h>

#include "features/store/key_vault.h"
#include "store_test_support.h"

namespace verbastra::testing_support {
namespace {

bool keyringUp() {
    const char* flag = std::getenv("VERBASTRA_TEST_KEYRING");
    // The pointer is tested first, since building a string from the null that an unset variable
    // gives is undefined. Values other than exactly "1" count as no keyring.
    return flag && std::string(flag) == "1";
}

// A new id on each call keeps a test's items apart from whatever else the keyring holds. GLib
// hands over ownership of the text, so the pointer frees it with `g_free` once it has been copied
// into the result.
std::string uniqueId() {
    std::unique_ptr<gchar, decltype(&g_free)> id(g_uuid_string_random(), &g_free);
    return std::string("test-") + id.get();
}

class KeyringTest : public StoreTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so the base set-up does not run, and GoogleTest
        // then leaves out the test body too.
        if (!keyringUp()) GTEST_SKIP() << "needs a keyring: run under tests/e2e/keyring/with-keyring.sh";
        StoreTest::SetUp();
    }
    // Each call builds a new facility over the same directory, so a second one stands for a
    // restart: what it returns has to come from the file and the keyring.
    std::unique_ptr<Facility> systemFacility() { return makeStoreFacility(dataDir_.string(), makeSystemSecretStore()); }
};

TEST_F(KeyringTest, SecretStoreRoundTrip) {
    auto secrets = makeSystemSecretStore();
    const SecretKey key{uniqueId(), "openai"};
    // Same store but another slot, to show that removing one key matches on both parts and spares
    // the other.
    const SecretKey neighbour{key.store, "groq"};

    auto missing = secrets->lookup(key);
    // A key that was never stored is a successful lookup with an empty optional; an error would
    // mean the lookup itself failed.
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing.value().has_value());

    ASSERT_TRUE(secrets->store(key, "sk-first"));
    ASSERT_TRUE(secrets->store(key, "sk-second"));  // replaces, not a second item
    ASSERT_TRUE(secrets->store(neighbour, "gsk-other"));
    EXPECT_EQ(secrets->lookup(key).value(), std::optional<std::string>("sk-second"));

    ASSERT_TRUE(secrets->remove(key));
    EXPECT_FALSE(secrets->lookup(key).value().has_value());
    EXPECT_EQ(secrets->lookup(neighbour).value(), std::optional<std::string>("gsk-other"));
    EXPECT_TRUE(secrets->remove(key));  // removing what is gone is no error
    // Takes out the last item, so the test leaves nothing of its own in the keyring.
    ASSERT_TRUE(secrets->remove(neighbour));
}

TEST_F(KeyringTest, SavedKeysLiveOnlyInTheKeyringAndComeBackOnLoad) {
    const Json apiKeys = {{"builtin", nullptr},
                          {"openai", "sk-real-1234"},
                          {"openrouter", nullptr},
                          {"groq", nullptr},
                          {"gemini", "AIza-real-5678"}};
    const Json settings = {{"provider", "gemini"}, {"apiKeys", apiKeys}};
    {
        // The inner scope destroys this facility before the file is read and a later one loads it.
        auto store = systemFacility();
        const auto rid = load(*store);
        ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "settings"}, {"value", settings}}).ok());
        auto saved = call(*store, "save", {{"rid", rid}});
        ASSERT_TRUE(saved.ok()) << saved.error();
    }
    const std::string text = readText(settingsFile());
    EXPECT_EQ(text.find("sk-real-1234"), std::string::npos) << text;
    EXPECT_EQ(text.find("AIza-real-5678"), std::string::npos) << text;
    EXPECT_TRUE(store::isKeyReference(Json::parse(text)["settings"]["apiKeys"]["openai"]));

    auto later = systemFacility();
    const auto rid = load(*later);
    // The reply is an array with the value first. Comparing the whole value shows that the null
    // slots and the provider come back unchanged along with the two keys.
    EXPECT_EQ(call(*later, "get", {{"rid", rid}, {"key", "settings"}}).value(), Json::array({settings, true}));

    // Emptying the slots takes the items out of the keyring again.
    Json cleared = settings;
    cleared["apiKeys"]["openai"] = nullptr;
    cleared["apiKeys"]["gemini"] = nullptr;
    ASSERT_TRUE(call(*later, "set", {{"rid", rid}, {"key", "settings"}, {"value", cleared}}).ok());
    ASSERT_TRUE(call(*later, "save", {{"rid", rid}}).ok());
    auto third = systemFacility();
    // Loaded afresh, both emptied slots must read as null while the provider stays "gemini".
    EXPECT_EQ(call(*third, "get", {{"rid", load(*third)}, {"key", "settings"}}).value(), Json::array({cleared, true}));
}

// The single `apiKey` member moves to the slot named by the provider, here `apiKeys.groq`. No
// value is set between load and save, so saving alone has to bring about the move.
TEST_F(KeyringTest, LegacyPlainKeyIsProtectedAtTheNextSave) {
    writeText(settingsFile(), R"({"settings": {"provider": "groq", "apiKey": "gsk-legacy-real-42"}})");
    {
        auto store = systemFacility();
        const auto rid = load(*store);
        ASSERT_TRUE(call(*store, "save", {{"rid", rid}}).ok());
    }
    const std::string text = readText(settingsFile());
    EXPECT_EQ(text.find("gsk-legacy-real-42"), std::string::npos) << text;
    // The closing quote is part of the search: `"apiKeys"` has an s before its quote and does not
    // match, so only the old member would be found.
    EXPECT_EQ(text.find("apiKey\""), std::string::npos) << text;

    auto later = systemFacility();
    const Json restored = call(*later, "get", {{"rid", load(*later)}, {"key", "settings"}}).value();
    EXPECT_EQ(restored[0]["apiKeys"]["groq"], "gsk-legacy-real-42");
}

// The real client with no session bus at all: every call fails quickly, and the facility keeps
// the key for the session without writing it. A process keeps the bus (and keyring) it once
// reached, so the test runs in a fresh process whose session bus address leads nowhere.
TEST_F(StoreTest, NoReachableKeyringWritesNoKeyInTheClear) {
    // The test runs twice over: the first process only starts the second one and reports its
    // outcome, and the second skips this branch and does the real work below.
    if (!inFreshProcess()) {
        const FreshRun run =
            runInFreshProcess({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()},
                               {"DISPLAY", std::nullopt},  // no X11 autolaunch of a bus either
                               {"VERBASTRA_TEST_KEYRING", std::nullopt}});
        EXPECT_TRUE(run.passed) << run.output;
        return;
    }
    const Json settings = {{"apiKeys", {{"openai", "sk-nowhere-31337"}}}};
    auto store = makeStoreFacility(dataDir_.string(), makeSystemSecretStore());
    const auto rid = load(*store);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "settings"}, {"value", settings}}).ok());
    auto saved = call(*store, "save", {{"rid", rid}});
    // The capture ends before the result is checked, so it holds whatever the set and the save
    // wrote.
    const std::string log = ::testing::internal::GetCapturedStderr();

    // An unreachable keyring does not make the save fail; it shows in the log instead, which must
    // name the problem but not the key.
    ASSERT_TRUE(saved.ok()) << saved.error();
    const std::string text = readText(settingsFile());
    EXPECT_EQ(text.find("sk-nowhere-31337"), std::string::npos) << text;
    // The slot reads as null, so the file holds neither the key nor a reference to one.
    EXPECT_EQ(Json::parse(text)["settings"]["apiKeys"]["openai"], nullptr);
    EXPECT_NE(log.find("keyring cannot be reached"), std::string::npos) << log;
    EXPECT_EQ(log.find("sk-nowhere-31337"), std::string::npos) << log;
    // Asked of the same facility on purpose: a new one would have only the file to go by, where
    // this slot is null.
    EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "settings"}}).value(), Json::array({settings, true}));
}

}  // namespace
}  // namespace verbastra::testing_support
