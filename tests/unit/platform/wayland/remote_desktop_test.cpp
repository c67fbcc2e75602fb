// Keystrokes and the clipboard through a RemoteDesktop and Clipboard portal stand-in
// (remote_desktop_stand_in.py in python-dbusmock) on a private bus, with a keyring of the test's
// own. Runs as unit_remote_desktop (or ctest -R RemoteDesktop).

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "platform/wayland/remote_desktop_session.h"
#include "support/main_loop.h"
#include "support/private_bus.h"

namespace verbastra {
namespace {

using testing::PrivateBus;
using testing::pumpUntil;
using testing::VariantPtr;

// A keyring of the test's own; it also counts what was asked of it.
class FakeKeyring final : public SecretStore {
public:
    // Storing under a key that is already there replaces the secret, which is how a new token
    // takes the place of a used one. The mutex is needed because sessions are opened on worker
    // threads while the test thread reads the items.
    Status store(const SecretKey& key, const std::string& secret) override {
        std::lock_guard guard(mutex_);
        items_[{key.store, key.provider}] = secret;
        return ok();
    }
    // An absent entry is a success with an empty optional, not an error, so a caller can tell
    // "nothing kept yet" from a keyring that failed.
    Result<std::optional<std::string>> lookup(const SecretKey& key) override {
        std::lock_guard guard(mutex_);
        const auto it = items_.find({key.store, key.provider});
        if (it == items_.end()) return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }
    Status remove(const SecretKey& key) override {
        std::lock_guard guard(mutex_);
        items_.erase({key.store, key.provider});
        return ok();
    }
    // Returns a copy made under the lock, so a test can search it while a worker goes on storing.
    std::map<std::pair<std::string, std::string>, std::string> items() {
        std::lock_guard guard(mutex_);
        return items_;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

// The RemoteDesktop and Clipboard stand-in with `parameters`; record() is what it was asked.
class StandIn : public testing::PortalStandIn {
public:
    StandIn(const PrivateBus& bus, const Json& parameters)
        : PortalStandIn(bus, "tests/unit/platform/wayland/remote_desktop_stand_in.py", parameters.dump(),
                        "org.freedesktop.portal.RemoteDesktop.TestControl") {}

    Json record() {
        VariantPtr reply = control("Record", nullptr, "(s)");
        if (!reply) return Json::object();
        const gchar* text = nullptr;
        // `text` points into `reply`, so it is parsed before the reply is released at the end of
        // the function.
        g_variant_get(reply.get(), "(&s)", &text);
        return Json::parse(text);
    }
};

using KeyRecord = std::vector<std::pair<int, int>>;  // keysym, state (1 pressed, 0 released)
constexpr int kDown = 1;
constexpr int kUp = 0;

class RemoteDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = new PrivateBus(); }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        main_thread::adopt();
        ASSERT_TRUE(bus_->failure().empty()) << bus_->failure();
    }

    // The session goes while its portal is still there to be told. The keyring stays until the
    // fixture ends and is new for the next test, so no token passes from one test to another.
    void TearDown() override {
        session_.reset();
        portal_.reset();
    }

    void startPortal(Json parameters = Json::object()) {
        portal_ = std::make_unique<StandIn>(*bus_, parameters);
        ASSERT_TRUE(portal_->failure().empty()) << portal_->failure();
    }

    // The default is taken from Options itself, so tests that don't care follow the program's own
    // value. Sessions made in one test share keyring_, which lets a second session find the token
    // the first one kept.
    std::shared_ptr<RemoteDesktopSession> newSession(
        std::chrono::milliseconds reopenAtOnceAfter = RemoteDesktopSession::Options{}.reopenAtOnceAfter) {
        RemoteDesktopSession::Options options;
        options.busAddress = bus_->address();
        options.secrets = keyring_;
        options.answerLimit = std::chrono::seconds(10);
        options.reopenAtOnceAfter = reopenAtOnceAfter;
        return RemoteDesktopSession::create(std::move(options));
    }

