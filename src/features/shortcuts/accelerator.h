#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/hotkey_registrar.h"

namespace verbastra {

// Parses an accelerator text such as "CommandOrControl+Alt+T": modifier words, then exactly
// one key, joined by "+", case-insensitive.
//   modifiers: CommandOrControl, CmdOrCtrl, CommandOrCtrl, Control, Ctrl, Command, Cmd (all
//              Control here), Alt, Option, Shift, Super, Meta
//   keys:      a letter, digit or punctuation character ("Plus" for "+"), F1-F24, and the
//              key values ArrowUp/Down/Left/Right (or Up/Down/Left/Right), Enter (Return),
//              Escape (Esc), Space, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown
// The error text says what is wrong without repeating the accelerator.
Result<HotkeyCombo> parseAccelerator(std::string_view text);

// Whether a combination may serve as a shortcut the user chooses. Without a modifier other than
// Shift it would swallow the key from the user's typing in every application (F1-F24 alone are
// the exception: nobody types them), and Control+Alt+Delete belongs to the system. The error
// text says why, without repeating the accelerator.
Status checkUserShortcut(const HotkeyCombo& combo);

}  // namespace verbastra
