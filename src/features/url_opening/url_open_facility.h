#pragma once

#include <memory>

#include "bridge/facility.h"

namespace verbastra {

// "plugin:shell|open": hands a checked address to the desktop's default handler, no shell involved.
std::unique_ptr<Facility> makeUrlOpenFacility();

}  // namespace verbastra
