#pragma once

#include <string>

#include "common/result.h"

namespace verbastra {

// Only web, mail and phone addresses may be handed to the desktop: anything else (a file path,
// a custom scheme that starts a program) is refused.
Status checkOpenableUrl(const std::string& url);

}  // namespace verbastra
