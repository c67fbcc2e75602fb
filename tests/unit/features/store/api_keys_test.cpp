#include <algorithm>
#include <vector>

#include "features/store/key_vault.h"
#include "store_test_support.h"

namespace verbastra::testing_support {
namespace {

Json allSlots(Json overrides = Json::object()) {
    Json slots = {
        {"builtin", nullptr}, {"openai", nullptr}, {"openrouter", nullptr}, {"groq", nullptr}, {"gemini", nullptr}};
    slots.update(overrides);
    return slots;
}

Json getSettings(Facility& f, std::int64_t rid) {
    auto got = call(f, "get", {{"rid", rid}, {"key", "settings"}});
    EXPECT_TRUE(got.ok());
    return got.ok() ? got.value()[0] : Json();
}

Status putSettings(Facility& f, std::int64_t rid, const Json& settings) {
    auto set = call(f, "set", {{"rid", rid}, {"key", "settings"}, {"value", settings}});
    if (!set) return Error{set.error()};
    auto saved = call(f, "save", {{"rid", rid}});
    if (!saved) return Error{saved.error()};
    return ok();
}

TEST_F(StoreTest, KeysAreKeptInTheKeyringAndRestoredOnLoad) {
    const Json settings = {{"provider", "openai"},
                           {"model", "gpt-4o"},
                           {"apiKeys", allSlots({{"openai", "sk-open-1111"}, {"gemini", "AIza-2222"}, {"groq", ""}})}};
    {
        auto store = facility();
        const auto rid = load(*store);
        ASSERT_TRUE(putSettings(*store, rid, settings));
        // The page keeps seeing its plain values.
        EXPECT_EQ(getSettings(*store, rid), settings);
    }
    const std::string text = readText(settingsFile());
    EXPECT_EQ(text.find("sk-open-1111"), std::string::npos) << text;
    EXPECT_EQ(text.find("AIza-2222"), std::string::npos) << text;
    const Json onDisk = Json::parse(text)["settings"]["apiKeys"];
    EXPECT_TRUE(store::isKeyReference(onDisk["openai"])) << onDisk;
    EXPECT_TRUE(store::isKeyReference(onDisk["gemini"])) << onDisk;
    EXPECT_EQ(onDisk["groq"], "");
    EXPECT_EQ(onDisk["builtin"], nullptr);
    EXPECT_TRUE(keyring_->holds("openai", "sk-open-1111"));
    EXPECT_TRUE(keyring_->holds("gemini", "AIza-2222"));

    auto later = facility();
    EXPECT_EQ(getSettings(*later, load(*later)), settings);
}

TEST_F(StoreTest, KeyEmptiedByThePageLeavesTheKeyring) {
    auto store = facility();
    const auto rid = load(*store);
    ASSERT_TRUE(putSettings(*store, rid, {{"apiKeys", allSlots({{"groq", "gsk-3333"}})}}));
    ASSERT_TRUE(keyring_->holds("groq", "gsk-3333"));
    ASSERT_TRUE(putSettings(*store, rid, {{"apiKeys", allSlots()}}));
    EXPECT_FALSE(keyring_->holds("groq", "gsk-3333"));
    EXPECT_EQ(Json::parse(readText(settingsFile()))["settings"]["apiKeys"], allSlots());
}

struct OldFileCase {
    const char* name;
    Json settings;  // as an older version wrote it, keys in the clear
    const char* secret;
    const char* slot;  // where the key is after the migration
};

TEST_F(StoreTest, PlainKeysFromOlderFilesAreReadThenProtectedAtTheNextSave) {
    const std::vector<OldFileCase> cases = {
        {"plain slot",
         {{"provider", "openai"}, {"apiKeys", allSlots({{"openai", "sk-plain-4444"}})}},
         "sk-plain-4444",
         "openai"},
        {"legacy key with provider", {{"provider", "groq"}, {"apiKey", "gsk-legacy-5555"}}, "gsk-legacy-5555", "groq"},
        {"legacy key without provider", {{"apiKey", "sk-legacy-6666"}}, "sk-legacy-6666", "builtin"},
    };
    for (const OldFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(settingsFile(), Json({{"settings", c.settings}}).dump());
        {
            auto store = facility();
            const auto rid = load(*store);
            // Read as it is: the page does its own migration of the legacy member.
            EXPECT_EQ(getSettings(*store, rid), c.settings);
            // Any save (here one that leaves "settings" untouched) protects the key.
            ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "other"}, {"value", 1}}).ok());
            ASSERT_TRUE(call(*store, "save", {{"rid", rid}}).ok());
        }
        const std::string text = readText(settingsFile());
        EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
        const Json written = Json::parse(text)["settings"];
        EXPECT_FALSE(written.contains("apiKey")) << written;
        EXPECT_TRUE(store::isKeyReference(written["apiKeys"][c.slot])) << written;

        auto later = facility();
        EXPECT_EQ(getSettings(*later, load(*later))["apiKeys"][c.slot], c.secret);
    }
}

