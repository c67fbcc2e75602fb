// The Wayland registrar against a GlobalShortcuts portal stand-in on a private bus. Runs alone as
// unit_session (or ctest -R PortalRegistrar).

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/wayland/portal_hotkey_registrar.h"
#include "support/main_loop.h"
#include "support/private_bus.h"

namespace verbastra {
namespace {

using testing::PortalStandIn;
using testing::PrivateBus;
using testing::pumpUntil;
using testing::VariantPtr;

// Both test combinations carry a modifier other than Shift. Control, Alt or Super is what grab()
// demands before it asks the portal, as the Escape test below shows.
constexpr HotkeyCombo kCtrlAltT{kHotkeyControl | kHotkeyAlt, XKB_KEY_t};
constexpr HotkeyCombo kShiftSuperF5{kHotkeyShift | kHotkeySuper, XKB_KEY_F5};

struct Sent {
    std::string id;
    std::string description;
    std::string preferredTrigger;
    bool operator==(const Sent&) const = default;
};

// One recorded bind call: the session handle it was made on and the full list sent with it. Tests
// match the handle against closedSessions() to see which session was given up.
struct Binding {
    std::string session;
    std::vector<Sent> shortcuts;
};

struct Event {
    HotkeyCombo combo;
    HotkeyState state;
    bool operator==(const Event&) const = default;
};

class PortalRegistrar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = new PrivateBus(); }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        main_thread::adopt();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a bus
        // that did not come up. TearDown still runs then, and resetting its empty pointers does
        // nothing.
        ASSERT_TRUE(bus_->failure().empty()) << bus_->failure();
    }

    // The stand-in answers BindShortcuts with `bindAnswer`; then the registrar under test.
    void start(unsigned bindAnswer = 0) {
        portal_ = std::make_unique<PortalStandIn>(*bus_, bindAnswer);
        ASSERT_TRUE(portal_->failure().empty()) << portal_->failure();
        registrar_ = makePortalHotkeyRegistrar(bus_->address());
        registrar_->setListener([this](const HotkeyCombo& combo, HotkeyState state) {
            events_.push_back({combo, state});
        });
    }

    void TearDown() override {
        // The registrar goes first, while the portal it talks to is still there. Its listener also
        // writes to events_ through `this`, and events_ is declared later, so it would be
        // destroyed before registrar_ if that were left to the fixture's destructor.
        registrar_.reset();
        portal_.reset();
    }

    std::vector<Binding> bindings() {
        VariantPtr reply = portal_->control("Bindings", nullptr, "(a(sa(sss)))");
        std::vector<Binding> out;
        // Without a reply the list is empty, so a test sees a wrong count instead of a crash on a
        // null variant.
        if (!reply) return out;
        GVariantIter* calls = nullptr;
        g_variant_get(reply.get(), "(a(sa(sss)))", &calls);
        const gchar* session = nullptr;
        GVariantIter* listed = nullptr;
        // The & makes `session` point into `reply`, which therefore has to outlive the loop;
        // Binding copies the text. The nested array yields a newly allocated iterator in each
        // round, so `listed` is freed inside the loop.
        while (g_variant_iter_next(calls, "(&sa(sss))", &session, &listed)) {
            Binding binding{session, {}};
            const gchar *id, *description, *trigger;
            while (g_variant_iter_next(listed, "(&s&s&s)", &id, &description, &trigger)) {
                binding.shortcuts.push_back({id, description, trigger});
            }
            g_variant_iter_free(listed);
            out.push_back(std::move(binding));
        }
        g_variant_iter_free(calls);
        return out;
    }

    std::vector<std::string> closedSessions() {
        VariantPtr reply = portal_->control("Closed", nullptr, "(as)");
        std::vector<std::string> out;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(as)", &iter);
        const gchar* handle = nullptr;
        while (g_variant_iter_next(iter, "&s", &handle)) out.emplace_back(handle);
        g_variant_iter_free(iter);
        return out;
    }

    // The portal sends Activated or Deactivated for `id`, as a key would.
    void portalEmits(const char* signal, const std::string& id) {
        ASSERT_TRUE(portal_->control("Emit", g_variant_new("(ss)", signal, id.c_str()), "()"));
    }

    // Waits until `count` events arrived.
    bool eventsArrive(std::size_t count) {
        return pumpUntil([&] { return events_.size() >= count; });
    }

    static PrivateBus* bus_;
    std::unique_ptr<PortalStandIn> portal_;
    std::unique_ptr<HotkeyRegistrar> registrar_;
    std::vector<Event> events_;
};

PrivateBus* PortalRegistrar::bus_ = nullptr;

