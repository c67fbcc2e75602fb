#pragma once

#include <memory>

#include "bridge/facility.h"

namespace verbastra {

// Events between pages: a page listens with a channel; an emit reaches every living listener
// (of every window, or of one window with emit_to) as {event, id, payload}.
std::unique_ptr<Facility> makeEventFacility();

}  // namespace verbastra