    // Runs `work` on a worker thread, as keystroke commands run, while the main loop turns.
    template <class Work>
    auto onWorker(Work work) {
        auto future = std::async(std::launch::async, std::move(work));
        // The zero wait only polls, so the main loop keeps turning and can serve what the worker
        // waits for. Blocking on the future here instead would stop that loop.
        pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                  std::chrono::seconds(20));
        // If the pump ran out of time, get() still blocks until the worker is done. The locals
        // that `work` refers to therefore stay alive as long as it uses them. An exception from
        // the worker is thrown again here.
        return future.get();
    }

    // Opens an injector on `session` on a worker thread, sends `keys`, and closes it; the error
    // text of the opening, or empty.
    std::string typeOn(const std::shared_ptr<RemoteDesktopSession>& session,
                       const std::function<void(KeyInjector&)>& keys = {}) {
        // The injector is destroyed when this lambda returns, still on the worker, and that sends
        // the releases for keys left down. The record is therefore complete once typeOn() returns.
        // Without `keys` only the opening is tried, which is enough to start the session.
        return onWorker([&]() -> std::string {
            auto injector = openRemoteDesktopInjector(session);
            if (!injector) return injector.error();
            if (keys) keys(*injector.value());
            return "";
        });
    }

    // Looks into the fake keyring directly, not through the session, so it shows what a later
    // start of the program would find. Empty means that no token is kept.
    std::optional<std::string> keptToken() {
        const auto items = keyring_->items();
        const auto it = items.find({kRemoteDesktopTokenKey.store, kRemoteDesktopTokenKey.provider});
        if (it == items.end()) return std::nullopt;
        return it->second;
    }

    KeyRecord keys() {
        KeyRecord out;
        const Json record = portal_->record();
        for (const auto& key : record.at("keys")) out.emplace_back(key.at(0).get<int>(), key.at(1).get<int>());
        return out;
    }

    static PrivateBus* bus_;
    std::shared_ptr<FakeKeyring> keyring_ = std::make_shared<FakeKeyring>();
    std::unique_ptr<StandIn> portal_;
    std::shared_ptr<RemoteDesktopSession> session_;
};

PrivateBus* RemoteDesktop::bus_ = nullptr;

// Characters with a keysym of their own use it, so 'A' and 'c' differ in more than a held Shift.
// Others take 0x01000000 plus the code point: U+4E2D gives 0x01004E2D. Values that are no Unicode
// character give no keysym, and the injector must then refuse them.
TEST(RemoteDesktopKeysyms, EachKeyKindHasTheKeysymTheDesktopTypesItWith) {
    const struct {
        Key key;
        std::optional<std::uint32_t> keysym;
    } cases[] = {
        {Key::control(), XKB_KEY_Control_L},
        {Key::shift(), XKB_KEY_Shift_L},
        {Key::insert(), XKB_KEY_Insert},
        {Key::ofCharacter(U'A'), XKB_KEY_A},
        {Key::ofCharacter(U'c'), XKB_KEY_c},
        {Key::ofCharacter(U'é'), XKB_KEY_eacute},
        {Key::ofCharacter(U'€'), XKB_KEY_EuroSign},
        {Key::ofCharacter(U'ж'), XKB_KEY_Cyrillic_zhe},
        {Key::ofCharacter(U'\u4e2d'), 0x01000000u + 0x4e2d},   // no legacy keysym: the Unicode one
        {Key::ofCharacter(char32_t{0xD800}), std::nullopt},    // a surrogate types nothing
        {Key::ofCharacter(char32_t{0x110000}), std::nullopt},  // beyond Unicode
    };
    for (const auto& c : cases) EXPECT_EQ(keysymFor(c.key), c.keysym) << c.key.describe();
}