// The modifier flags are a bit mask without an order, so the text fixes one: CTRL, ALT, SHIFT,
// LOGO, then the key. A mask of 0 gives the key name alone. The fourth case is the Unicode keysym
// 0x01000000 + 0x20AC = 0x010020AC, which must come out under its name EuroSign and not as a
// number.
TEST(PortalTriggerText, IsWrittenAsPortalsReadIt) {
    const struct {
        HotkeyCombo combo;
        const char* text;
    } cases[] = {
        {kCtrlAltT, "CTRL+ALT+t"},
        {kShiftSuperF5, "SHIFT+LOGO+F5"},
        {{kHotkeyControl | kHotkeyAlt | kHotkeyShift | kHotkeySuper, XKB_KEY_space}, "CTRL+ALT+SHIFT+LOGO+space"},
        {{kHotkeyControl, 0x01000000u + 0x20AC}, "CTRL+EuroSign"},
        {{0, XKB_KEY_F9}, "F9"},
    };
    for (const auto& c : cases) EXPECT_EQ(xdgTriggerText(c.combo), c.text);
}

TEST_F(PortalRegistrar, EachGrabBindsTheWholeListInANewSessionWithTriggerTextsAsIds) {
    start();
    ASSERT_TRUE(registrar_->takesKeys());
    ASSERT_TRUE(registrar_->grab(kCtrlAltT));
    ASSERT_TRUE(registrar_->grab(kShiftSuperF5));
    EXPECT_TRUE(registrar_->grab(kCtrlAltT));  // held already: the portal is not asked again

    const std::vector<Binding> calls = bindings();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].shortcuts, (std::vector<Sent>{{"CTRL+ALT+t", "Verbastra: CTRL+ALT+t", "CTRL+ALT+t"}}));
    // The second call repeats the first shortcut, because a new session starts with nothing bound
    // and would otherwise lose it. The list follows the order of the grabs.
    EXPECT_EQ(calls[1].shortcuts, (std::vector<Sent>{{"CTRL+ALT+t", "Verbastra: CTRL+ALT+t", "CTRL+ALT+t"},
                                                     {"SHIFT+LOGO+F5", "Verbastra: SHIFT+LOGO+F5", "SHIFT+LOGO+F5"}}));
    EXPECT_NE(calls[0].session, calls[1].session);
    // The first session goes once the second holds; the portal may bind a session only once.
    EXPECT_TRUE(pumpUntil([&] { return closedSessions() == std::vector<std::string>{calls[0].session}; }));
}

TEST_F(PortalRegistrar, ActivatedAndDeactivatedArePressAndReleaseOfTheirCombination) {
    start();
    ASSERT_TRUE(registrar_->grab(kCtrlAltT));
    ASSERT_TRUE(registrar_->grab(kShiftSuperF5));

    portalEmits("Activated", "SHIFT+LOGO+F5");
    portalEmits("Activated", "SHIFT+LOGO+F5");  // held: still one press
    portalEmits("Deactivated", "SHIFT+LOGO+F5");
    portalEmits("Deactivated", "SHIFT+LOGO+F5");  // no second release
    portalEmits("Activated", "CTRL+ALT+t");
    // Five signals make three events: the four for F5 collapse into one press and one release, and
    // the fifth is the press of the other combination.
    ASSERT_TRUE(eventsArrive(3));
    portalEmits("Deactivated", "CTRL+ALT+t");
    ASSERT_TRUE(eventsArrive(4));
    EXPECT_EQ(events_, (std::vector<Event>{{kShiftSuperF5, HotkeyState::Pressed},
                                           {kShiftSuperF5, HotkeyState::Released},
                                           {kCtrlAltT, HotkeyState::Pressed},
                                           {kCtrlAltT, HotkeyState::Released}}));
}

TEST_F(PortalRegistrar, UngrabStopsPressesAtOnceAndRebindsTheRestOnceSettled) {
    start();
    ASSERT_TRUE(registrar_->grab(kCtrlAltT));
    ASSERT_TRUE(registrar_->grab(kShiftSuperF5));
    registrar_->ungrab(kCtrlAltT);

    portalEmits("Activated", "CTRL+ALT+t");
    portalEmits("Activated", "SHIFT+LOGO+F5");
    ASSERT_TRUE(eventsArrive(1));
    // The portal still has both combinations bound here, since the rebind waits. Signals arrive in
    // order, so a press of the released combination that slipped through would stand first in this
    // list.
    EXPECT_EQ(events_, (std::vector<Event>{{kShiftSuperF5, HotkeyState::Pressed}}));

    // Two grabs made two calls; the third is the delayed rebind, which needs the main loop to
    // turn.
    ASSERT_TRUE(pumpUntil([&] { return bindings().size() == 3; }));
    std::vector<Binding> calls = bindings();
    EXPECT_EQ(calls[2].shortcuts, (std::vector<Sent>{{"SHIFT+LOGO+F5", "Verbastra: SHIFT+LOGO+F5", "SHIFT+LOGO+F5"}}));
    EXPECT_TRUE(pumpUntil([&] { return closedSessions().size() == 2; }));

    // The last one let go: its session closes and nothing new is bound.
    registrar_->ungrab(kShiftSuperF5);
    EXPECT_TRUE(pumpUntil([&] { return closedSessions().size() == 3; }));
    EXPECT_EQ(closedSessions(), (std::vector<std::string>{calls[0].session, calls[1].session, calls[2].session}));
    EXPECT_EQ(bindings().size(), 3u);
}

