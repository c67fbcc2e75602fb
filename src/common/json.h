#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace verbastra {
using Json = nlohmann::json;

// JSON text for a page or a socket. Invalid UTF-8 in a string becomes U+FFFD instead of an
// exception, which would abort the program inside a GLib callback.
inline std::string toJsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace verbastra