TEST_F(RemoteDesktop, TheFirstStartAsksOnceAndKeepsTheTokenThatTheNextStartUsesWithoutAsking) {
    startPortal();
    session_ = newSession();
    ASSERT_TRUE(session_->offered());
    // Creating the session finds the portal but does not show the dialog yet; that waits for the
    // first injector.
    EXPECT_EQ(session_->state().kind, RemoteDesktopState::Kind::NotYetAsked);
    ASSERT_EQ(typeOn(session_), "");
    EXPECT_EQ(session_->state().kind, RemoteDesktopState::Kind::Granted);

    Json record = portal_->record();
    // The entries of select_devices are in the order of the attempts: index 0 is this start, and
    // index 1 below is the next one.
    ASSERT_EQ(record.at("select_devices").size(), 1u);
    EXPECT_EQ(record.at("select_devices")[0],
              (Json{{"types", 1}, {"persist_mode", 2}, {"restore_token", ""}}));  // keyboard, until revoked
    EXPECT_EQ(record.at("dialogs"), 1);
    const auto first = keptToken();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "token-1");

    // The program's next start: the kept token passes, and the desktop asks nothing.
    session_.reset();
    session_ = newSession();
    ASSERT_EQ(typeOn(session_), "");
    record = portal_->record();
    ASSERT_EQ(record.at("select_devices").size(), 2u);
    EXPECT_EQ(record.at("select_devices")[1].at("restore_token"), "token-1");
    EXPECT_EQ(record.at("dialogs"), 1);
    // Two starts but one dialog: the second start went through on the token alone.
    EXPECT_EQ(record.at("starts"), 2);
    // The token is good once; the new one replaces it.
    EXPECT_EQ(keptToken(), "token-2");
    // The first session went with its owner.
    EXPECT_TRUE(pumpUntil([&] { return portal_->record().at("closed").size() == 1; }));
}

TEST_F(RemoteDesktop, ATokenThePortalFailsIsDroppedAndTheUserAskedOnce) {
    startPortal({{"stale_token_fails", true}});
    keyring_->store(kRemoteDesktopTokenKey, "forgotten-by-the-desktop");
    session_ = newSession();
    ASSERT_EQ(typeOn(session_), "");
    const Json record = portal_->record();
    // Both attempts belong to the single typeOn() above: the first with the kept token, then a
    // retry with an empty one. The caller sees no error from the failed attempt.
    ASSERT_EQ(record.at("select_devices").size(), 2u);
    EXPECT_EQ(record.at("select_devices")[0].at("restore_token"), "forgotten-by-the-desktop");
    EXPECT_EQ(record.at("select_devices")[1].at("restore_token"), "");
    EXPECT_EQ(record.at("dialogs"), 1);
    EXPECT_TRUE(keptToken().has_value());
    // The dead token must not survive the retry, or the next start of the program would fail on it
    // first again.
    EXPECT_NE(keptToken(), "forgotten-by-the-desktop");
}

TEST_F(RemoteDesktop, TheUsersRefusalIsSaidClearlyAndNotAskedAgainAtEachKeystroke) {
    startPortal({{"start_answer", 1}});
    session_ = newSession();
    // Each round opens a new injector on the same session. The refusal is remembered by the
    // session, so rounds two and three fail with the same text without reaching the user.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string error = typeOn(session_, [](KeyInjector& keys) { (void)keys.click(Key::ofCharacter(U'c')); });
        EXPECT_NE(error.find("The desktop refused Verbastra permission to type keys"), std::string::npos) << error;
    }
    const Json record = portal_->record();
    EXPECT_EQ(record.at("dialogs"), 1);
    // The click in the callback never ran: typeOn() returns the opening's error before it calls
    // `keys`.
    EXPECT_TRUE(record.at("keys").empty());
    const RemoteDesktopState state = session_->state();
    EXPECT_EQ(state.kind, RemoteDesktopState::Kind::Denied);
    EXPECT_EQ(state.reason, "The desktop refused Verbastra permission to type keys");
    // A refused start leaves no token behind, so nothing in the keyring could pass for a
    // permission later.
    EXPECT_FALSE(keptToken());
    // The refused session is not left open.
    EXPECT_TRUE(pumpUntil([&] { return portal_->record().at("closed").size() == 1; }));
}

