/*
 * Checks how the event facility routes messages between pages. A page listens with an event name
 * and a channel number and gets a listener id back; an emit then sends the event, that id and the
 * payload to the channel of each matching listener. Recording pages stand in for the windows, so
 * the tests count and compare what arrived, also after a listener was removed or its page has
 * died.
 */
#include "features/events/event_facility.h"

#include <gtest/gtest.h>

#include <mutex>

namespace verbastra {
namespace {

class RecordingPage : public ChannelTarget {
public:
    // After kill() a message is refused and not recorded, so the list holds only what reached a
    // living page.
    bool send(std::int64_t channelId, const Json& payload) override {
        if (!alive_) return false;
        std::lock_guard lock(mutex_);
        messages.push_back({channelId, payload});
        return true;
    }
    bool alive() const override { return alive_; }
    void kill() { alive_ = false; }

    std::vector<std::pair<std::int64_t, Json>> messages;

private:
    std::mutex mutex_;
    bool alive_ = true;
};

// Expects the reply before invoke returns, because the callback writes to a local; without one the
// result is the error "no reply".
Result<Json> call(Facility& facility, const std::string& op, const Json& args, const Caller& caller) {
    std::optional<Result<Json>> answer;
    facility.invoke(op, args, caller, [&](Result<Json> r) { answer = std::move(r); });
    return answer.value_or(Result<Json>(fail("no reply")));
}

TEST(EventFacilityTest, EmitReachesEveryLivingListenerWithItsId) {
    auto events = makeEventFacility();
    auto settings = std::make_shared<RecordingPage>();
    auto popup = std::make_shared<RecordingPage>();
    Caller fromSettings{"settings", 1, settings};
    Caller fromPopup{"popup", 2, popup};

    // The handler object carries the page's channel number, 7 here, while the value returned is
    // the listener's id, which unlisten later takes as eventId.
    auto a =
        call(*events, "listen", {{"event", "translation-cancel"}, {"handler", {{"__channel__", 7}}}}, fromSettings);
    auto b = call(*events, "listen", {{"event", "translation-cancel"}, {"handler", {{"__channel__", 3}}}}, fromPopup);
    auto other =
        call(*events, "listen", {{"event", "translation-result"}, {"handler", {{"__channel__", 4}}}}, fromPopup);
    ASSERT_TRUE(a.ok() && b.ok() && other.ok());

    const Json payload = {{"note", "<script>\"quoted\"</script>"}};
    ASSERT_TRUE(call(*events, "emit", {{"event", "translation-cancel"}, {"payload", payload}}, fromPopup).ok());
    ASSERT_EQ(settings->messages.size(), 1u);
    EXPECT_EQ(settings->messages[0].first, 7);
    // The channel number is only the address; the message itself names the listener by its id.
    EXPECT_EQ(settings->messages[0].second,
              (Json{{"event", "translation-cancel"}, {"id", a.value()}, {"payload", payload}}));
    ASSERT_EQ(popup->messages.size(), 1u);
    EXPECT_EQ(popup->messages[0].first, 3);

    // emit_to reaches one window; unlisten and a dead page stop delivery.
    ASSERT_TRUE(call(*events, "emit_to", {{"target", "popup"}, {"event", "translation-cancel"}}, fromSettings).ok());
    // Both pages listen to this event, so the unchanged count shows that the target label picked
    // the page.
    EXPECT_EQ(settings->messages.size(), 1u);
    EXPECT_EQ(popup->messages.size(), 2u);
    ASSERT_TRUE(call(*events, "unlisten", {{"event", "translation-cancel"}, {"eventId", b.value()}}, fromPopup).ok());
    settings->kill();
    // With one listener removed and the other page dead nobody is left to reach, yet the emit
    // still has to succeed.
    ASSERT_TRUE(call(*events, "emit", {{"event", "translation-cancel"}}, fromPopup).ok());
    EXPECT_EQ(popup->messages.size(), 2u);
}

TEST(EventFacilityTest, RejectsBadEventNamesAndHandlers) {
    auto events = makeEventFacility();
    Caller caller{"settings", 1, std::make_shared<RecordingPage>()};
    EXPECT_FALSE(call(*events, "emit", {{"event", "bad name!"}}, caller).ok());
    EXPECT_FALSE(call(*events, "emit", Json::object(), caller).ok());
    EXPECT_FALSE(call(*events, "listen", {{"event", "x"}, {"handler", 5}}, caller).ok());
}

}  // namespace
}  // namespace verbastra
