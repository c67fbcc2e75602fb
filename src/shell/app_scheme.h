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

bool isAppUri(const std::string& uri);

// Registers the scheme on the context, serving `assets` by exact path (404 otherwise).
void registerAppScheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace verbastra