TEST_F(RemoteDesktop, KeysGoOutAsKeysymsInOrderWithEveryRelease) {
    startPortal();
    session_ = newSession();
    ASSERT_EQ(typeOn(session_,
                     [](KeyInjector& keys) {
                         // Shift held around 'A', then Control+C, then Shift+Insert.
                         ASSERT_TRUE(keys.press(Key::shift()));
                         ASSERT_TRUE(keys.click(Key::ofCharacter(U'A')));
                         ASSERT_TRUE(keys.release(Key::shift()));
                         ASSERT_TRUE(keys.press(Key::control()));
                         ASSERT_TRUE(keys.click(Key::ofCharacter(U'c')));
                         ASSERT_TRUE(keys.release(Key::control()));
                         ASSERT_TRUE(keys.press(Key::shift()));
                         ASSERT_TRUE(keys.click(Key::insert()));
                         ASSERT_TRUE(keys.release(Key::shift()));
                         // keysymFor() has no keysym for a surrogate, so the click fails before
                         // anything goes out.
                         EXPECT_FALSE(keys.click(Key::ofCharacter(char32_t{0xD800})));  // sends nothing
                     }),
              "");
    // Six presses and releases plus three clicks of two events each make these twelve rows. The
    // failed click at the end adds none.
    EXPECT_EQ(keys(), (KeyRecord{{XKB_KEY_Shift_L, kDown},
                                 {XKB_KEY_A, kDown},
                                 {XKB_KEY_A, kUp},
                                 {XKB_KEY_Shift_L, kUp},
                                 {XKB_KEY_Control_L, kDown},
                                 {XKB_KEY_c, kDown},
                                 {XKB_KEY_c, kUp},
                                 {XKB_KEY_Control_L, kUp},
                                 {XKB_KEY_Shift_L, kDown},
                                 {XKB_KEY_Insert, kDown},
                                 {XKB_KEY_Insert, kUp},
                                 {XKB_KEY_Shift_L, kUp}}));
}

TEST_F(RemoteDesktop, AReleaseGoesOutWhenThePressFailedAndWhatIsLeftDownGoesUpAtTheEnd) {
    startPortal({{"fail_press_keysym", XKB_KEY_v}});
    session_ = newSession();
    // Both flags start with the opposite of what is expected, so a callback that did not run fails
    // the test.
    bool heldWhileDown = false;
    bool heldAfterRelease = true;
    ASSERT_EQ(typeOn(session_,
                     [&](KeyInjector& keys) {
                         ASSERT_TRUE(keys.press(Key::control()));
                         heldWhileDown = keys.anyKeyDown().value();
                         // click() is a press and a release. The press fails here, yet the release
                         // must still go out, as a desktop that took the press despite its error
                         // would be left with the key down.
                         const Status pasted = keys.click(Key::ofCharacter(U'v'));
                         EXPECT_FALSE(pasted);
                         EXPECT_NE(pasted.error().find("key refused (test)"), std::string::npos) << pasted.error();
                         // The command fails here and never releases Control itself.
                     }),
              "");
    EXPECT_TRUE(heldWhileDown);
    // The last row comes from no call in the callback: the injector releases Control itself when
    // it is destroyed.
    EXPECT_EQ(keys(),
              (KeyRecord{{XKB_KEY_Control_L, kDown}, {XKB_KEY_v, kDown}, {XKB_KEY_v, kUp}, {XKB_KEY_Control_L, kUp}}));
    // Once the injector let go of Control, the program holds nothing down.
    ASSERT_EQ(typeOn(session_, [&](KeyInjector& keys) { heldAfterRelease = keys.anyKeyDown().value(); }), "");
    EXPECT_FALSE(heldAfterRelease);
}

