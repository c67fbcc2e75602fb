// The desktop notifier and the notification facility against a notification service of the
// test's own, exported on a private session bus (GTestDBus starts one).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/main_thread.h"
#include "features/notifications/notification_facility.h"
#include "platform/notifier.h"
#include "support/main_loop.h"

namespace verbastra {
namespace {

// GDBus checks incoming calls against these signatures before it hands them on, so the arguments
// of Notify have to agree with the format string that unpacks them in onCall.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// What the service received in each Notify call.
struct Received {
    std::string app;
    // Zero asks for a new notice; another number names the shown notice whose place this one
    // takes.
    guint32 replaces = 0;
    std::string title;
    std::string body;
};

// A notification service on the private bus; `markup` is whether it says it reads bodies as markup.
class FakeService {
public:
    FakeService(GDBusConnection* bus, bool markup) : markup_(markup) {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable{onCall, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so whoever sees the name on the
        // bus finds the object behind it already there.
        registration_ = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
        // The registration holds its own reference to the interface description, so the parsed
        // tree can go.
        g_dbus_node_info_unref(info);
        // This only starts the request. The name is ours once the main loop has delivered
        // onAcquired, which sets `owned`.
        owner_ = g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              onAcquired, nullptr, this, nullptr);
        bus_ = bus;
    }
    // Takes things back in reverse order: first the name, then the object. The connection is
    // borrowed from the fixture and has to be still open here.
    ~FakeService() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, registration_);
    }

    bool owned = false;
    std::vector<Received> received;
    std::vector<guint32> closed;

private:
    static void onAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeService*>(self)->owned = true;
    }

    // Runs from the main loop, so a test has to pump it before it can see a call recorded. Every
    // branch answers its invocation exactly once, as GDBus requires.
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeService*>(data);
        if (std::string(method) == "GetCapabilities") {
            // The "^as" format reads a string array up to its null entry, so both lists have to
            // end with one.
            const gchar* withMarkup[] = {"body", "body-markup", nullptr};
            const gchar* plain[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(^as)", self->markup_ ? withMarkup : plain));
            return;
        }
        if (std::string(method) == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            self->closed.push_back(id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        const gchar *app = nullptr, *icon = nullptr, *title = nullptr, *body = nullptr;
        guint32 replaces = 0;
        // "&s" lends pointers into the message instead of copying, and the null targets skip the
        // actions, the hints and the time-out.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &title, &body, nullptr, nullptr,
                      nullptr);
        // Received copies the borrowed strings, which are gone once the message is released.
        self->received.push_back(Received{app, replaces, title, body});
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 40 + self->received.size()));
    }

    bool markup_;
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
};

class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_thread::adopt();
        dbus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        // Starting the test bus also points the session bus address at it, so this has to come
        // before the connection is opened; otherwise the test would talk to the user's real
        // session.
        g_test_dbus_up(dbus_);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus_, nullptr);
    }
    // The order matters. The service still uses the connection in its destructor, and
    // g_test_dbus_down waits for the shared session connection to be destroyed, so our reference
    // has to be dropped before it.
    void TearDown() override {
        service_.reset();
        // Null if SetUp failed to connect, since TearDown runs in that case too.
        if (bus_) g_object_unref(bus_);
        g_test_dbus_down(dbus_);
        g_object_unref(dbus_);
    }

    void startService(bool markup) {
        service_ = std::make_unique<FakeService>(bus_, markup);
        // Waits until the name is taken, so that a notifier used afterwards finds a service to
        // talk to.
        ASSERT_TRUE(testing::pumpUntil([&] { return service_->owned; }));
    }

    // The facility's answer to one notify call: "" once shown, else the rejection.
    std::string notify(Facility& facility, const Json& args) {
        std::optional<std::string> answer;
        facility.invoke("notify", args, Caller{"settings", 1, nullptr},
                        [&](Result<Json> result) { answer = result ? std::string() : result.error(); });
        // The service lives in this same process, so only a running main loop lets it receive the
        // call and send its answer back.
        EXPECT_TRUE(testing::pumpUntil([&] { return answer.has_value(); }));
        return answer.value_or("no answer");
    }

    GTestDBus* dbus_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::unique_ptr<FakeService> service_;
};

