#include "common/utf8.h"

#include <glib.h>

namespace verbastra {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Where the first byte of `text` lies that does not begin a well-formed sequence, or npos.
// GLib's check already refuses overlong forms, surrogates and code points past U+10FFFF; it also
// stops at a NUL byte, which is a character like any other here (JSON carries it).
std::size_t firstInvalidByte(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const gchar* end = nullptr;
        if (g_utf8_validate_len(text.data() + at, text.size() - at, &end)) return std::string_view::npos;
        at = static_cast<std::size_t>(end - text.data());
        if (text[at] != '\0') return at;
        ++at;
    }
    return std::string_view::npos;
}

}  // namespace

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t bad = firstInvalidByte(text); bad != std::string_view::npos; bad = firstInvalidByte(text)) {
        // One replacement per bad byte, then on after it.
        out.append(text.substr(0, bad));
        out.append(kReplacement);
        text.remove_prefix(bad + 1);
    }
    out.append(text);
    return out;
}

bool isValidUtf8(std::string_view text) { return firstInvalidByte(text) == std::string_view::npos; }

std::string utf8Of(char32_t character) {
    const auto c = static_cast<gunichar>(character);
    if (!g_unichar_validate(c)) return std::string(kReplacement);
    gchar bytes[6] = {};
    const gint length = g_unichar_to_utf8(c, bytes);
    return std::string(bytes, static_cast<std::size_t>(length));
}

}  // namespace verbastra