TEST_F(PortalRegistrar, ARegistrationRenewedAtOnceDoesNotAskTheDesktopAgain) {
    start();
    ASSERT_TRUE(registrar_->grab(kCtrlAltT));
    ASSERT_TRUE(registrar_->grab(kShiftSuperF5));
    // A page's renewal: unregister, then register again.
    registrar_->ungrab(kCtrlAltT);
    // No main loop turn lies between the two calls, so the rebind that ungrab() put off has not
    // run yet and finds the list whole again.
    ASSERT_TRUE(registrar_->grab(kCtrlAltT));
    portalEmits("Activated", "CTRL+ALT+t");
    ASSERT_TRUE(eventsArrive(1));
    EXPECT_EQ(events_, (std::vector<Event>{{kCtrlAltT, HotkeyState::Pressed}}));

    // The next real change is the only rebind, and it keeps the renewed one.
    registrar_->ungrab(kShiftSuperF5);
    ASSERT_TRUE(pumpUntil([&] { return bindings().size() == 3; }));
    // Index 2 is the call after the two grabs. Had the renewal caused a bind of its own, that call
    // would stand here and list both combinations.
    EXPECT_EQ(bindings()[2].shortcuts, (std::vector<Sent>{{"CTRL+ALT+t", "Verbastra: CTRL+ALT+t", "CTRL+ALT+t"}}));
}

TEST_F(PortalRegistrar, ASignalFromAnotherClientOfTheBusIsIgnored) {
    start();
    ASSERT_TRUE(registrar_->grab(kCtrlAltT));
    // The forged signal must carry the live session handle, so that its sender is the only thing
    // that can give it away.
    VariantPtr session = portal_->control("CurrentSession", nullptr, "(o)");
    const gchar* handle = nullptr;
    g_variant_get(session.get(), "(&o)", &handle);

    // Same interface, path, session and id as the portal's, from a stranger's connection.
    testing::ConnectionPtr stranger = bus_->connect();
    // The null destination makes this a broadcast. The null after the timestamp stands for an
    // empty a{sv}, and guint64{1} matters because the variadic call reads 8 bytes for the t.
    ASSERT_TRUE(g_dbus_connection_emit_signal(
        stranger.get(), nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.GlobalShortcuts",
        "Activated", g_variant_new("(osta{sv})", handle, "CTRL+ALT+t", guint64{1}, nullptr), nullptr));
    ASSERT_TRUE(g_dbus_connection_flush_sync(stranger.get(), nullptr, nullptr));
    portalEmits("Deactivated", "CTRL+ALT+t");  // would be the release of the stranger's press
    portalEmits("Activated", "CTRL+ALT+t");
    ASSERT_TRUE(eventsArrive(1));
    // If the stranger's signal had counted, the list would begin with press, release, press. As it
    // is, the portal's Deactivated finds nothing held and the first event is the portal's own
    // press.
    EXPECT_EQ(events_, (std::vector<Event>{{kCtrlAltT, HotkeyState::Pressed}}));
}

TEST_F(PortalRegistrar, TheUsersRefusalFailsTheGrabWithAClearText) {
    start(/*bindAnswer=*/1);
    const Status status = registrar_->grab(kCtrlAltT);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "the shortcut was declined in the desktop's confirmation dialog");
    // The refused session is closed at once; nothing is held.
    const std::vector<Binding> calls = bindings();
    // The request did reach the portal, so this refusal is the portal's answer and not a check
    // made before asking.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(pumpUntil([&] { return closedSessions() == std::vector<std::string>{calls[0].session}; }));
}

TEST_F(PortalRegistrar, AKeyWithoutModifiersIsRefusedWithoutAskingTheDesktop) {
    start();
    const Status status = registrar_->grab({0, XKB_KEY_Escape});
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("without Control, Alt or Super"), std::string::npos);
    EXPECT_TRUE(bindings().empty());
}

TEST_F(PortalRegistrar, WithoutThePortalNoKeysAreTakenAndRegistrationsAreKept) {
    // No stand-in: nothing on the private bus owns the portal's name.
    registrar_ = makePortalHotkeyRegistrar(bus_->address());
    EXPECT_FALSE(registrar_->takesKeys());
    // grab() succeeds although no key will arrive, so its status alone does not tell whether
    // shortcuts work; takesKeys() does.
    EXPECT_TRUE(registrar_->grab(kCtrlAltT));
}

}  // namespace
}  // namespace verbastra
