/*
 * Turns a base address into allow-list patterns and hands them to the setter given at
 * construction. A refused request returns before the setter runs, so it leaves the current list as
 * it was.
 */
#include "features/web_access/web_access_facility.h"

#include "features/web_access/endpoint_patterns.h"

namespace verbastra {

namespace {

class WebAccessFacility : public Facility {
public:
    explicit WebAccessFacility(CorsAllowlistSetter apply) : apply_(std::move(apply)) {}

    std::string_view name() const override { return "web-access"; }
    std::vector<std::string_view> operations() const override { return {"allow_endpoint"}; }

    void invoke(std::string_view op, const Json& args, const Caller&, Reply reply) override {
        if (op != "allow_endpoint") return reply(fail("unknown web-access operation " + std::string(op)));
        if (!args.is_object() || !args.contains("baseUrl")) return reply(fail("missing argument baseUrl"));
        const Json& base = args.at("baseUrl");
        if (base.is_null()) {
            // Only an explicit null closes the list; a missing baseUrl was already answered as an
            // error.
            apply_({});
            return reply(Json(nullptr));
        }
        if (!base.is_string()) return reply(fail("invalid argument baseUrl: expected a text or null"));
        auto patterns = endpointPatterns(base.get<std::string>());
        if (!patterns) return reply(fail(patterns.error()));
        apply_(std::move(patterns.value()));
        reply(Json(nullptr));
    }

private:
    CorsAllowlistSetter apply_;
};

}  // namespace

std::unique_ptr<Facility> makeWebAccessFacility(CorsAllowlistSetter apply) {
    return std::make_unique<WebAccessFacility>(std::move(apply));
}

}  // namespace verbastra
