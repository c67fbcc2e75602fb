/*
 * Turns a page's notify call into a desktop notification. The arguments are checked at once, while
 * the answer for a valid call comes later, from the notifier's callback.
 */
#include "features/notifications/notification_facility.h"

#include <string>
#include <utility>

#include <glib.h>

#include "common/main_thread.h"

namespace verbastra {

namespace {

class NotificationFacility final : public Facility {
public:
    explicit NotificationFacility(std::unique_ptr<Notifier> notifier) : notifier_(std::move(notifier)) {}

    std::string_view name() const override { return "notification"; }
    std::vector<std::string_view> operations() const override { return {"notify"}; }

    void invoke(std::string_view op, const Json& args, const Caller&, Reply reply) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (op != "notify") return reply(fail("unknown operation notification|" + std::string(op)));
        auto title = requireArg(args, "title", Json::value_t::string);
        if (!title) return reply(fail(title.error()));
        auto body = requireArg(args, "body", Json::value_t::string);
        if (!body) return reply(fail(body.error()));
        // This comes after both type checks because get_ref needs the value to be a string. An
        // empty body is let through.
        if (title.value().get_ref<const std::string&>().empty()) return reply(fail("invalid title: it is empty"));
        // The reply moves into the callback, so nothing after this call may use it. The texts are
        // copied into the notice and do not depend on args. On success the number that the
        // notifier reports is dropped and the page gets null.
        notifier_->show(Notice{title.value().get<std::string>(), body.value().get<std::string>()},
                        [reply = std::move(reply)](const Result<std::uint32_t>& shown) {
                            if (!shown) return reply(fail(shown.error()));
                            reply(Json(nullptr));
                        });
    }

private:
    std::unique_ptr<Notifier> notifier_;
};

}  // namespace

std::unique_ptr<Facility> makeNotificationFacility(std::unique_ptr<Notifier> notifier) {
    return std::make_unique<NotificationFacility>(std::move(notifier));
}

std::unique_ptr<Facility> makeNotificationFacility() { return makeNotificationFacility(makeDesktopNotifier()); }

}  // namespace verbastra