TEST_F(StoreTest, WithoutAKeyringKeysStayForTheSessionAndNothingIsWrittenInTheClear) {
    // A key protected in an earlier session, and a plain key from an older file.
    const Json earlier = {{"protected", "secret-service"}, {"store", "earlier-store"}};
    keyring_->items[{"earlier-store", "gemini"}] = "AIza-7777";
    writeText(settingsFile(),
              Json({{"settings", {{"apiKeys", allSlots({{"gemini", earlier}, {"openai", "sk-old-8888"}})}}}}).dump());
    keyring_->reachable = false;

    auto store = facility();
    ::testing::internal::CaptureStderr();
    const auto rid = load(*store);
    Json settings = getSettings(*store, rid);
    EXPECT_EQ(settings["apiKeys"]["gemini"], nullptr);  // cannot be read this session
    EXPECT_EQ(settings["apiKeys"]["openai"], "sk-old-8888");

    settings["apiKeys"]["groq"] = "gsk-new-9999";
    ASSERT_TRUE(putSettings(*store, rid, settings));
    ASSERT_TRUE(putSettings(*store, rid, settings));  // the auto-save runs again
    const std::string log = ::testing::internal::GetCapturedStderr();

    const std::string text = readText(settingsFile());
    for (const char* secret : {"gsk-new-9999", "AIza-7777"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    for (const char* secret : {"sk-old-8888", "gsk-new-9999", "AIza-7777"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
    }
    const Json onDisk = Json::parse(text)["settings"]["apiKeys"];
    EXPECT_EQ(onDisk["gemini"], earlier);        // kept, not dropped
    EXPECT_EQ(onDisk["groq"], nullptr);          // a new key is never written in the clear
    EXPECT_EQ(onDisk["openai"], "sk-old-8888");  // the file's plain key stays until it can be protected
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("keyring"), std::string::npos) << log;

    // The session still has its keys.
    EXPECT_EQ(getSettings(*store, rid)["apiKeys"]["groq"], "gsk-new-9999");

    // Once the keyring answers again, the next save protects the session's keys.
    keyring_->reachable = true;
    ASSERT_TRUE(putSettings(*store, rid, settings));
    const Json later = Json::parse(readText(settingsFile()))["settings"]["apiKeys"];
    EXPECT_TRUE(store::isKeyReference(later["groq"]));
    EXPECT_TRUE(store::isKeyReference(later["openai"]));
    EXPECT_EQ(later["gemini"], earlier);
    EXPECT_TRUE(keyring_->holds("groq", "gsk-new-9999"));
}

TEST_F(StoreTest, WithoutAKeyringAPlainKeyStaysInTheFileExactlyAsItWasAcrossRestarts) {
    struct Case {
        const char* name;
        Json settings;        // as an older version (or the user) wrote it
        Json pageApiKeys;     // what the page saves: the file's key, a replacement, or none
        Json expectedInFile;  // the settings the file holds afterwards
    };
    const Json plainSlot = {{"provider", "openai"}, {"apiKeys", allSlots({{"openai", "sk-plain-1212"}})}};
    const Json legacy = {{"provider", "groq"}, {"apiKey", "gsk-legacy-3434"}};
    const std::vector<Case> cases = {
        {"plain slot kept", plainSlot, allSlots({{"openai", "sk-plain-1212"}}), plainSlot},
        // The replacement is not written in the clear; the file keeps the key it had.
        {"plain slot replaced", plainSlot, allSlots({{"openai", "sk-new-5656"}}), plainSlot},
        {"plain slot emptied by the user", plainSlot, allSlots(), {{"provider", "openai"}, {"apiKeys", allSlots()}}},
        // The page moved the legacy key into its slot, as its restore does; the file keeps it
        // there, where the page reads it after a restart.
        {"legacy key",
         legacy,
         allSlots({{"groq", "gsk-legacy-3434"}}),
         {{"provider", "groq"}, {"apiKeys", allSlots({{"groq", "gsk-legacy-3434"}})}}},
    };
    keyring_->reachable = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(settingsFile(), Json({{"settings", c.settings}}).dump());
        for (int start = 0; start < 2; ++start) {  // and again after a restart
            auto store = facility();
            ::testing::internal::CaptureStderr();
            const auto rid = load(*store);
            Json page = c.settings;
            page.erase("apiKey");
            page["apiKeys"] = c.pageApiKeys;
            ASSERT_TRUE(putSettings(*store, rid, page));
            ASSERT_TRUE(putSettings(*store, rid, page));  // the auto-save runs again: one warning
            const std::string log = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(Json::parse(readText(settingsFile()))["settings"], c.expectedInFile) << "start " << start;
            EXPECT_EQ(log.find("sk-new-5656"), std::string::npos) << log;
            EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 1) << log;
        }
    }

    // Once the keyring answers, the next save protects the key and the plain text leaves the file.
    keyring_->reachable = true;
    writeText(settingsFile(), Json({{"settings", plainSlot}}).dump());
    auto store = facility();
    ASSERT_TRUE(putSettings(*store, load(*store), plainSlot));
    const std::string text = readText(settingsFile());
    EXPECT_EQ(text.find("sk-plain-1212"), std::string::npos) << text;
    EXPECT_TRUE(keyring_->holds("openai", "sk-plain-1212"));
}

