#pragma once

#include <memory>
#include <string>

#include "bridge/facility.h"

namespace verbastra {

// Start at login through an XDG autostart entry that runs the program with "--minimized".
std::unique_ptr<Facility> makeAutostartFacility();

// The entry's text for an executable path (quoted as desktop entries require).
std::string autostartEntry(const std::string& executable);

}  // namespace verbastra
