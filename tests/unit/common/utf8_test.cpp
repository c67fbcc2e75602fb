/*
 * Runs a table of byte strings through validUtf8() and isValidUtf8(), expecting one replacement
 * character per invalid byte and agreement between the two functions.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace verbastra {
namespace {

TEST(Utf8Test, KeepsValidTextAndReplacesEveryInvalidByte) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // U+FFFD encoded as UTF-8. The surrogate case, for example, expects three of these, one for
    // each of its three bytes, not one for the whole sequence.
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"ascii", "firefox", "firefox"},
        {"empty", "", ""},
        {"two, three and four bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"multi-byte cut at the end", "r\xC3\xA9sum\xE2\x82", "r\xC3\xA9sum" + r + r},
        {"lone continuation byte", "a\x80z", "a" + r + "z"},
        {"lead byte followed by ascii", "\xC3(", r + "("},
        {"overlong slash", "\xC0\xAF", r + r},
        {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"bytes never used", "\xFE\xFF", r + r},
    };
    for (const Case& c : cases) {
        const std::string fixed = validUtf8(c.input);
        EXPECT_EQ(fixed, c.expected) << c.name;
        // Input and expected text are equal only where nothing had to be replaced, so the table
        // needs no separate column for validity.
        EXPECT_EQ(isValidUtf8(c.input), c.input == c.expected) << c.name;
        EXPECT_NO_THROW((void)Json(fixed).dump()) << c.name;
    }
}

}  // namespace
}  // namespace verbastra
