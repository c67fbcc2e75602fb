#pragma once

#include <string>
#include <string_view>

namespace verbastra {

// Text from outside the program (process names, window classes, the clipboard, files) may hold
// any bytes; JSON holds only UTF-8. Returns `text` with every invalid sequence replaced by
// U+FFFD, valid text unchanged.
std::string validUtf8(std::string_view text);

// Whether `text` is UTF-8 already (then validUtf8 would return it unchanged), without copying.
bool isValidUtf8(std::string_view text);

// One character in UTF-8; U+FFFD for a value that is no character (a surrogate, or past U+10FFFF).
std::string utf8Of(char32_t character);

}  // namespace verbastra
