#pragma once

// Private to the Wayland implementations: the user's keyboard layout as an xkb keymap, and which
// keys of it type a character or act as Control, Shift and Insert. Pure computation on the
// keymap, so it is usable (and tested) without a compositor. Not thread-safe: one thread at a time.

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace verbastra::xkb {

struct ContextUnref {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateUnref {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using ContextPtr = std::unique_ptr<xkb_context, ContextUnref>;
using KeymapPtr = std::unique_ptr<xkb_keymap, KeymapUnref>;
using StatePtr = std::unique_ptr<xkb_state, StateUnref>;

// The names a keymap is built from; empty fields take libxkbcommon's defaults, which the
// XKB_DEFAULT_RULES/MODEL/LAYOUT/VARIANT/OPTIONS environment overrides.
struct LayoutNames {
    std::string layout;
    std::string variant;
    std::string options;
};

ContextPtr newContext();
Result<KeymapPtr> keymapFromNames(xkb_context* context, const LayoutNames& names = {});
// A keymap in the text format a compositor sends (wl_keyboard.keymap).
Result<KeymapPtr> keymapFromText(xkb_context* context, const std::string& text);

// evdev key codes are xkb key codes less 8 (the X11 offset xkb keeps).
inline constexpr std::uint32_t kEvdevOffset = 8;

// How to type one character: the key, the layout (group) it is on, and the modifier keys to hold
// around it for its level (Shift, or AltGr and the like), with the modifiers they give.
struct CharacterKey {
    xkb_keycode_t keycode = 0;
    xkb_layout_index_t layout = 0;
    std::vector<xkb_keycode_t> modifierKeys;
    xkb_mod_mask_t modifiers = 0;
};

// Lookups in one keymap, which the caller keeps alive at least as long as the Layout.
class Layout {
public:
    explicit Layout(xkb_keymap* keymap);

    xkb_keymap* keymap() const { return keymap_; }

    // The key that types `c`: the first layout of the keymap that has it, then the lowest level
    // (no modifiers before Shift before AltGr), then the lowest key code. nullopt when no key of
    // any layout types it, or its level needs a modifier no key gives (Lock is never used).
    std::optional<CharacterKey> keyFor(char32_t c) const;

    // Keys by function, in the first layout; nullopt when the keymap has none.
    std::optional<xkb_keycode_t> controlKey() const;  // Control_L, else Control_R
    std::optional<xkb_keycode_t> shiftKey() const;    // Shift_L, else Shift_R
    std::optional<xkb_keycode_t> insertKey() const;   // Insert, else KP_Insert

    // Whether the keymap is a whole keyboard, with Control, Shift, Insert and the letters of its
    // first layout, rather than the few keys another typing tool uploaded for its own keystrokes.
    bool isComplete() const;

    xkb_mod_mask_t controlMask() const { return maskOf(XKB_MOD_NAME_CTRL); }
    xkb_mod_mask_t shiftMask() const { return maskOf(XKB_MOD_NAME_SHIFT); }

private:
    std::optional<xkb_keycode_t> keyWithSym(xkb_keysym_t sym) const;
    // The modifier keys for a level's mask; nullopt when one of its modifiers has no key.
    std::optional<std::vector<xkb_keycode_t>> modifierKeysFor(xkb_mod_mask_t mask) const;
    xkb_mod_mask_t maskOf(const char* name) const;

    xkb_keymap* keymap_;
    // By modifier index: the lowest key that, pressed alone, gives exactly that modifier.
    std::vector<std::optional<xkb_keycode_t>> modifierKeys_;
};

}  // namespace verbastra::xkb
