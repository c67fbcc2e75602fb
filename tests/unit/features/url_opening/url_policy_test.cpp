/*
 * Runs a table of addresses through checkOpenableUrl and compares only whether each result is ok
 * with the expected verdict.
 */
#include "features/url_opening/url_policy.h"

#include <gtest/gtest.h>

namespace verbastra {
namespace {

TEST(UrlPolicyTest, OnlyWebMailAndPhoneAddressesOpen) {
    const std::pair<const char*, bool> cases[] = {
        {"https://console.groq.com/keys", true},
        {"http://example.org", true},
        {"mailto:help@example.org", true},
        {"tel:+6212345", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"HTTPS://upper.example", false},
        {"ssh://host", false},
        {"https://example.org/\nrm -rf", false},
        {"", false},
    };
    for (auto [url, allowed] : cases) EXPECT_EQ(checkOpenableUrl(url).ok(), allowed) << url;
}

}  // namespace
}  // namespace verbastra
