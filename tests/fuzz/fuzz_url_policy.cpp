// Addresses that pages ask the desktop to open, and the base address of the user's own model
// server that opens the web view's CORS allow-list: both are page input.
#include <glib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "features/url_opening/url_policy.h"
#include "features/web_access/endpoint_patterns.h"

using namespace verbastra;

namespace {

using UriPtr = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

UriPtr parse(const std::string& text) {
    return UriPtr(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr), &g_uri_unref);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

void checkOpenable(const std::string& url) {
    if (!checkOpenableUrl(url)) return;
    // Only web, mail and phone addresses reach the desktop's URL handler, and never a control character.
    static constexpr std::array<std::string_view, 4> kSchemes = {"http://", "https://", "mailto:", "tel:"};
    bool allowed = false;
    for (std::string_view scheme : kSchemes) allowed = allowed || startsWith(url, scheme);
    if (!allowed || hasControlCharacter(url)) std::abort();
}

void checkEndpointPatterns(const std::string& base) {
    const auto patterns = endpointPatterns(base);
    if (!patterns) return;
    // Exactly the two endpoints under the base, on the base's own host: no wildcard, no blank, no
    // credentials, query or fragment that would widen or bend the allow-list.
    static constexpr std::array<std::string_view, 2> kEndpoints = {"/chat/completions", "/models"};
    if (patterns.value().size() != kEndpoints.size()) std::abort();
    const UriPtr baseUri = parse(base);
    if (!baseUri) std::abort();
    for (std::size_t i = 0; i < kEndpoints.size(); ++i) {
        const std::string& pattern = patterns.value()[i];
        if (pattern.find_first_of("* ") != std::string::npos || hasControlCharacter(pattern)) std::abort();
        if (!(startsWith(pattern, "http://") || startsWith(pattern, "https://"))) std::abort();
        if (!std::string_view(pattern).ends_with(kEndpoints[i])) std::abort();
        const UriPtr uri = parse(pattern);
        if (!uri || g_uri_get_userinfo(uri.get()) || g_uri_get_query(uri.get()) || g_uri_get_fragment(uri.get())) {
            std::abort();
        }
        if (g_strcmp0(g_uri_get_host(uri.get()), g_uri_get_host(baseUri.get())) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkOpenable(text);
    checkEndpointPatterns(text);
    return 0;
}
