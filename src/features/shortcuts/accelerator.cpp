/*
 * Turns a shortcut written as text, such as "Ctrl+Shift+K", into modifier bits and one X keysym,
 * or into an error text that tells the user what is wrong. Parsing splits the text at the plus
 * signs, reads all parts but the last as modifiers and the last as the key. Whether a combination
 * is acceptable as a user's shortcut is a separate check on the parsed result, so parsing alone
 * accepts a bare "a".
 */
#include "features/shortcuts/accelerator.h"

#include <X11/keysym.h>
#include <glib.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace verbastra {
namespace {

// Lowers ASCII letters only, independent of the locale. That is enough for the tables below, whose
// names are all ASCII; other bytes pass unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// An empty result means "not a modifier", which the parser uses to tell modifiers from keys.
// Several words share a bit, so "Cmd+C" and "Ctrl+C" parse to the same combination.
std::optional<std::uint32_t> modifierBit(std::string_view word) {
    // On Linux the Command key of other systems has no own meaning: it stands for Control,
    // as in the settings that were recorded elsewhere.
    static const std::array<std::pair<const char*, std::uint32_t>, 11> kModifiers{{
        {"commandorcontrol", kHotkeyControl},
        {"cmdorctrl", kHotkeyControl},
        {"commandorctrl", kHotkeyControl},
        {"control", kHotkeyControl},
        {"ctrl", kHotkeyControl},
        {"command", kHotkeyControl},
        {"cmd", kHotkeyControl},
        {"alt", kHotkeyAlt},
        {"option", kHotkeyAlt},
        {"shift", kHotkeyShift},
        {"super", kHotkeySuper},
    }};
    const std::string key = lower(word);
    if (key == "meta") return kHotkeySuper;
    for (const auto& [name, bit] : kModifiers) {
        if (key == name) return bit;
    }
    return std::nullopt;
}

// Decodes `text` if it is exactly one well-formed UTF-8 encoded code point.
std::optional<char32_t> singleCodePoint(std::string_view text) {
    // The validation has to come first: g_utf8_next_char trusts the lead byte and could step past
    // the end of a broken sequence.
    if (text.empty() || !g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
    if (g_utf8_next_char(text.data()) != text.data() + text.size()) return std::nullopt;
    return static_cast<char32_t>(g_utf8_get_char(text.data()));
}

std::optional<std::uint32_t> characterKeysym(char32_t cp) {
    if (cp <= 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return std::nullopt;  // control characters
    // "C" and "c" both give 0x63; a capital letter does not imply Shift, which has to be written
    // out.
    if (cp >= 'A' && cp <= 'Z') return cp - 'A' + 'a';                               // the key, not the shifted letter
    // Latin-1 capitals (except the multiplication sign) name the same key as their small letter.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    if (cp < 0x100) return cp;  // ASCII and Latin-1 keysyms are the code itself
    if (cp > 0x10FFFF) return std::nullopt;
    // For example U+0436 becomes 0x01000436.
    return 0x01000000u + cp;  // Unicode keysyms
}

std::optional<std::uint32_t> keyKeysym(std::string_view word) {
    static const std::array<std::pair<const char*, std::uint32_t>, 24> kNamedKeys{{
        {"arrowup", XK_Up},       {"up", XK_Up},          {"arrowdown", XK_Down},
        {"down", XK_Down},        {"arrowleft", XK_Left}, {"left", XK_Left},
        {"arrowright", XK_Right}, {"right", XK_Right},    {"enter", XK_Return},
        {"return", XK_Return},    {"escape", XK_Escape},  {"esc", XK_Escape},
        {"space", XK_space},      {"tab", XK_Tab},        {"backspace", XK_BackSpace},
        {"delete", XK_Delete},    {"insert", XK_Insert},  {"home", XK_Home},
        {"end", XK_End},          {"pageup", XK_Prior},   {"pagedown", XK_Next},
        {"plus", XK_plus},        {"del", XK_Delete},     {"ins", XK_Insert},
    }};
    // A single character is settled here and never reaches the names: "f" is the letter, and a
    // literal blank is refused, so the space bar has to be written as "space".
    if (auto cp = singleCodePoint(word)) return characterKeysym(*cp);

    const std::string key = lower(word);
    for (const auto& [name, keysym] : kNamedKeys) {
        if (key == name) return keysym;
    }
    // Function keys F1-F24; their keysyms are consecutive.
    constexpr int kLastFunctionKey = 24;
    // "f12" starts with 1, becomes 1 * 10 + 2 = 12 and yields XK_F1 + 11. "f0" and "f05" fail on
    // the first digit, and "f25" is above the limit, so all three end as unknown keys.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && key[1] >= '1' && key[1] <= '9') {
        int number = key[1] - '0';
        if (key.size() == 3) {
            if (key[2] < '0' || key[2] > '9') return std::nullopt;
            number = number * 10 + (key[2] - '0');
        }
        if (number <= kLastFunctionKey) return XK_F1 + static_cast<std::uint32_t>(number - 1);
    }
    return std::nullopt;
}

// Splits at "+"; a trailing "++" (or the text "+") is the plus key itself.
std::vector<std::string_view> splitParts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::string_view body = text;
    bool plusKey = false;
    if (text == "+") {
        body = {};
        plusKey = true;
    } else if (text.size() >= 2 && text.ends_with("++")) {
        body = text.substr(0, text.size() - 2);
        plusKey = true;
    }
    // Skipped only when the plus key stands alone, as an empty body would add an empty part. In
    // every other case the loop adds at least one part, so the result is never empty and the
    // parser may call back() on it.
    if (!body.empty() || !plusKey) {
        std::size_t start = 0;
        while (true) {
            const std::size_t plus = body.find('+', start);
            parts.push_back(body.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
            if (plus == std::string_view::npos) break;
            start = plus + 1;
        }
    }
    if (plusKey) parts.push_back("+");
    return parts;
}

}  // namespace

Result<HotkeyCombo> parseAccelerator(std::string_view text) {
    if (text.empty()) return fail("the shortcut is empty");

    const std::vector<std::string_view> parts = splitParts(text);
    for (std::string_view part : parts) {
        if (part.empty()) return fail("it has an empty part (check the \"+\" signs)");
    }

    HotkeyCombo combo;
    // Covers all parts but the last. A repeated modifier sets the same bit again and is harmless.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (auto bit = modifierBit(parts[i])) {
            combo.modifiers |= *bit;
        } else if (keyKeysym(parts[i])) {
            // Picks the more helpful message: "K+Ctrl" is in the wrong order, while "K+L" has two
            // keys.
            if (modifierBit(parts.back())) return fail("the key must come last, after the modifiers");
            return fail("it has more than one key (" + quoted(parts[i]) + " and " + quoted(parts.back()) +
                        "); a shortcut has exactly one key");
        } else {
            return fail("unknown modifier " + quoted(parts[i]) +
                        " (use Control, CommandOrControl, Alt, Shift or Super)");
        }
    }

    const std::string_view last = parts.back();
    if (modifierBit(last)) return fail("it has no key, only modifiers");
    auto keysym = keyKeysym(last);
    if (!keysym) return fail("unknown key " + quoted(last));
    combo.keysym = *keysym;
    return combo;
}

Status checkUserShortcut(const HotkeyCombo& combo) {
    const bool functionKey = combo.keysym >= XK_F1 && combo.keysym <= XK_F24;
    // Shift is masked out because it does not count as protection: Shift+A is refused just like A.
    // Function keys type no text, so F5 and Shift+F5 pass.
    if ((combo.modifiers & ~kHotkeyShift) == 0 && !functionKey) {
        return fail("it needs Control, Alt or Super: without one it would take the key from what you type");
    }
    // Compares the exact set of modifiers, so the same key with Shift or Super added is not caught
    // here.
    if (combo.modifiers == (kHotkeyControl | kHotkeyAlt) && combo.keysym == XK_Delete) {
        return fail("Control+Alt+Delete belongs to the system");
    }
    return ok();
}

}  // namespace verbastra