TEST_F(RemoteDesktop, ASessionTheDesktopClosedIsOpenedAgainWithTheTokenAtTheNextKeystroke) {
    startPortal();
    session_ = newSession();
    ASSERT_EQ(typeOn(session_), "");
    ASSERT_TRUE(portal_->control("DesktopClosesSession", nullptr, "()"));
    // The Closed signal reaches the session through the main loop, so the state changes some time
    // after the control call has returned.
    ASSERT_TRUE(pumpUntil([&] { return session_->state().kind != RemoteDesktopState::Kind::Granted; }));
    // A close by the desktop is not a refusal: the state falls back to NotYetAsked and not to
    // Denied, which would block the next keystroke. With the default threshold a session this
    // young is not reopened at once.
    EXPECT_EQ(session_->state().kind, RemoteDesktopState::Kind::NotYetAsked);

    ASSERT_EQ(typeOn(session_, [](KeyInjector& keys) { ASSERT_TRUE(keys.click(Key::ofCharacter(U'x'))); }), "");
    const Json record = portal_->record();
    EXPECT_EQ(record.at("starts"), 2);
    EXPECT_EQ(record.at("dialogs"), 1);
    EXPECT_EQ(record.at("select_devices")[1].at("restore_token"), "token-1");
    EXPECT_EQ(keys(), (KeyRecord{{XKB_KEY_x, kDown}, {XKB_KEY_x, kUp}}));
}

TEST_F(RemoteDesktop, ASessionThatLivedAWhileIsReopenedAtOnceWithoutAskingWhenClosed) {
    startPortal();
    // A threshold of zero makes even a session closed right after its start count as one that
    // lived a while.
    session_ = newSession(/*reopenAtOnceAfter=*/std::chrono::milliseconds(0));
    ASSERT_EQ(typeOn(session_), "");
    ASSERT_TRUE(portal_->control("DesktopClosesSession", nullptr, "()"));
    // No keystroke: the Closed signal alone opens the next session, with the kept token.
    ASSERT_TRUE(pumpUntil([&] { return portal_->record().at("starts") == 2; }));
    ASSERT_TRUE(pumpUntil([&] { return session_->state().kind == RemoteDesktopState::Kind::Granted; }));
    const Json record = portal_->record();
    EXPECT_EQ(record.at("dialogs"), 1);
    EXPECT_EQ(record.at("select_devices")[1].at("restore_token"), "token-1");
    EXPECT_EQ(keptToken(), "token-2");
}

class PortalClipboard : public RemoteDesktop {
protected:
    // For tests in which the desktop grants the clipboard. Where it is not offered or not granted
    // this wait would fail, so those tests make the session and the clipboard themselves.
    void openClipboard() {
        session_ = newSession();
        clipboard_ = makePortalClipboard(session_);
        // The session opens as the clipboard is made, so the dialog shows at the program's start.
        ASSERT_TRUE(pumpUntil([&] { return session_->clipboardGranted(); }, std::chrono::seconds(10)));
    }

    void TearDown() override {
        // The clipboard was made on the session, so it goes first; the base class then ends the
        // session and the portal in their order.
        clipboard_.reset();
        RemoteDesktop::TearDown();
    }

    std::uint64_t count() {
        auto counted = clipboard_->changeCount();
        EXPECT_TRUE(counted) << counted.error();
        return counted ? counted.value() : 0;
    }

    // Turns the callback into a return value by pumping until it came. The outer optional says
    // whether there was an answer, the Result whether the read failed, and the inner optional
    // whether there was text.
    Result<std::optional<std::string>> read() {
        std::optional<Result<std::optional<std::string>>> answer;
        clipboard_->readText([&](Result<std::optional<std::string>> text) { answer = std::move(text); });
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        return answer ? std::move(*answer) : Result<std::optional<std::string>>(fail("no answer"));
    }

    std::unique_ptr<Clipboard> clipboard_;
};

