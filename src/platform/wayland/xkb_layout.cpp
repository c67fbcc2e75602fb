/*
 * Compiles keymaps with libxkbcommon and works out which keys to press for a character. A context
 * builds the keymap, from names or from text, and a Layout borrows it. The constructor presses
 * keys one at a time in scratch states to fill a table of modifier keys; keyFor relies on that
 * table to turn a level's modifier mask into keys to hold. The lookups for Control, Shift and
 * Insert read the unmodified level of the first layout, and isComplete builds on them.
 */
#include "platform/wayland/xkb_layout.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <bit>

namespace verbastra::xkb {

namespace {

// Enough for every key type xkeyboard-config defines (a level is reached by at most a few masks).
constexpr std::size_t kMaxMasksPerLevel = 16;

bool levelHasSym(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level,
                 xkb_keysym_t wanted) {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
    // A level can hold several keysyms and any of them counts. With a count of 0 the range is
    // empty, so a null `syms` is not read and the answer is false.
    return std::find(syms, syms + std::max(count, 0), wanted) != syms + std::max(count, 0);
}

}  // namespace

ContextPtr newContext() { return ContextPtr(xkb_context_new(XKB_CONTEXT_NO_FLAGS)); }

Result<KeymapPtr> keymapFromNames(xkb_context* context, const LayoutNames& names) {
    if (!context) return fail("the keyboard layout library could not start");
    // Null asks libxkbcommon for its default, so empty names are passed as null; an empty options
    // string would mean no options instead.
    const xkb_rule_names rules{nullptr, nullptr, names.layout.empty() ? nullptr : names.layout.c_str(),
                               names.variant.empty() ? nullptr : names.variant.c_str(),
                               names.options.empty() ? nullptr : names.options.c_str()};
    KeymapPtr keymap(xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return fail("the keyboard layout \"" + names.layout + "\" could not be compiled");
    return keymap;
}

Result<KeymapPtr> keymapFromText(xkb_context* context, const std::string& text) {
    if (!context) return fail("the keyboard layout library could not start");
    KeymapPtr keymap(xkb_keymap_new_from_buffer(context, text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return fail("the compositor's keyboard layout could not be compiled");
    return keymap;
}

Layout::Layout(xkb_keymap* keymap) : keymap_(keymap) {
    // Which key gives each modifier on its own: pressed in a fresh state, it must leave exactly
    // that modifier down, without locking or latching anything (Caps Lock and the like).
    modifierKeys_.resize(xkb_keymap_num_mods(keymap_));
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= last; ++key) {
        // A new state for each key, so that modifiers held or locked by the previous key do not
        // count towards this one.
        StatePtr state(xkb_state_new(keymap_));
        if (!state) continue;
        xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
        const xkb_mod_mask_t down = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
        const xkb_mod_mask_t sticky = xkb_state_serialize_mods(
            state.get(), static_cast<xkb_state_component>(XKB_STATE_MODS_LATCHED | XKB_STATE_MODS_LOCKED));
        if (sticky != 0 || std::popcount(down) != 1) continue;
        // The position of the single set bit is the modifier's index: a mask of 0b100 gives 2.
        // Keys are tried in ascending order and a filled entry stays, which leaves the lowest key
        // code.
        const auto index = static_cast<std::size_t>(std::countr_zero(down));
        if (index < modifierKeys_.size() && !modifierKeys_[index]) modifierKeys_[index] = key;
    }
}

std::optional<CharacterKey> Layout::keyFor(char32_t c) const {
    const xkb_keysym_t wanted = xkb_utf32_to_keysym(static_cast<std::uint32_t>(c));
    if (wanted == XKB_KEY_NoSymbol) return std::nullopt;
    // 0 when the keymap has no such modifier; the test below then rejects no mask.
    const xkb_mod_mask_t lock = maskOf(XKB_MOD_NAME_CAPS);
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);

    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap_); ++layout) {
        // Levels outer, keys inner: a plain key anywhere beats a shifted one.
        for (xkb_level_index_t level = 0;; ++level) {
            // The level loop has no bound of its own: keys differ in how many levels they have,
            // and it ends at the first level that no key has in this layout.
            bool anyKeyHasLevel = false;
            for (xkb_keycode_t key = first; key <= last; ++key) {
                if (level >= xkb_keymap_num_levels_for_key(keymap_, key, layout)) continue;
                anyKeyHasLevel = true;
                if (!levelHasSym(keymap_, key, layout, level, wanted)) continue;

                xkb_mod_mask_t masks[kMaxMasksPerLevel] = {};
                const std::size_t count =
                    xkb_keymap_key_get_mods_for_level(keymap_, key, layout, level, masks, kMaxMasksPerLevel);
                // The fewest modifiers that reach the level, Caps Lock never (it would stay on).
                std::optional<CharacterKey> best;
                for (std::size_t i = 0; i < count; ++i) {
                    if (masks[i] & lock) continue;
                    // A tie keeps the earlier mask. With 0b101 and then 0b100, two modifiers give
                    // way to one; in the other order the second mask is skipped.
                    if (best && std::popcount(masks[i]) >= std::popcount(best->modifiers)) continue;
                    auto keys = modifierKeysFor(masks[i]);
                    if (!keys) continue;
                    best = CharacterKey{key, layout, std::move(*keys), masks[i]};
                }
                // A key whose masks for this level all need Caps Lock or a modifier without a key
                // is passed over, and the search goes on to later keys and levels.
                if (best) return best;
            }
            if (!anyKeyHasLevel) break;
        }
    }
    return std::nullopt;
}

