#pragma once

#include <array>
#include <string>
#include <string_view>

namespace verbastra {

// Fragments of a lower-cased process name that mark this program's own windows: the product
// name, written together and with a blank, and the package name. The executable's file name
// must contain one of them.
inline constexpr std::array<std::string_view, 3> OWN_APP_MARKERS = {"verbastra", "verb astra", "lexoria"};

// Whether a process name (UTF-8) is this program's own, with full Unicode lower-casing.
bool isOwnApp(std::string_view name);

}  // namespace verbastra
