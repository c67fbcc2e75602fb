#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace verbastra {

class AssetTable;

// The program's own address scheme: pages are served from memory and only they may call the
// back end.
inline constexpr const char* kAppScheme = "verbastra";
// Not "localhost": pages on a loopback host are taken for the development server.
inline constexpr const char* kAppOrigin = "verbastra://app/";

// What the program's pages may load and run. Scripts and styles come only from the program
// itself, and no inline script or event-handler attribute runs, so text from a language model
// that ended up as markup could do nothing. Requests may go to the hosted service, the providers
// and the user's own server, which can be any http or https address, and to the program's own files.
inline constexpr const char* kAppContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
    "connect-src 'self' https: http:; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

bool isAppUri(const std::string& uri);

// Registers the scheme on the context, serving `assets` by exact path (404 otherwise).
void registerAppScheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace verbastra