TEST_F(PortalClipboard, OfferedTextIsHandedToAReaderThroughThePortal) {
    startPortal();
    openClipboard();
    EXPECT_EQ(portal_->record().at("clipboard_requests"), 1);
    const std::uint64_t before = count();

    ASSERT_TRUE(clipboard_->writeText("Grüße aus Köln"));
    EXPECT_EQ(portal_->record().at("selections").size(), 1u);
    // Our own offer raises the count too, but not at once: the portal has to report the new owner
    // first.
    EXPECT_TRUE(pumpUntil([&] { return count() > before; }));

    std::optional<Clipboard::FetchOutcome> outcome;
    clipboard_->awaitFetch(Selection::Clipboard, std::chrono::seconds(5),
                           [&](Clipboard::FetchOutcome o) { outcome = o; });
    ASSERT_TRUE(portal_->control("ReaderFetches", g_variant_new("(s)", "text/plain;charset=utf-8"), "(u)"));
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, Clipboard::FetchOutcome::Fetched);
    ASSERT_TRUE(pumpUntil([&] { return !portal_->record().at("write_done").empty(); }));
    const Json record = portal_->record();
    EXPECT_EQ(record.at("fetched"), Json::array({"Grüße aus Köln"}));
    // Each entry is the transfer's number and whether it succeeded: the first ends as [1, true],
    // the refused image below as [2, false].
    EXPECT_EQ(record.at("write_done"), Json::array({Json::array({1, true})}));

    // A type the text was not offered as is refused, not answered with something else.
    ASSERT_TRUE(portal_->control("ReaderFetches", g_variant_new("(s)", "image/png"), "(u)"));
    ASSERT_TRUE(pumpUntil([&] { return portal_->record().at("write_done").size() == 2; }));
    EXPECT_EQ(portal_->record().at("write_done")[1], Json::array({2, false}));
}

TEST_F(PortalClipboard, AnotherProgramsTextIsReadAndItsCopyCountsAsAChange) {
    startPortal();
    openClipboard();
    const std::uint64_t initial = count();
    ASSERT_TRUE(clipboard_->writeText("ours"));
    // The portal reports our own offer first.
    ASSERT_TRUE(pumpUntil([&] { return count() > initial; }));
    // Taken after our own offer was counted. Otherwise its late report could end the next wait
    // before the other program's copy had arrived.
    const std::uint64_t before = count();

    ASSERT_TRUE(portal_->control("OtherProgramCopies", g_variant_new("(s)", "aus dem Editor ✓"), "()"));
    ASSERT_TRUE(pumpUntil([&] { return count() > before; }));
    auto text = read();
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text.value(), "aus dem Editor ✓");

    // Our offer went with the new owner: nothing of ours is waiting to be fetched.
    std::optional<Clipboard::FetchOutcome> outcome;
    clipboard_->awaitFetch(Selection::Clipboard, std::chrono::seconds(5),
                           [&](Clipboard::FetchOutcome o) { outcome = o; });
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    // The wait ends with Lost without using up its five seconds, so a run does not hang on a paste
    // that can no longer happen.
    EXPECT_EQ(*outcome, Clipboard::FetchOutcome::Lost);
}

// A run's wait for its copy ends on the portal's word that another program took the clipboard,
// not at its limit.
TEST_F(PortalClipboard, AWaitForAChangeEndsOnThePortalsOwnerSignal) {
    startPortal();
    openClipboard();
    // The count is read before the copy, and awaitChange() compares against it, so a copy made
    // between the two calls would not be missed.
    const std::uint64_t before = count();
    std::optional<Result<std::uint64_t>> changed;
    clipboard_->awaitChange(before, std::chrono::seconds(30),
                            [&](Result<std::uint64_t> counted) { changed = std::move(counted); });
    ASSERT_TRUE(portal_->control("OtherProgramCopies", g_variant_new("(s)", "spät kopiert"), "()"));
    ASSERT_TRUE(pumpUntil([&] { return changed.has_value(); }));
    ASSERT_TRUE(*changed) << changed->error();
    EXPECT_GT(changed->value(), before);
    auto text = read();
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text.value(), "spät kopiert");
}

