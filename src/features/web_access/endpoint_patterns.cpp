#include "features/web_access/endpoint_patterns.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/glib_ptr.h"

namespace verbastra {

namespace {

// The two addresses the engine reaches under the base: the request and the settings' model list.
constexpr const char* kEndpointPaths[] = {"/chat/completions", "/models"};

Error refused(const std::string& baseUrl, const char* why) {
    return Error{"Refused to open " + baseUrl.substr(0, 200) + " to the pages: " + why};
}

// GLib hands the host back with its percent escapes decoded, so "%2A" would become the
// allow-list's wildcard and "%40" or "%2F" would move the entries to another host. A host is
// taken only as a name of letters, digits, '-', '.' and '_' (international names arrive in their
// ASCII form), or as an IP address without a zone ("%eth0" cannot be written in a pattern).
bool isPlainHost(const char* host) {
    if (std::strchr(host, '%')) return false;
    if (g_hostname_is_ip_address(host)) return true;
    return std::all_of(host, host + std::strlen(host),
                       [](unsigned char c) { return g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

}  // namespace

Result<std::vector<std::string>> endpointPatterns(const std::string& baseUrl) {
    // "*" is the allow-list's wildcard; blanks and control characters have no place in an address.
    const bool unsafe =
        std::any_of(baseUrl.begin(), baseUrl.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '*'; });
    if (unsafe) return refused(baseUrl, "the address contains a wildcard, a blank or a control character");

    GError* rawError = nullptr;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(baseUrl.c_str(), G_URI_FLAGS_ENCODED, &rawError),
                                                      &g_uri_unref);
    const GErrorPtr error(rawError);
    if (!uri) return refused(baseUrl, error ? error->message : "not an address");
    const std::string scheme = g_uri_get_scheme(uri.get());
    if (scheme != "http" && scheme != "https") return refused(baseUrl, "only http and https addresses are allowed");
    const char* host = g_uri_get_host(uri.get());
    if (!host || !*host) return refused(baseUrl, "the address names no host");
    if (!isPlainHost(host)) return refused(baseUrl, "the host name holds characters that a host name cannot have");
    if (g_uri_get_userinfo(uri.get()) || g_uri_get_query(uri.get()) || g_uri_get_fragment(uri.get())) {
        return refused(baseUrl, "credentials, query and fragment are not allowed in the address");
    }

    std::string hostPart = host;
    if (hostPart.find(':') != std::string::npos) hostPart = "[" + hostPart + "]";  // IPv6 literal
    std::string path = g_uri_get_path(uri.get());
    while (!path.empty() && path.back() == '/') path.pop_back();

    std::vector<std::string> patterns;
    for (const char* endpoint : kEndpointPaths) patterns.push_back(scheme + "://" + hostPart + path + endpoint);
    return patterns;
}

}  // namespace verbastra