bool Layout::isComplete() const {
    if (!controlKey() || !shiftKey() || !insertKey()) return false;
    // A keyboard types a letter on every key of its main rows; a typing tool's keymap has a few.
    constexpr int kFewestLetterKeys = 20;
    int letterKeys = 0;
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= last; ++key) {
        if (xkb_keymap_num_levels_for_key(keymap_, key, 0) == 0) continue;
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, 0, &syms) < 1) continue;
        const xkb_keysym_t sym = syms[0];
        // Only letters with case differ here: a key for "a" counts, a key for "1" does not.
        if (xkb_keysym_to_upper(sym) != xkb_keysym_to_lower(sym)) ++letterKeys;
    }
    return letterKeys >= kFewestLetterKeys;
}

std::optional<xkb_keycode_t> Layout::controlKey() const {
    if (auto key = keyWithSym(XKB_KEY_Control_L)) return key;
    return keyWithSym(XKB_KEY_Control_R);
}

std::optional<xkb_keycode_t> Layout::shiftKey() const {
    if (auto key = keyWithSym(XKB_KEY_Shift_L)) return key;
    return keyWithSym(XKB_KEY_Shift_R);
}

std::optional<xkb_keycode_t> Layout::insertKey() const {
    if (auto key = keyWithSym(XKB_KEY_Insert)) return key;
    return keyWithSym(XKB_KEY_KP_Insert);
}

std::optional<xkb_keycode_t> Layout::keyWithSym(xkb_keysym_t sym) const {
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= last; ++key) {
        if (xkb_keymap_num_levels_for_key(keymap_, key, 0) > 0 && levelHasSym(keymap_, key, 0, 0, sym)) return key;
    }
    return std::nullopt;
}

// Collects keys in order of modifier index: 0b101 takes entries 0 and 2. A mask of 0 gives an
// empty list, not nullopt, which is how keyFor accepts a plain key.
std::optional<std::vector<xkb_keycode_t>> Layout::modifierKeysFor(xkb_mod_mask_t mask) const {
    std::vector<xkb_keycode_t> keys;
    for (std::size_t index = 0; index < modifierKeys_.size(); ++index) {
        if (!(mask & (xkb_mod_mask_t{1} << index))) continue;
        if (!modifierKeys_[index]) return std::nullopt;
        keys.push_back(*modifierKeys_[index]);
    }
    return keys;
}

xkb_mod_mask_t Layout::maskOf(const char* name) const {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
    return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << index;
}

}  // namespace verbastra::xkb
