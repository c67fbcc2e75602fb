/*
 * Drives the facility that books keyboard shortcuts for pages, with a fake key grabber below it
 * and fake pages above it. Calls go in through invoke and end in grabs on the registrar; key
 * events come back through the registrar's listener and end as messages on a page's channel. A
 * second way in is the trigger, which names an action instead of a key and may be answered later.
 * The fixture shares the registrar's state with the facility, so a test can compare what is booked
 * with what is grabbed. Tests that wait for timed work must pump the main loop.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/main_thread.h"
#include "features/shortcuts/accelerator.h"
#include "features/shortcuts/global_shortcut_facility.h"
#include "support/main_loop.h"

namespace verbastra {
namespace {

// Records grabs; `taken` holds combinations that "another program" owns.
class FakeRegistrar final : public HotkeyRegistrar {
public:
    // Kept apart from the registrar because the facility owns that object through a unique_ptr.
    // Sharing the state lets a test set up conflicts, fire events and look at the grabs, even
    // after the facility is gone.
    struct State {
        std::set<HotkeyCombo> grabbed;
        std::set<HotkeyCombo> taken;
        Listener listener;
        bool takesKeys = true;  // false: a session that lets no program take keys
    };
    explicit FakeRegistrar(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // A combination in `taken` is refused before anything is stored, so a failed grab leaves
    // `grabbed` as it was.
    Status grab(const HotkeyCombo& combo) override {
        if (state_->taken.contains(combo)) return fail("the key combination is already taken by another program");
        state_->grabbed.insert(combo);
        return ok();
    }
    void ungrab(const HotkeyCombo& combo) override { state_->grabbed.erase(combo); }
    void setListener(Listener listener) override { state_->listener = std::move(listener); }
    bool takesKeys() const override { return state_->takesKeys; }

private:
    std::shared_ptr<State> state_;
};

// One page: its channels' messages, and whether it still lives.
class FakePage final : public ChannelTarget {
public:
    // A dead page stores nothing and returns false, which is how a sender learns that the message
    // did not arrive. Tests close a page by clearing alive_, while the object and the messages it
    // already got stay readable.
    bool send(std::int64_t channelId, const Json& payload) override {
        if (!alive_) return false;
        messages.emplace_back(channelId, payload);
        return true;
    }
    bool alive() const override { return alive_; }

    std::vector<std::pair<std::int64_t, Json>> messages;
    bool alive_ = true;
};

// Short enough that a test waiting for a refusal ends soon; the waits' own lengths are not tested.
constexpr TriggerWaits kTestWaits{std::chrono::seconds(2), std::chrono::milliseconds(100)};

class GlobalShortcutFacilityTest : public ::testing::Test {
protected:
    // The fixture keeps its own reference to the state and hands the registrar another. The
    // facility and the trigger come from one call and work on the same bookings, but are held
    // separately so that a test can destroy the first and still call the second.
    GlobalShortcutFacilityTest() : state_(std::make_shared<FakeRegistrar::State>()) {
        main_thread::adopt();
        GlobalShortcuts made = makeGlobalShortcuts(std::make_unique<FakeRegistrar>(state_), kTestWaits);
        facility_ = std::move(made.facility);
        trigger_ = std::move(made.trigger);
    }

    // Runs one operation as a page would and returns its reply. Without a page given, page1_ is
    // the caller. The reply has to arrive before invoke returns, because the callback writes to
    // locals of this function.
    Result<Json> call(std::string_view op, const Json& args, const std::shared_ptr<FakePage>& page = nullptr) {
        Caller caller{"settings", 1, page ? page : page1_};
        std::optional<Result<Json>> answer;
        int replies = 0;
        facility_->invoke(op, args, caller, [&](Result<Json> result) {
            ++replies;
            answer = std::move(result);
        });
        // Counting the replies catches an operation that answers twice as well as one that stays
        // silent; the stored answer alone would show just the last reply.
        EXPECT_EQ(replies, 1);
        return answer.value_or(fail("no reply"));
    }

    // Registers one shortcut without an action, so no trigger can reach it. The handler is a
    // channel number wrapped in an object under "__channel__", the form the facility accepts.
    Result<Json> registerOn(const std::string& text, std::int64_t channel,
                            const std::shared_ptr<FakePage>& page = nullptr) {
        return call("register", {{"shortcuts", {text}}, {"handler", {{"__channel__", channel}}}}, page);
    }

    // Like registerOn, but also ties the shortcut to an action, which makes it a target for
    // trigger().
    Result<Json> registerAction(const std::string& text, const std::string& action, std::int64_t channel,
                                const std::shared_ptr<FakePage>& page = nullptr) {
        return call("register", {{"shortcuts", {text}}, {"handler", {{"__channel__", channel}}}, {"action", action}},
                    page);
    }

    // The trigger's answer, once it came: ok or the refusal.
    struct Answer {
        std::optional<Status> status;
        int count = 0;
    };
    // The answer is shared with the callback because it may come after this function has returned.
    // A count of 0 means the trigger is still waiting, and then status is empty and must not be
    // dereferenced; a count above 1 would mean it was answered twice.
    std::shared_ptr<Answer> trigger(ShortcutAction action) {
        auto answer = std::make_shared<Answer>();
        trigger_(action, [answer](Status status) {
            answer->status = std::move(status);
            ++answer->count;
        });
        return answer;
    }

    // The states a page's channel received, in order.
    static std::vector<std::string> statesOn(const FakePage& page, std::int64_t channel) {
        std::vector<std::string> states;
        for (const auto& [id, event] : page.messages) {
            if (id == channel) states.push_back(event["state"].get<std::string>());
        }
        return states;
    }

    // Takes the value unchecked, so the text must be a valid shortcut; tests of a refused query
    // use call() directly.
    bool isRegistered(const std::string& text) {
        return call("is_registered", {{"shortcut", text}}).value().get<bool>();
    }

    // Feeds an event straight to the listener without looking at the grabs. That lets tests send
    // events for combinations nobody registered, or that were released a moment ago.
    void press(const std::string& text, HotkeyState state) {
        ASSERT_TRUE(state_->listener);
        state_->listener(parseAccelerator(text).value(), state);
    }

    std::shared_ptr<FakeRegistrar::State> state_;
    std::unique_ptr<Facility> facility_;
    ShortcutTrigger trigger_;
    std::shared_ptr<FakePage> page1_ = std::make_shared<FakePage>();
    std::shared_ptr<FakePage> page2_ = std::make_shared<FakePage>();
};

// Follows the bookings and the grabs side by side: after each change the query and the registrar's
// set must agree. Lookup goes by the parsed combination, so a shortcut registered as
// "CommandOrControl+Alt+T" is found and released as "Control+Alt+T".
TEST_F(GlobalShortcutFacilityTest, RegisterUnregisterAndQueryKeepTheGrabsInStep) {
    EXPECT_EQ(facility_->name(), "global-shortcut");
    EXPECT_FALSE(isRegistered("CommandOrControl+Alt+T"));

    ASSERT_TRUE(registerOn("CommandOrControl+Alt+T", 7).ok());
    EXPECT_TRUE(isRegistered("CommandOrControl+Alt+T"));
    EXPECT_TRUE(isRegistered("ctrl+alt+t"));  // same combination, other spelling
    EXPECT_TRUE(state_->grabbed.contains(parseAccelerator("Control+Alt+T").value()));

    ASSERT_TRUE(call("unregister", {{"shortcuts", {"Control+Alt+T"}}}).ok());
    EXPECT_FALSE(isRegistered("CommandOrControl+Alt+T"));
    EXPECT_TRUE(state_->grabbed.empty());
    // Unregistering again is harmless.
    EXPECT_TRUE(call("unregister", {{"shortcuts", {"Control+Alt+T"}}}).ok());

    // One call may list several shortcuts for a single channel, and each gets its own grab: two
    // entries here, both gone after unregister_all.
    ASSERT_TRUE(call("register", {{"shortcuts", {"Alt+P", "Alt+E"}}, {"handler", {{"__channel__", 1}}}}).ok());
    EXPECT_EQ(state_->grabbed.size(), 2u);
    ASSERT_TRUE(call("unregister_all", Json::object()).ok());
    EXPECT_FALSE(isRegistered("Alt+P"));
    EXPECT_FALSE(isRegistered("Alt+E"));
    EXPECT_TRUE(state_->grabbed.empty());
}

// A list is booked as a whole or not at all. In the rows that start with "Alt+Q" the first entry
// is fine and a later one fails, so an empty grab set and an unregistered Alt+Q show that nothing
// of the list stays. Duplicates are found after parsing, which is why "alt+q" counts as a repeat,
// and the message quotes the spelling that was sent.
TEST_F(GlobalShortcutFacilityTest, RefusalsCarryAClearTextAndGrabNothing) {
    state_->taken.insert(parseAccelerator("Control+Alt+X").value());
    const std::pair<Json, std::string> cases[] = {
        {{{"shortcuts", {"Control+Alt"}}, {"handler", {{"__channel__", 1}}}},
         "Failed to register shortcut Control+Alt: it has no key, only modifiers"},
        {{{"shortcuts", {"Control+Foo"}}, {"handler", {{"__channel__", 1}}}},
         "Failed to register shortcut Control+Foo: unknown key \"Foo\""},
        {{{"shortcuts", {"Alt+Q", "Control+Alt+X"}}, {"handler", {{"__channel__", 1}}}},
         "Failed to register shortcut Control+Alt+X: the key combination is already taken by another program"},
        {{{"shortcuts", {"Alt+Q", "alt+q"}}, {"handler", {{"__channel__", 1}}}},
         "Failed to register shortcut alt+q: it is listed twice"},
        {{{"shortcuts", {"Alt+Q", "A"}}, {"handler", {{"__channel__", 1}}}},
         "Failed to register shortcut A: it needs Control, Alt or Super: without one it would take the key from what "
         "you type"},
        {{{"shortcuts", {"Escape"}}, {"handler", {{"__channel__", 1}}}},
         "Failed to register shortcut Escape: it needs Control, Alt or Super: without one it would take the key from "
         "what you type"},
        {{{"shortcuts", {"Shift+Space"}}, {"handler", {{"__channel__", 1}}}},
         "Failed to register shortcut Shift+Space: it needs Control, Alt or Super: without one it would take the key "
         "from what you type"},
        {{{"shortcuts", {"Control+Alt+Delete"}}, {"handler", {{"__channel__", 1}}}},
         "Failed to register shortcut Control+Alt+Delete: Control+Alt+Delete belongs to the system"},
        {{{"shortcuts", {"Alt+Q"}}}, "missing required key handler"},
        {{{"shortcuts", {"Alt+Q"}}, {"handler", {{"id", 1}}}}, "invalid handler: expected a channel"},
        {{{"shortcuts", "Alt+Q"}, {"handler", {{"__channel__", 1}}}}, "invalid type for key shortcuts"},
        {{{"shortcuts", {5}}, {"handler", {{"__channel__", 1}}}},
         "invalid type for key shortcuts: expected a list of texts"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.dump());
        auto result = call("register", args);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), message);
        EXPECT_TRUE(state_->grabbed.empty()) << "a refused list must leave no grab behind";
        EXPECT_FALSE(isRegistered("Alt+Q"));
    }

    // Queries and unregistering start their refusal with "Invalid shortcut" where registering says
    // "Failed to register shortcut"; the reason after it comes from the same parser.
    auto query = call("is_registered", {{"shortcut", "Control+Foo"}});
    ASSERT_FALSE(query.ok());
    EXPECT_EQ(query.error(), "Invalid shortcut Control+Foo: unknown key \"Foo\"");
    EXPECT_EQ(call("unregister", {{"shortcuts", {"Alt+"}}}).error(),
              "Invalid shortcut Alt+: it has an empty part (check the \"+\" signs)");
    EXPECT_EQ(call("bogus", Json::object()).error(), "unknown operation global-shortcut|bogus");
}

// The last registration wins. After the move, a press reaches channel 2 on page2_ and page1_ hears
// nothing, though it is still alive.
TEST_F(GlobalShortcutFacilityTest, RegisteringAHeldAcceleratorMovesItToTheNewChannel) {
    ASSERT_TRUE(registerOn("Control+Alt+T", 1, page1_).ok());
    // Registering a held accelerator moves it to the new channel without a second grab.
    ASSERT_TRUE(registerOn("Control+Alt+T", 2, page2_).ok());
    EXPECT_EQ(state_->grabbed.size(), 1u);
    press("Control+Alt+T", HotkeyState::Pressed);
    EXPECT_TRUE(page1_->messages.empty());
    ASSERT_EQ(page2_->messages.size(), 1u);
    EXPECT_EQ(page2_->messages[0].first, 2);

    // The pages' own takeover: is_registered -> unregister -> register lands on the new channel too.
    ASSERT_TRUE(call("unregister", {{"shortcuts", {"Control+Alt+T"}}}, page1_).ok());
    ASSERT_TRUE(registerOn("Control+Alt+T", 1, page1_).ok());
    press("Control+Alt+T", HotkeyState::Pressed);
    // The count for page2_ stays at 1, its message from before the takeover, so the second press
    // went to page1_ alone.
    ASSERT_EQ(page1_->messages.size(), 1u);
    EXPECT_EQ(page2_->messages.size(), 1u);
}

// An event carries the text as it was registered, not the spelling of the key event: a press of
// "Control+Alt+T" arrives as "CommandOrControl+Alt+T". A page can therefore compare it with the
// string it sent.
TEST_F(GlobalShortcutFacilityTest, EventsReachTheOwnersChannelWithTheRegisteredText) {
    ASSERT_TRUE(registerOn("CommandOrControl+Alt+T", 11, page1_).ok());
    ASSERT_TRUE(registerOn("CommandOrControl+Alt+P", 12, page2_).ok());

    press("Control+Alt+T", HotkeyState::Pressed);
    press("Control+Alt+T", HotkeyState::Released);
    press("Control+Alt+P", HotkeyState::Pressed);
    press("Control+Alt+E", HotkeyState::Pressed);  // not registered: goes nowhere

    ASSERT_EQ(page1_->messages.size(), 2u);
    EXPECT_EQ(page1_->messages[0].first, 11);
    EXPECT_EQ(page1_->messages[0].second["shortcut"], "CommandOrControl+Alt+T");
    EXPECT_EQ(page1_->messages[0].second["state"], "Pressed");
    EXPECT_EQ(page1_->messages[1].second["state"], "Released");
    // The id belongs to the registration, not to the event. A press and its release share one, and
    // two registrations have different ones.
    EXPECT_EQ(page1_->messages[0].second["id"], page1_->messages[1].second["id"]);

    ASSERT_EQ(page2_->messages.size(), 1u);
    EXPECT_EQ(page2_->messages[0].first, 12);
    EXPECT_EQ(page2_->messages[0].second["shortcut"], "CommandOrControl+Alt+P");
    EXPECT_NE(page2_->messages[0].second["id"], page1_->messages[0].second["id"]);
    EXPECT_TRUE(page2_->messages[0].second["id"].is_number_integer());

    // After unregistering, a late release goes nowhere.
    ASSERT_TRUE(call("unregister", {{"shortcuts", {"CommandOrControl+Alt+P"}}}).ok());
    press("Control+Alt+P", HotkeyState::Released);
    EXPECT_EQ(page2_->messages.size(), 1u);
}

// A page that closes sends no unregister, so the facility has to notice by itself. Here it notices
// at two moments: when the next call comes in, and when a key event finds its page gone.
TEST_F(GlobalShortcutFacilityTest, AcceleratorOfAClosedPageIsFreedAndTakenOver) {
    ASSERT_TRUE(registerOn("Control+Alt+T", 1, page1_).ok());
    page1_->alive_ = false;

    EXPECT_FALSE(isRegistered("Control+Alt+T"));
    ASSERT_TRUE(registerOn("Control+Alt+T", 5, page2_).ok());
    press("Control+Alt+T", HotkeyState::Pressed);
    ASSERT_EQ(page2_->messages.size(), 1u);
    EXPECT_EQ(page2_->messages[0].first, 5);

    // A press for a page that died since the last call releases the grab too.
    page2_->alive_ = false;
    press("Control+Alt+T", HotkeyState::Released);
    EXPECT_TRUE(state_->grabbed.empty());
}

// Pages that registered the same accelerator earlier stay in line behind the owner. With
// registrations 1 to 4 in order, page1_ owns it through its renewal on channel 4, page3 is next
// and page2_ last. Each closed page hands over to the next, and the grab goes away with the last
// one.
TEST_F(GlobalShortcutFacilityTest, WhenTheOwnersPageGoesAwayThePagesStandingByTakeOverNewestFirst) {
    auto page3 = std::make_shared<FakePage>();
    const HotkeyCombo t = parseAccelerator("Control+Alt+T").value();
    // Settings (1), then popup (2), then loading (3) register; settings renews after its run.
    ASSERT_TRUE(registerAction("Control+Alt+T", "translate", 1, page1_).ok());
    ASSERT_TRUE(registerAction("Control+Alt+T", "translate", 2, page2_).ok());
    ASSERT_TRUE(registerAction("Control+Alt+T", "translate", 3, page3).ok());
    ASSERT_TRUE(registerAction("Control+Alt+T", "translate", 4, page1_).ok());

    // Settings closed: the press reaches the newest page standing by, with nothing in between.
    page1_->alive_ = false;
    press("Control+Alt+T", HotkeyState::Pressed);
    EXPECT_EQ(statesOn(*page3, 3), std::vector<std::string>{"Pressed"});
    EXPECT_TRUE(page2_->messages.empty());
    // A trigger from outside follows it too.
    EXPECT_TRUE(trigger(ShortcutAction::Translate)->status->ok());
    // One "Pressed" from the key event plus the "Pressed" and "Released" of the trigger make
    // three.
    EXPECT_EQ(statesOn(*page3, 3).size(), 3u);

    // That one closed as well: the next call (here a query) finds the older page holding it.
    page3->alive_ = false;
    EXPECT_TRUE(isRegistered("Control+Alt+T"));
    press("Control+Alt+T", HotkeyState::Pressed);
    EXPECT_EQ(statesOn(*page2_, 2), std::vector<std::string>{"Pressed"});
    EXPECT_TRUE(state_->grabbed.contains(t));

    // The last page gone: only now is the accelerator free.
    page2_->alive_ = false;
    // The event finds no living page left, so it is delivered nowhere and the grab is dropped.
    press("Control+Alt+T", HotkeyState::Released);
    EXPECT_FALSE(state_->grabbed.contains(t));
}

// Closing a page passes the accelerator on, but unregistering ends it for the whole line. If
// page1_ were still in line after the unregister, it would take over once page2_ closed, and the
// query would return true.
TEST_F(GlobalShortcutFacilityTest, UnregisteringFreesTheAcceleratorForThePagesStandingByToo) {
    const HotkeyCombo t = parseAccelerator("Control+Alt+T").value();
    ASSERT_TRUE(registerOn("Control+Alt+T", 1, page1_).ok());
    ASSERT_TRUE(registerOn("Control+Alt+T", 2, page2_).ok());
    // A page's own renewal keeps the others standing by; the shortcut changed in the settings
    // (unregister) leaves none holding the old accelerator.
    ASSERT_TRUE(registerOn("Control+Alt+T", 3, page2_).ok());
    ASSERT_TRUE(call("unregister", {{"shortcuts", {"Control+Alt+T"}}}, page2_).ok());
    page2_->alive_ = false;
    EXPECT_FALSE(isRegistered("Control+Alt+T"));
    EXPECT_FALSE(state_->grabbed.contains(t));
    press("Control+Alt+T", HotkeyState::Pressed);
    EXPECT_TRUE(page1_->messages.empty());

    // The cancel key has no standby: the page that held it before gets it no more.
    ASSERT_TRUE(call("register_cancel_key", {{"handler", {{"__channel__", 4}}}}, page1_).ok());
    auto page3 = std::make_shared<FakePage>();
    ASSERT_TRUE(call("register_cancel_key", {{"handler", {{"__channel__", 5}}}}, page3).ok());
    page3->alive_ = false;
    // page1_ is alive and held the key earlier, so a line of waiting pages would make this true.
    // Escape is used by every application, and an old holder must not get it back.
    EXPECT_FALSE(isRegistered("Escape"));
}

// The cancel key has its own operation because "register" refuses a bare Escape. Once booked it
// behaves like other shortcuts: the query finds it, its events carry the text "Escape", and the
// ordinary unregister releases it.
TEST_F(GlobalShortcutFacilityTest, TheCancelKeyIsEscapeAloneWithItsEventsAndRelease) {
    ASSERT_TRUE(registerOn("F7", 3).ok());  // a function key alone is no one's typing
    ASSERT_TRUE(call("register_cancel_key", {{"handler", {{"__channel__", 4}}}}).ok());
    EXPECT_TRUE(isRegistered("Escape"));
    press("Escape", HotkeyState::Pressed);
    ASSERT_EQ(page1_->messages.size(), 1u);
    EXPECT_EQ(page1_->messages[0].first, 4);
    EXPECT_EQ(page1_->messages[0].second["shortcut"], "Escape");

    ASSERT_TRUE(call("unregister", {{"shortcuts", {"Escape"}}}).ok());
    EXPECT_FALSE(state_->grabbed.contains(parseAccelerator("Escape").value()));
    EXPECT_EQ(call("register_cancel_key", Json::object()).error(), "missing required key handler");
}

// A grabbed bare key is lost to all other programs, so its release cannot wait for the next call
// or key event. The facility has to find the closed page from the main loop, which pumpUntil runs
// for up to two seconds.
TEST_F(GlobalShortcutFacilityTest, BareKeyOfAClosedPageGoesBackToTheDesktopWithoutAnotherCall) {
    const HotkeyCombo escape = parseAccelerator("Escape").value();
    ASSERT_TRUE(registerOn("Control+Alt+T", 1, page1_).ok());
    ASSERT_TRUE(call("register_cancel_key", {{"handler", {{"__channel__", 2}}}}, page2_).ok());
    page2_->alive_ = false;

    // No further call and no press: the key must come back by itself, or every application loses it.
    EXPECT_TRUE(testing::pumpUntil([&] { return !state_->grabbed.contains(escape); }, std::chrono::seconds(2)));
    // The other shortcut belongs to a living page, so the clean-up must leave its grab alone.
    EXPECT_TRUE(state_->grabbed.contains(parseAccelerator("Control+Alt+T").value()));
}

const std::vector<std::string> kPressAndRelease{"Pressed", "Released"};

// A trigger acts like a key tapped once: the page gets "Pressed" and then "Released" on its
// channel, with the registered text. Since a registration is present, the answer is there as soon
// as the call returns, without pumping the loop.
TEST_F(GlobalShortcutFacilityTest, ATriggerReachesTheNewestRegistrationOfItsActionAsAPressAndARelease) {
    ASSERT_TRUE(registerAction("CommandOrControl+Alt+T", "translate", 1, page1_).ok());
    ASSERT_TRUE(registerAction("CommandOrControl+Alt+P", "popup", 2, page2_).ok());
    ASSERT_TRUE(registerOn("Alt+Q", 3, page1_).ok());  // no action: no trigger reaches it

    auto answer = trigger(ShortcutAction::Popup);
    ASSERT_EQ(answer->count, 1);
    EXPECT_TRUE(answer->status->ok());
    EXPECT_EQ(statesOn(*page2_, 2), kPressAndRelease);
    EXPECT_EQ(page2_->messages[0].second["shortcut"], "CommandOrControl+Alt+P");
    EXPECT_TRUE(page1_->messages.empty());

    // The accelerator taken over by another page, then the binding moved to another accelerator:
    // each time the trigger follows the newest registration of the action.
    ASSERT_TRUE(registerAction("CommandOrControl+Alt+T", "translate", 4, page2_).ok());
    EXPECT_TRUE(trigger(ShortcutAction::Translate)->status->ok());
    EXPECT_EQ(statesOn(*page2_, 4), kPressAndRelease);
    // Both accelerators now carry "translate", and the newer one wins. Channel 4 keeps the two
    // messages it had, which shows that a trigger goes to one registration and not to all that
    // share its action.
    ASSERT_TRUE(registerAction("Alt+Y", "translate", 5, page1_).ok());
    EXPECT_TRUE(trigger(ShortcutAction::Translate)->status->ok());
    EXPECT_EQ(statesOn(*page1_, 5), kPressAndRelease);
    EXPECT_EQ(statesOn(*page2_, 4), kPressAndRelease);
    EXPECT_TRUE(statesOn(*page1_, 3).empty());
}

// Before the first registration the trigger is answered with success at once and its run is kept
// for later. The popup registration arrives first and must not receive it, as the run waits for
// its own action.
TEST_F(GlobalShortcutFacilityTest, ATriggerBeforeAnyRegistrationIsTakenAndDeliveredWhenTheRegistrationArrives) {
    auto answer = trigger(ShortcutAction::Translate);
    ASSERT_EQ(answer->count, 1);
    EXPECT_TRUE(answer->status->ok()) << "the pages are still starting: the run is taken";

    ASSERT_TRUE(registerAction("CommandOrControl+Alt+P", "popup", 2).ok());
    ASSERT_TRUE(registerAction("CommandOrControl+Alt+T", "translate", 1).ok());
    // Delivery may come after register has returned, so the test pumps until both messages are
    // there.
    EXPECT_TRUE(testing::pumpUntil([&] { return statesOn(*page1_, 1).size() == 2; }));
    EXPECT_EQ(statesOn(*page1_, 1), kPressAndRelease);
    EXPECT_TRUE(statesOn(*page1_, 2).empty());
    EXPECT_EQ(answer->count, 1);
}

// Once something has been registered, a missing action is no longer taken on trust. The trigger
// waits for a short time, then either reaches a registration that arrived meanwhile or is refused
// with a text the user can act on.
TEST_F(GlobalShortcutFacilityTest, AnActionWithoutARegistrationIsRefusedUnlessItsBindingRenewsInTime) {
    ASSERT_TRUE(registerAction("CommandOrControl+Alt+T", "translate", 1).ok());
    ASSERT_TRUE(registerAction("CommandOrControl+Alt+P", "popup", 2).ok());
    // The enhance switch is off: its binding registers nothing.
    auto enhance = trigger(ShortcutAction::Enhance);
    ASSERT_TRUE(testing::pumpUntil([&] { return enhance->count > 0; }));
    ASSERT_FALSE(enhance->status->ok());
    EXPECT_EQ(enhance->status->error(),
              "the enhance shortcut is turned off: turn on Enhance Mode in Verbastra's settings (Shortcuts tab)");
    EXPECT_TRUE(page1_->messages.empty());

    // A binding renews itself by unregistering and registering again: a trigger in between waits.
    ASSERT_TRUE(call("unregister", {{"shortcuts", {"CommandOrControl+Alt+T"}}}).ok());
    auto translate = trigger(ShortcutAction::Translate);
    // Neither success nor refusal may be given yet, since the binding can still come back.
    EXPECT_EQ(translate->count, 0);
    ASSERT_TRUE(registerAction("CommandOrControl+Alt+T", "translate", 1).ok());
    ASSERT_TRUE(testing::pumpUntil([&] { return translate->count > 0; }));
    EXPECT_TRUE(translate->status->ok());
    EXPECT_EQ(statesOn(*page1_, 1), kPressAndRelease);

    // A trigger still waiting when the facility ends is answered too.
    ASSERT_TRUE(call("unregister", {{"shortcuts", {"CommandOrControl+Alt+P"}}}).ok());
    auto popup = trigger(ShortcutAction::Popup);
    EXPECT_EQ(popup->count, 0);
    // Destroying the facility must answer the waiting trigger, or its caller would wait forever.
    // The answer is a refusal and comes during reset(), without the loop running.
    facility_.reset();
    ASSERT_EQ(popup->count, 1);
    EXPECT_FALSE(popup->status->ok());
    // The trigger can still be called after the facility is gone. It has to refuse at once,
    // because the status is read straight after the call.
    EXPECT_FALSE(trigger(ShortcutAction::Translate)->status->ok());
}

// An action is optional, but if given it must be one of the known words; the number 3 gets the
// same refusal as an unknown word. Two shortcuts for one action are refused too, although each of
// them is valid alone. In every row the grab set stays empty.
TEST_F(GlobalShortcutFacilityTest, ARegistrationNamesOneKnownAction) {
    const std::pair<Json, std::string> cases[] = {
        {{{"shortcuts", {"Alt+Q"}}, {"handler", {{"__channel__", 1}}}, {"action", "bogus"}},
         "invalid action: expected \"translate\", \"popup\" or \"enhance\""},
        {{{"shortcuts", {"Alt+Q"}}, {"handler", {{"__channel__", 1}}}, {"action", 3}},
         "invalid action: expected \"translate\", \"popup\" or \"enhance\""},
        {{{"shortcuts", {"Alt+Q", "Alt+W"}}, {"handler", {{"__channel__", 1}}}, {"action", "popup"}},
         "invalid action: an action belongs to exactly one shortcut"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.dump());
        auto result = call("register", args);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), message);
        EXPECT_TRUE(state_->grabbed.empty());
    }
}

// Where programs cannot take keys, booking and grabbing come apart: registrations are still kept,
// so that triggers and queries work, but no grab is tried. Marking the combination as taken proves
// this, because an attempted grab would fail and the registration with it.
TEST_F(GlobalShortcutFacilityTest, ASessionThatTakesNoKeysStillBooksRegistrationsForTriggers) {
    state_->takesKeys = false;
    state_->taken.insert(parseAccelerator("Control+Alt+T").value());  // a grab would fail
    ASSERT_TRUE(registerAction("Control+Alt+T", "translate", 1).ok());
    // The cancel key is accepted in the same way, and the empty grab set below covers it too.
    ASSERT_TRUE(call("register_cancel_key", {{"handler", {{"__channel__", 2}}}}).ok());
    EXPECT_TRUE(isRegistered("Control+Alt+T"));
    EXPECT_TRUE(state_->grabbed.empty());

    EXPECT_TRUE(trigger(ShortcutAction::Translate)->status->ok());
    EXPECT_EQ(statesOn(*page1_, 1), kPressAndRelease);
    ASSERT_TRUE(call("unregister", {{"shortcuts", {"Control+Alt+T"}}}).ok());
    EXPECT_FALSE(isRegistered("Control+Alt+T"));
}

// The grabs must be given back when the facility ends, without an unregister from any page. The
// registrar goes with it, so the result is read from the state the fixture still holds.
TEST_F(GlobalShortcutFacilityTest, DestroyingTheFacilityReleasesItsGrabs) {
    ASSERT_TRUE(registerOn("Control+Alt+T", 1).ok());
    facility_.reset();
    EXPECT_TRUE(state_->grabbed.empty());
}

}  // namespace
}  // namespace verbastra