TEST_F(PortalClipboard, ThePrimarySelectionIsAbsentAndSaysSo) {
    startPortal();
    openClipboard();
    std::optional<Result<std::optional<std::string>>> selected;
    clipboard_->readForegroundSelection([&](auto text) { selected = std::move(text); });
    ASSERT_TRUE(pumpUntil([&] { return selected.has_value(); }));
    ASSERT_TRUE(*selected);
    // Reading the selection succeeds with no text, while writing it below is an error. A reader
    // can go on without a selection, but a caller about to paste with Shift+Insert must learn that
    // nothing was put there.
    EXPECT_FALSE(selected->value().has_value());
    const Status written = clipboard_->writePrimary("for Shift+Insert");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("no primary selection"), std::string::npos) << written.error();
}

TEST_F(PortalClipboard, WithoutTheClipboardInterfaceEveryCallSaysWhatIsMissingAndKeysStillGo) {
    startPortal({{"clipboard", false}});
    session_ = newSession();
    ::testing::internal::CaptureStderr();
    clipboard_ = makePortalClipboard(session_);
    auto again = makePortalClipboard(session_);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string missing =
        "This desktop lets Verbastra type keys but not read the clipboard: xdg-desktop-portal 1.18 or newer is needed";
    // Said on stderr once, however many clipboards are made.
    EXPECT_EQ(log, "verbastra: " + missing + "\n");

    const Status written = clipboard_->writeText("x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), missing);
    auto text = read();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), missing);
    auto counted = clipboard_->changeCount();
    ASSERT_FALSE(counted);
    EXPECT_EQ(counted.error(), missing);
    // The state tells this case from a clipboard that was offered but not granted, which the next
    // test covers; the two give different texts.
    EXPECT_FALSE(session_->state().clipboardOffered);

    ASSERT_EQ(typeOn(session_, [](KeyInjector& keys) { ASSERT_TRUE(keys.click(Key::ofCharacter(U'k'))); }), "");
    // The session does not even ask for a clipboard that the portal lacks, so the keyboard
    // permission is not affected by it.
    EXPECT_EQ(portal_->record().at("clipboard_requests"), 0);
    EXPECT_EQ(keys(), (KeyRecord{{XKB_KEY_k, kDown}, {XKB_KEY_k, kUp}}));
}

TEST_F(PortalClipboard, ASessionTheDesktopGaveNoClipboardSaysSoAndStillTypes) {
    startPortal({{"grant_clipboard", false}});
    session_ = newSession();
    clipboard_ = makePortalClipboard(session_);
    // Waits for the keyboard grant, because clipboardGranted stays false in this session.
    ASSERT_TRUE(pumpUntil([&] { return session_->state().kind == RemoteDesktopState::Kind::Granted; }));
    EXPECT_EQ(portal_->record().at("clipboard_requests"), 1);
    EXPECT_TRUE(session_->state().clipboardOffered);
    EXPECT_FALSE(session_->state().clipboardGranted);

    const std::string refused =
        "The desktop did not give Verbastra access to the clipboard in its remote desktop session";
    const Status written = clipboard_->writeText("x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), refused);
    auto text = read();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), refused);
    // writeText() fails before it offers anything, so the portal has seen no selection from us.
    EXPECT_TRUE(portal_->record().at("selections").empty());
    ASSERT_EQ(typeOn(session_, [](KeyInjector& keys) { ASSERT_TRUE(keys.click(Key::ofCharacter(U'k'))); }), "");
}

TEST_F(RemoteDesktop, WithoutThePortalNothingIsOfferedAndTheClipboardSaysWhy) {
    // No stand-in: nothing on the private bus owns the portal's name.
    session_ = newSession();
    EXPECT_FALSE(session_->offered());
    EXPECT_EQ(session_->state().kind, RemoteDesktopState::Kind::NotOffered);
    const std::string error = typeOn(session_);
    EXPECT_NE(error.find("remote desktop portal"), std::string::npos) << error;
    // The factory returns a clipboard even here. The reason comes from its calls, so callers need
    // no separate path for a desktop without the portal.
    auto clipboard = makePortalClipboard(session_);
    const Status written = clipboard->writeText("x");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("no way to the clipboard"), std::string::npos) << written.error();
}

}  // namespace
}  // namespace verbastra
