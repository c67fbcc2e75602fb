#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/facility.h"

namespace verbastra {

// Replaces the CORS allow-list of every web view of the program (an empty list closes it).
using CorsAllowlistSetter = std::function<void(std::vector<std::string> patterns)>;

// "plugin:web-access|allow_endpoint" with {"baseUrl": text or null}: lets the pages read the
// answers of the user's own server (local model servers send no CORS headers) at exactly its
// chat-completions and model-list addresses; whatever an earlier call opened is closed. Null
// closes everything. Main thread; the list applies to the pages before the reply reaches them.
std::unique_ptr<Facility> makeWebAccessFacility(CorsAllowlistSetter apply);

}  // namespace verbastra
