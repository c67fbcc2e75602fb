/*
 * Checks how a base address becomes the list of address patterns that may be reached, first
 * through endpointPatterns and then through the facility's allow_endpoint operation. The facility
 * passes an accepted list to a callback, and the last test captures it there to see what was
 * applied.
 */
#include <gtest/gtest.h>

#include <optional>

#include "features/web_access/endpoint_patterns.h"
#include "features/web_access/web_access_facility.h"

namespace verbastra {
namespace {

using Patterns = std::vector<std::string>;

TEST(EndpointPatternsTest, OpensOnlyTheTwoAddressesUnderTheBase) {
    const std::pair<const char*, Patterns> cases[] = {
        {"http://localhost:11434/v1", {"http://localhost/v1/chat/completions", "http://localhost/v1/models"}},
        {"https://gw.example.com/openai/v1/",
         {"https://gw.example.com/openai/v1/chat/completions", "https://gw.example.com/openai/v1/models"}},
        {"http://[::1]:8080", {"http://[::1]/chat/completions", "http://[::1]/models"}},
        {"http://127.0.0.1:1234/v1%20x",
         {"http://127.0.0.1/v1%20x/chat/completions", "http://127.0.0.1/v1%20x/models"}},
    };
    for (const auto& [base, expected] : cases) {
        auto patterns = endpointPatterns(base);
        ASSERT_TRUE(patterns) << base << ": " << patterns.error();
        EXPECT_EQ(patterns.value(), expected) << base;
    }
}

TEST(EndpointPatternsTest, RefusesAnythingThatWouldOpenMore) {
    for (const char* base :
         {"file:///etc", "ftp://host/v1", "verbastra://app/", "http://*/v1", "http://host/*", "http://host/v1?x=1",
          "http://host/v1#frag", "http://user:pw@host/v1", "http://host/a b", "http:///v1", "not an address", "",
          // Escapes in the host: a wildcard, another host behind "@" or "/", an unparsable pattern.
          "http://%2A.example.com/v1", "http://user%40evil.example/v1", "http://evil.example%2Fx/v1",
          "http://%25utp/v1", "http://a%3Fb/v1", "http://[fe80::1%25eth0]/v1"}) {
        auto patterns = endpointPatterns(base);
        EXPECT_FALSE(patterns) << base;
        if (!patterns) EXPECT_NE(patterns.error().find("Refused to open"), std::string::npos) << patterns.error();
    }
}

TEST(WebAccessFacilityTest, ReplacesTheListClosesItWithNullAndRejectsBadArguments) {
    // An empty optional means the callback has not run, which differs from a run with an empty
    // list.
    std::optional<Patterns> applied;
    auto facility = makeWebAccessFacility([&](Patterns patterns) { applied = std::move(patterns); });
    auto call = [&](const Json& args) {
        std::optional<Result<Json>> answer;
        facility->invoke("allow_endpoint", args, Caller{}, [&](Result<Json> r) { answer = std::move(r); });
        // The reply must arrive before invoke returns, since value() throws on an empty optional.
        return answer.value();
    };

    EXPECT_TRUE(call({{"baseUrl", "http://localhost:11434/v1"}}));
    EXPECT_EQ(applied, (Patterns{"http://localhost/v1/chat/completions", "http://localhost/v1/models"}));

    EXPECT_TRUE(call({{"baseUrl", nullptr}}));
    EXPECT_EQ(applied, Patterns{});

    // Clears the list left by the null call, so that a value seen below can only come from a
    // refused call.
    applied.reset();
    EXPECT_FALSE(call({{"baseUrl", "http://*/v1"}}));
    EXPECT_FALSE(call({{"baseUrl", 3}}));
    EXPECT_FALSE(call(Json::object()));
    EXPECT_FALSE(applied) << "a refused call leaves the list as it was";
}

}  // namespace
}  // namespace verbastra