// The page learns which keys no keyring took, so it can say where the key is entered that it
// lasts only until the program quits; the reply names slots, never keys.
TEST_F(StoreTest, SaveNamesTheSlotsWhoseKeysAreKeptForThisSessionOnly) {
    const Json earlier = {{"protected", "secret-service"}, {"store", "earlier-store"}};
    keyring_->items[{"earlier-store", "gemini"}] = "AIza-1357";
    writeText(settingsFile(),
              Json({{"settings", {{"apiKeys", allSlots({{"gemini", earlier}, {"openai", "sk-old-2468"}})}}}}).dump());
    auto store = facility();
    const auto rid = load(*store);  // the keyring still answers: gemini is read
    keyring_->reachable = false;
    const auto saveWith = [&](const Json& apiKeys) {
        EXPECT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "settings"}, {"value", {{"apiKeys", apiKeys}}}}));
        ::testing::internal::CaptureStderr();
        auto saved = call(*store, "save", {{"rid", rid}});
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(saved.ok());
        return saved.ok() ? saved.value() : Json();
    };

    // New keys (groq), and a changed key in place of a protected one (gemini), live in the page
    // only; the file's plain key (openai), an unchanged protected key and an empty slot are kept.
    const Json reply =
        saveWith(allSlots({{"gemini", "AIza-new-9753"}, {"openai", "sk-old-2468"}, {"groq", "gsk-8642"}}));
    EXPECT_EQ(reply, Json({{"sessionOnly", {"gemini", "groq"}}}));
    for (const char* secret : {"AIza", "sk-old", "gsk-"}) EXPECT_EQ(reply.dump().find(secret), std::string::npos);

    EXPECT_EQ(saveWith(allSlots({{"gemini", "AIza-1357"}, {"openai", "sk-old-2468"}})),
              Json({{"sessionOnly", Json::array()}}));

    keyring_->reachable = true;
    EXPECT_EQ(saveWith(allSlots({{"groq", "gsk-8642"}})), Json({{"sessionOnly", Json::array()}}));
}

// A newer settings file (or another build) may hold keys for providers this build does not know;
// the page sends back only the slots it knows. Those keys must survive every save and restart.
TEST_F(StoreTest, SlotsThePageDoesNotKnowKeepTheirKeysAndKeyringItems) {
    struct Case {
        const char* name;
        Json slotInFile;  // what the file holds in the unknown slot "mistral"
        bool keyringUp;
        bool protectedAfter;  // whether the file then holds a reference (else exactly slotInFile)
    };
    const Json reference = {{"protected", "secret-service"}, {"store", "newer-store"}};
    const std::vector<Case> cases = {
        {"reference, keyring up", reference, true, true},
        {"reference, no keyring", reference, false, true},
        {"plain key, keyring up", "mk-plain-4545", true, true},
        {"plain key, no keyring", "mk-plain-4545", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyring_->items.clear();
        keyring_->items[{"newer-store", "mistral"}] = "mk-plain-4545";
        keyring_->reachable = c.keyringUp;
        Json inFile = allSlots({{"mistral", c.slotInFile}});
        writeText(settingsFile(), Json({{"settings", {{"provider", "openai"}, {"apiKeys", inFile}}}}).dump());
        for (int start = 0; start < 2; ++start) {  // and again after a restart
            auto store = facility();
            ::testing::internal::CaptureStderr();
            const auto rid = load(*store);
            // The page saves only the slots it knows, twice (the auto-save runs again).
            const Json page = {{"provider", "openai"}, {"apiKeys", allSlots({{"openai", "sk-known-6767"}})}};
            ASSERT_TRUE(putSettings(*store, rid, page));
            ASSERT_TRUE(putSettings(*store, rid, page));
            ::testing::internal::GetCapturedStderr();

            const Json kept = Json::parse(readText(settingsFile()))["settings"]["apiKeys"]["mistral"];
            if (c.protectedAfter) {
                EXPECT_TRUE(store::isKeyReference(kept)) << kept << " start " << start;
            } else {
                EXPECT_EQ(kept, c.slotInFile) << "start " << start;
            }
            EXPECT_TRUE(keyring_->holds("mistral", "mk-plain-4545")) << "start " << start;
        }
        if (c.keyringUp) {
            auto later = facility();
            EXPECT_EQ(getSettings(*later, load(*later))["apiKeys"]["mistral"], "mk-plain-4545");
        }
    }
}

TEST_F(StoreTest, ReferenceWhoseKeyringItemIsGoneReadsAsNoKey) {
    writeText(settingsFile(),
              Json({{"settings",
                     {{"apiKeys", allSlots({{"openai", {{"protected", "secret-service"}, {"store", "gone"}}}})}}}})
                  .dump());
    auto store = facility();
    EXPECT_EQ(getSettings(*store, load(*store))["apiKeys"], allSlots());
}

}  // namespace
}  // namespace verbastra::testing_support
