// Which keys of a keyboard layout type a character, on keymaps compiled from layout names (the
// keymaps a Wayland session uses), checked against xkbcommon's own state machine.

#include "platform/wayland/xkb_layout.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

namespace verbastra::xkb {
namespace {

// `keymap` stays null when compiling fails. Declared last, it is released before its context.
struct Keymap {
    ContextPtr context = newContext();
    KeymapPtr keymap;
};

// ASSERT macros cannot be used in a function that returns a value, so a failure is only recorded
// here. Callers must assert `keymap` before they use it.
Keymap compile(const std::string& layout, const std::string& variant = "") {
    Keymap k;
    auto made = keymapFromNames(k.context.get(), LayoutNames{layout, variant, ""});
    EXPECT_TRUE(made.ok()) << layout << "(" << variant << "): " << (made.ok() ? "" : made.error());
    if (made.ok()) k.keymap = std::move(made.value());
    return k;
}

// Turns an index into its bit: index 7 gives 0x80. An unknown name gives 0, as shifting by
// XKB_MOD_INVALID would be undefined.
xkb_mod_mask_t maskNamed(xkb_keymap* keymap, const char* name) {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << index;
}

// What the key types when its modifier keys are held, in a fresh state on its layout.
char32_t typedBy(xkb_keymap* keymap, const CharacterKey& key) {
    StatePtr state(xkb_state_new(keymap));
    // The last argument is the locked layout. Without it a key of the second layout would be read
    // in the first.
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, key.layout);
    for (xkb_keycode_t modifier : key.modifierKeys) xkb_state_update_key(state.get(), modifier, XKB_KEY_DOWN);
    // The held keys must add up to exactly the mask keyFor() reported, with no modifier missing or
    // extra.
    EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED), key.modifiers);
    return static_cast<char32_t>(xkb_state_key_get_utf32(state.get(), key.keycode));
}

// The order is that of the `expected` masks in the test below; change both together.
enum class Level { Plain, Shift, AltGr, ShiftAltGr };

struct CharacterCase {
    const char* layout;
    const char* variant;
    char32_t character;
    std::uint32_t evdevCode;
    Level level;
};

class CharacterKeys : public ::testing::TestWithParam<CharacterCase> {};

// Checks the answer twice: against the key and level written in the case, and by letting xkbcommon
// press the keys and report what they type.
TEST_P(CharacterKeys, ResolveToTheKeyAndLevelThatTypeTheCharacter) {
    const CharacterCase& c = GetParam();
    Keymap k = compile(c.layout, c.variant);
    ASSERT_TRUE(k.keymap);
    const Layout layout(k.keymap.get());

    auto found = layout.keyFor(c.character);
    ASSERT_TRUE(found.has_value());
    // keyFor() gives XKB keycodes, the cases hold evdev codes. With the usual offset of 8, '@' on
    // the German layout is keycode 24 and code 16, KEY_Q.
    EXPECT_EQ(found->keycode - kEvdevOffset, c.evdevCode);
    const xkb_mod_mask_t shift = maskNamed(k.keymap.get(), XKB_MOD_NAME_SHIFT);
    const xkb_mod_mask_t altGr = maskNamed(k.keymap.get(), "Mod5");  // where the layouts put Level 3
    const xkb_mod_mask_t expected[] = {0, shift, altGr, shift | altGr};
    EXPECT_EQ(found->modifiers, expected[static_cast<int>(c.level)]);
    EXPECT_EQ(typedBy(k.keymap.get(), *found), c.character);
}

// KEY_ names follow the US keyboard, so German z sits on KEY_Y. The с of the ru row is the
// Cyrillic letter U+0441, not the Latin c that the next test expects to be missing there.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CharacterKeys,
    ::testing::Values(
        CharacterCase{"us", "", U'a', KEY_A, Level::Plain}, CharacterCase{"us", "", U'A', KEY_A, Level::Shift},
        CharacterCase{"us", "", U'@', KEY_2, Level::Shift}, CharacterCase{"us", "", U' ', KEY_SPACE, Level::Plain},
        CharacterCase{"de", "", U'z', KEY_Y, Level::Plain}, CharacterCase{"de", "", U'@', KEY_Q, Level::AltGr},
        CharacterCase{"de", "", U'ß', KEY_MINUS, Level::Plain}, CharacterCase{"de", "", U'{', KEY_7, Level::AltGr},
        CharacterCase{"de", "", U'¡', KEY_1, Level::ShiftAltGr}, CharacterCase{"fr", "", U'a', KEY_Q, Level::Plain},
        CharacterCase{"fr", "", U'1', KEY_1, Level::Shift}, CharacterCase{"fr", "", U'é', KEY_2, Level::Plain},
        // The key that types c in Dvorak, where QWERTY has i: Control+c must use it.
        CharacterCase{"us", "dvorak", U'c', KEY_I, Level::Plain},
        CharacterCase{"us", "dvorak", U'C', KEY_I, Level::Shift}, CharacterCase{"ru", "", U'с', KEY_C, Level::Plain},
        CharacterCase{"ru", "", U'Ж', KEY_SEMICOLON, Level::Shift}));

