/*
 * Pins down how shortcut text becomes a modifier mask and an X11 keysym, and which parsed
 * combinations a user may choose. Parsing and that choice are separate steps: parseAccelerator
 * accepts a bare "A" or "Escape", and checkUserShortcut then refuses it. Both report a failure as
 * a text compared word for word here, so rewording a reason means changing these tables too.
 */
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "features/shortcuts/accelerator.h"

namespace verbastra {
namespace {

// One accepted spelling with the parts it must parse into. The modifiers are a mask of kHotkey
// bits, where 0 means a key on its own.
struct ValidCase {
    const char* text;
    std::uint32_t modifiers;
    std::uint32_t keysym;
};

// Case does not matter, and letters give the lower-case keysym: "Control+Alt+T" yields XK_t, with
// Shift present just when it is written. Aliases share a bit, so "Super+Meta+X" and
// "Control+Control+Y" each end with a single modifier. In "Control++" the last plus sign is the
// key itself. A character outside Latin-1 gets the X11 Unicode keysym, 0x01000000 plus its code
// point, as the Cyrillic row shows.
TEST(AcceleratorTest, ParsesModifiersAliasesAndKeys) {
    const ValidCase cases[] = {
        {"CommandOrControl+Alt+T", kHotkeyControl | kHotkeyAlt, XK_t},
        {"commandorcontrol+alt+t", kHotkeyControl | kHotkeyAlt, XK_t},
        {"CmdOrCtrl+Shift+5", kHotkeyControl | kHotkeyShift, XK_5},
        {"CommandOrCtrl+P", kHotkeyControl, XK_p},
        {"Ctrl+Option+E", kHotkeyControl | kHotkeyAlt, XK_e},
        {"Command+A", kHotkeyControl, XK_a},
        {"CMD+a", kHotkeyControl, XK_a},
        {"Super+Meta+X", kHotkeySuper, XK_x},
        {"Control+Control+Y", kHotkeyControl, XK_y},
        {"T", 0, XK_t},
        {"Alt+F1", kHotkeyAlt, XK_F1},
        {"Control+Shift+f5", kHotkeyControl | kHotkeyShift, XK_F5},
        {"Alt+F24", kHotkeyAlt, XK_F24},
        {"Control+ArrowUp", kHotkeyControl, XK_Up},
        {"Control+arrowdown", kHotkeyControl, XK_Down},
        {"Control+ArrowLeft", kHotkeyControl, XK_Left},
        {"Control+Right", kHotkeyControl, XK_Right},
        {"Alt+Enter", kHotkeyAlt, XK_Return},
        {"Alt+Escape", kHotkeyAlt, XK_Escape},
        {"Alt+Space", kHotkeyAlt, XK_space},
        {"Alt+Tab", kHotkeyAlt, XK_Tab},
        {"Alt+Backspace", kHotkeyAlt, XK_BackSpace},
        {"Alt+Delete", kHotkeyAlt, XK_Delete},
        {"Alt+Insert", kHotkeyAlt, XK_Insert},
        {"Alt+Home", kHotkeyAlt, XK_Home},
        {"Alt+End", kHotkeyAlt, XK_End},
        {"Alt+PageUp", kHotkeyAlt, XK_Prior},
        {"Alt+PageDown", kHotkeyAlt, XK_Next},
        {"Control+/", kHotkeyControl, XK_slash},
        {"Control+Shift+,", kHotkeyControl | kHotkeyShift, XK_comma},
        {"Control+[", kHotkeyControl, XK_bracketleft},
        {"Control++", kHotkeyControl, XK_plus},
        {"Control+Plus", kHotkeyControl, XK_plus},
        {"+", 0, XK_plus},
        {"Control+\xc3\x96", kHotkeyControl, XK_odiaeresis},         // "Ö", as the recorder upper-cases it
        {"Control+\xd0\xb6", kHotkeyControl, 0x01000000u + 0x0436},  // Cyrillic "ж"
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto combo = parseAccelerator(c.text);
        // The assertion must come before value(), which has a combination to give just when
        // parsing succeeded.
        ASSERT_TRUE(combo.ok()) << combo.error();
        EXPECT_EQ(combo.value().modifiers, c.modifiers);
        EXPECT_EQ(combo.value().keysym, c.keysym);
    }
}

// The reason depends on where a part stands. An unknown word in last place is an unknown key, as
// in "Control+Foo", but before the key it is an unknown modifier, as in "Hyper+T". A key followed
// by a modifier is out of order, while two keys are one too many. Function keys run from F1 to
// F24, so F0 and F25 fail.
TEST(AcceleratorTest, RejectsMalformedTextWithAReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "the shortcut is empty"},
        {"Control+Alt", "it has no key, only modifiers"},
        {"Shift", "it has no key, only modifiers"},
        {"Control+Foo", "unknown key \"Foo\""},
        {"Control+F25", "unknown key \"F25\""},
        {"Control+F0", "unknown key \"F0\""},
        {"Control+AltGraph", "unknown key \"AltGraph\""},
        {"Hyper+T", "unknown modifier \"Hyper\" (use Control, CommandOrControl, Alt, Shift or Super)"},
        {"Control+A+B", "it has more than one key (\"A\" and \"B\"); a shortcut has exactly one key"},
        {"T+Control", "the key must come last, after the modifiers"},
        {"Control+", "it has an empty part (check the \"+\" signs)"},
        {"+T", "it has an empty part (check the \"+\" signs)"},
        {"Control++T", "it has an empty part (check the \"+\" signs)"},
        {"Control+\t", "unknown key \"\t\""},
        {"Control+\xff", "unknown key \"\xff\""},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        auto combo = parseAccelerator(text);
        ASSERT_FALSE(combo.ok());
        EXPECT_EQ(combo.error(), reason);
    }
}

