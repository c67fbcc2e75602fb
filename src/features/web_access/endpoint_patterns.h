#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace verbastra {

// The web view's CORS allow-list entries for the user's own OpenAI-compatible server at `baseUrl`:
// its chat-completions and model-list addresses, nothing else. Only http and https addresses
// without credentials, query or fragment are accepted, and never one with a wildcard in it.
// The allow-list's pattern language has no port, so the entries match that host on any port.
Result<std::vector<std::string>> endpointPatterns(const std::string& baseUrl);

}  // namespace verbastra