// The notice that stands in for the loading window goes when the run ends, also when the run ends
// before the service has answered the Notify call.
TEST_F(DesktopNotifierTest, AWithdrawnNoticeIsClosedEvenBeforeTheServiceNumberedIt) {
    startService(false);
    auto notifier = makeDesktopNotifier();
    int answers = 0;
    notifier->show(Notice{"Verbastra", "Working on your text…", true}, [&](Result<std::uint32_t>) { ++answers; });
    // The answer has arrived by the end of this wait, so the withdrawal below starts with the
    // notice's number known.
    ASSERT_TRUE(testing::pumpUntil([&] { return answers == 1; }));
    notifier->withdraw();
    ASSERT_TRUE(testing::pumpUntil([&] { return service_->closed.size() == 1; }));
    // The service numbers notices as 40 plus the Notify calls received so far, so the first one is
    // 41 and the second 42.
    EXPECT_EQ(service_->closed[0], 41u);

    // Shown and withdrawn in one go: closed once its number is known, and a new notice starts afresh.
    notifier->show(Notice{"Verbastra", "Working on your text…", true}, [&](Result<std::uint32_t>) { ++answers; });
    // The main loop has not run since show(), so the number cannot be known yet; the notifier has
    // to keep the withdrawal in mind until the answer brings 42.
    notifier->withdraw();
    ASSERT_TRUE(testing::pumpUntil([&] { return service_->closed.size() == 2; }));
    EXPECT_EQ(service_->closed[1], 42u);
    // The withdrawn notice 41 must not be named as the one to replace.
    EXPECT_EQ(service_->received[1].replaces, 0u);
    notifier->withdraw();  // nothing left to close
    // The condition never holds, so this simply runs the loop for 100 ms and gives a stray close
    // call time to arrive.
    testing::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(service_->closed.size(), 2u);
}

TEST_F(DesktopNotifierTest, ShowsPlainTextAndReplacesItsEarlierNotice) {
    struct Case {
        bool markup;
        std::string body, shown;
    };
    const Case cases[] = {
        // A service error text with what a markup service would take for tags and entities.
        {true, "HTTP 500: <html> & more", "HTTP 500: &lt;html&gt; &amp; more"},
        {false, "HTTP 500: <html> & more", "HTTP 500: <html> & more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        startService(c.markup);
        // A new notifier for each round starts without an earlier notice, which is why the first
        // call below replaces nothing.
        auto facility = makeNotificationFacility(makeDesktopNotifier());
        EXPECT_EQ(notify(*facility, {{"title", "Verbastra: the translation failed"}, {"body", c.body}}), "");
        EXPECT_EQ(notify(*facility, {{"title", "Verbastra: the translation failed"}, {"body", "No text selected"}}),
                  "");
        ASSERT_EQ(service_->received.size(), 2u);
        EXPECT_EQ(service_->received[0].app, "Verbastra");
        EXPECT_EQ(service_->received[0].title, "Verbastra: the translation failed");
        EXPECT_EQ(service_->received[0].body, c.shown);
        EXPECT_EQ(service_->received[0].replaces, 0u);
        // The second failure takes the first one's place instead of piling up.
        EXPECT_EQ(service_->received[1].replaces, 41u);
        // Needed before the next round: startService builds the new service before it lets go of
        // the old one, and both would claim the same object path and bus name.
        service_.reset();
    }
}

TEST_F(DesktopNotifierTest, ALongBodyIsCutAtAWholeCharacter) {
    startService(false);
    auto facility = makeNotificationFacility(makeDesktopNotifier());
    std::string body;
    for (int i = 0; i < 400; ++i) body += "é";  // two bytes each
    // The body has 1 + 400 * 2 = 801 bytes, and each "é" now starts at an odd offset, so a cut
    // after any even number of bytes up to 800 would split one.
    body = "x" + body;                          // so the byte limit falls inside a character
    EXPECT_EQ(notify(*facility, {{"title", "t"}, {"body", body}}), "");
    ASSERT_EQ(service_->received.size(), 1u);
    const std::string& shown = service_->received[0].body;
    EXPECT_LT(shown.size(), body.size());
    EXPECT_TRUE(g_utf8_validate(shown.c_str(), static_cast<gssize>(shown.size()), nullptr)) << shown;
    // A whole letter has to stand before the ellipsis, so the cut moved to a character boundary
    // instead of leaving half a letter.
    EXPECT_TRUE(shown.ends_with("é…")) << shown;
}

TEST_F(DesktopNotifierTest, WithoutAServiceOrWithBadArgumentsThePageHearsWhy) {
    auto facility = makeNotificationFacility(makeDesktopNotifier());
    // No service was started, so nobody owns the name on the private bus. Only a part of the
    // message is compared, which leaves room for further detail around it.
    EXPECT_NE(notify(*facility, {{"title", "t"}, {"body", "b"}}).find("no notification service answers"),
              std::string::npos);
    // The bad arguments get their own errors although no service runs either, so they are checked
    // before the notice is sent.
    EXPECT_EQ(notify(*facility, {{"title", "t"}}), "missing required key body");
    EXPECT_EQ(notify(*facility, {{"title", ""}, {"body", "b"}}), "invalid title: it is empty");
    EXPECT_EQ(notify(*facility, {{"title", 3}, {"body", "b"}}), "invalid type for key title");
}

}  // namespace
}  // namespace verbastra
