#pragma once

#include <cstddef>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace verbastra {

// JSON that comes from outside the program (a page's invocation, a settings file) is nested at
// most this deep. Copying, comparing and writing JSON recurse once per level, so an unbounded
// depth would let a few kilobytes of brackets overflow the stack; real settings nest four deep.
constexpr std::size_t kMaxJsonDepth = 64;

// Parses outside JSON text. Refuses text that is not JSON ("not valid JSON") and text nested
// deeper than kMaxJsonDepth ("nested deeper than 64 levels") without ever building the deep
// part, so neither can crash the program.
Result<Json> parseOutsideJson(std::string_view text);

// Length of the value's compact JSON text (what toJsonText would give), counted without
// building the text.
std::size_t compactJsonSize(const Json& value);

}  // namespace verbastra