TEST(CharacterKeys, NoKeyForACharacterTheLayoutLacks) {
    struct Case {
        const char* layout;
        char32_t character;
    };
    // The last case is the highest code point Unicode has, to try the end of the range.
    for (const Case& c : {Case{"ru", U'c'}, Case{"us", U'中'}, Case{"us", U'ж'}, Case{"us", char32_t{0x10FFFF}}}) {
        Keymap k = compile(c.layout);
        ASSERT_TRUE(k.keymap);
        EXPECT_FALSE(Layout(k.keymap.get()).keyFor(c.character).has_value())
            << c.layout << " U+" << std::hex << static_cast<std::uint32_t>(c.character);
    }
}

// Every character any key of the layout types is found, on a key and level that type it, and
// never on a higher level than the one it was seen on.
class WholeLayout : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(WholeLayout, EveryPrintableCharacterIsReachable) {
    Keymap k = compile(GetParam().first, GetParam().second);
    ASSERT_TRUE(k.keymap);
    xkb_keymap* keymap = k.keymap.get();
    const Layout layout(keymap);
    int checked = 0;
    // Visits the keys of the first layout only. Keycodes without a key have no levels, so the
    // inner loop passes them by.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, key, 0); ++level) {
            const xkb_keysym_t* syms = nullptr;
            // Levels with no symbol or with several are left out; `syms` is read only when there
            // is exactly one.
            if (xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms) != 1) continue;
            const auto c = static_cast<char32_t>(xkb_keysym_to_utf32(syms[0]));
            if (c < 0x20 || c == 0x7F) continue;              // control characters and keys that type none
            // Keypad 1 also gives '1', but '1' converts back to the symbol of the main key, so the
            // keypad level is skipped.
            if (xkb_utf32_to_keysym(c) != syms[0]) continue;  // keypad twins of main keys

            auto found = layout.keyFor(c);
            ASSERT_TRUE(found.has_value()) << "U+" << std::hex << static_cast<std::uint32_t>(c) << " on key " << key;
            EXPECT_EQ(typedBy(keymap, *found), c) << "U+" << std::hex << static_cast<std::uint32_t>(c);
            // `found` may be another key than the one visited. Since the loop meets each counted
            // place of a character, its level must be no higher than the lowest of them.
            StatePtr state(xkb_state_new(keymap));
            xkb_state_update_mask(state.get(), found->modifiers, 0, 0, 0, 0, found->layout);
            EXPECT_LE(xkb_state_key_get_level(state.get(), found->keycode, found->layout), level)
                << "U+" << std::hex << static_cast<std::uint32_t>(c);
            ++checked;
        }
    }
    // Without this the test would pass when the filters above skip everything.
    EXPECT_GT(checked, 40);  // a real layout, not an empty keymap
}

INSTANTIATE_TEST_SUITE_P(Layouts, WholeLayout,
                         ::testing::Values(std::pair{"us", ""}, std::pair{"de", ""}, std::pair{"fr", ""},
                                           std::pair{"us", "dvorak"}, std::pair{"ru", ""}));

TEST(FunctionKeys, ControlShiftAndInsertAreFoundWithTheirModifiers) {
    for (const char* name : {"us", "de", "ru"}) {
        Keymap k = compile(name);
        ASSERT_TRUE(k.keymap);
        const Layout layout(k.keymap.get());
        // Asserted together because the lines below dereference all three.
        ASSERT_TRUE(layout.controlKey() && layout.shiftKey() && layout.insertKey()) << name;
        EXPECT_EQ(*layout.controlKey() - kEvdevOffset, KEY_LEFTCTRL) << name;
        EXPECT_EQ(*layout.shiftKey() - kEvdevOffset, KEY_LEFTSHIFT) << name;
        EXPECT_EQ(*layout.insertKey() - kEvdevOffset, KEY_INSERT) << name;

        // Each modifier key, held, gives exactly its mask; the two masks differ.
        for (auto [key, mask] : {std::pair{*layout.controlKey(), layout.controlMask()},
                                 std::pair{*layout.shiftKey(), layout.shiftMask()}}) {
            // A fresh state for each key, so the mask of the first cannot leak into the second.
            StatePtr state(xkb_state_new(k.keymap.get()));
            xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
            EXPECT_NE(mask, 0u) << name;
            EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED), mask) << name;
        }
        EXPECT_NE(layout.controlMask(), layout.shiftMask());
    }
}