TEST(AcceleratorTest, UserShortcutsNeedAModifierBesidesShiftAndLeaveTheSystemItsOwn) {
    const char* const kTakesTyping =
        "it needs Control, Alt or Super: without one it would take the key from what you type";
    // A null reason marks a shortcut that must be accepted. Function keys pass alone or with Shift
    // because they type nothing. The system's combination is matched exactly, so adding Shift to
    // Control+Alt+Delete makes it allowed.
    const std::pair<const char*, const char*> cases[] = {
        {"A", kTakesTyping},
        {"space", kTakesTyping},
        {"Escape", kTakesTyping},
        {"Shift+A", kTakesTyping},
        {"Shift+Enter", kTakesTyping},
        {"\xC3\xA9", kTakesTyping},
        {"Control+Alt+Delete", "Control+Alt+Delete belongs to the system"},
        {"ctrl+alt+del", "Control+Alt+Delete belongs to the system"},
        {"F1", nullptr},
        {"F24", nullptr},
        {"Shift+F5", nullptr},
        {"Control+A", nullptr},
        {"Alt+Space", nullptr},
        {"Super+Escape", nullptr},
        {"Control+Shift+Alt+Delete", nullptr},
        {"CommandOrControl+Alt+T", nullptr},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        // The parse result is used unchecked, so each text in this table has to be one that
        // parses.
        Status checked = checkUserShortcut(parseAccelerator(text).value());
        if (reason == nullptr) {
            EXPECT_TRUE(checked.ok()) << checked.error();
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), reason);
        }
    }
}

// Equality works on the parsed parts, so aliases and the order of modifiers make no difference.
// Code that looks up a shortcut can therefore compare combinations instead of texts.
TEST(AcceleratorTest, SpellingsOfOneCombinationAreEqual) {
    EXPECT_EQ(parseAccelerator("CommandOrControl+Alt+T").value(), parseAccelerator("ctrl+option+t").value());
    EXPECT_EQ(parseAccelerator("Alt+Shift+ArrowUp").value(), parseAccelerator("Shift+Alt+Up").value());
    EXPECT_FALSE(parseAccelerator("Control+Alt+T").value() == parseAccelerator("Control+Shift+T").value());
}

}  // namespace
}  // namespace verbastra
