#pragma once

#include <nlohmann/json.hpp>

namespace verbastra {
using Json = nlohmann::json;
}