// In "us,ru" the Latin letters are layout 0 and the Cyrillic ones layout 1. The position of ж
// types ';' in the first layout, so the result must carry the layout along with the key.
TEST(SecondLayout, ACharacterOnlyTheSecondLayoutHasIsTypedInIt) {
    Keymap k = compile("us,ru");
    ASSERT_TRUE(k.keymap);
    const Layout layout(k.keymap.get());
    auto latin = layout.keyFor(U'c');
    auto cyrillic = layout.keyFor(U'ж');
    ASSERT_TRUE(latin && cyrillic);
    EXPECT_EQ(latin->layout, 0u);
    EXPECT_EQ(cyrillic->layout, 1u);
    EXPECT_EQ(typedBy(k.keymap.get(), *cyrillic), U'ж');
}

// A keymap of the few keys a typing tool uploads (the shape of wtype's), with `symbols` as keys.
std::string fewKeysKeymap(const std::vector<std::string>& symbols) {
    std::string keycodes;
    std::string keys;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const std::string name = "<K" + std::to_string(i + 1) + ">";
        keycodes += name + " = " + std::to_string(i + 9) + ";\n";
        keys += "key " + name + " {[" + symbols[i] + "]};\n";
    }
    return "xkb_keymap {\nxkb_keycodes \"(unnamed)\" {\nminimum = 8;\nmaximum = " + std::to_string(symbols.size() + 9) +
           ";\n" + keycodes + "};\nxkb_types \"(unnamed)\" { include \"complete\" };\n" +
           "xkb_compatibility \"(unnamed)\" { include \"complete\" };\n" + "xkb_symbols \"(unnamed)\" {\n" + keys +
           "};\n};\n";
}

TEST(KeymapText, AWholeKeyboardIsCompleteAToolsFewKeysAreNot) {
    for (auto [layout, variant] : {std::pair{"us", ""}, std::pair{"de", ""}, std::pair{"ru", ""},
                                   std::pair{"us", "dvorak"}, std::pair{"us,ru", ""}}) {
        Keymap k = compile(layout, variant);
        ASSERT_TRUE(k.keymap);
        EXPECT_TRUE(Layout(k.keymap.get()).isComplete()) << layout << "(" << variant << ")";
    }
    const ContextPtr context = newContext();
    // The second set has Control, Shift, Insert and the letters a, c and v, and still must not
    // count as complete: having those keys is not enough.
    for (const auto& symbols : {std::vector<std::string>{"VoidSymbol"},
                                std::vector<std::string>{"Control_L", "Shift_L", "Insert", "a", "c", "v"}}) {
        auto keymap = keymapFromText(context.get(), fewKeysKeymap(symbols));
        ASSERT_TRUE(keymap.ok()) << fewKeysKeymap(symbols);
        EXPECT_FALSE(Layout(keymap.value().get()).isComplete()) << symbols.size() << " keys";
    }
}

TEST(KeymapText, TheTextOfAKeymapCompilesBackToTheSameLayout) {
    Keymap k = compile("de");
    ASSERT_TRUE(k.keymap);
    // xkbcommon allocates this string with malloc and leaves it to the caller, hence std::free as
    // the deleter.
    std::unique_ptr<char, decltype(&std::free)> text(
        xkb_keymap_get_as_string(k.keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    auto again = keymapFromText(k.context.get(), text.get());
    ASSERT_TRUE(again.ok());
    // z tells the layouts apart: a keymap that fell back to US would give KEY_Z.
    auto z = Layout(again.value().get()).keyFor(U'z');
    ASSERT_TRUE(z);
    EXPECT_EQ(z->keycode - kEvdevOffset, static_cast<std::uint32_t>(KEY_Y));
    // Broken text must come back as an error, not as an empty keymap.
    EXPECT_FALSE(keymapFromText(k.context.get(), "xkb_keymap { not a keymap").ok());
}

}  // namespace
}  // namespace verbastra::xkb
