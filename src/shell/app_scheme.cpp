/*
 * Answers requests for the program's own scheme from the asset table. registerAppScheme hands
 * WebKit the table's address, serve gets it back with each request and looks up the path, and
 * finishWith wraps the body or the 404 text in a response.
 */
#include "shell/app_scheme.h"

#include <webkit2/webkit2.h>

#include "common/glib_ptr.h"
#include "shell/asset_table.h"

namespace verbastra {

namespace {

void finishWith(WebKitURISchemeRequest* request, int status, const char* contentType, std::string body) {
    // The bytes are a copy, and the stream holds its own reference to them, so `body` can go when
    // this function returns.
    const GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), contentType);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "Content-Type", contentType);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const AssetTable*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null or empty path and "/" all lead to the start page.
    std::string lookup = path && *path ? path : "/";
    if (lookup == "/") lookup = "/index.html";
    if (auto asset = assets->find(lookup)) {
        finishWith(request, 200, asset->contentType.c_str(), std::move(asset->body));
    } else {
        finishWith(request, 404, "text/plain; charset=utf-8", "Not found: " + lookup);
    }
}

}  // namespace

// The origin ends in a slash, so a host whose name merely begins with "app" does not match.
bool isAppUri(const std::string& uri) { return uri.rfind(kAppOrigin, 0) == 0; }

void registerAppScheme(WebKitWebContext* context, const AssetTable& assets) {
    // WebKit keeps the bare pointer and no destroy function is given, so `assets` must outlive the
    // registration.
    webkit_web_context_register_uri_scheme(context, kAppScheme, serve, const_cast<AssetTable*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace verbastra
