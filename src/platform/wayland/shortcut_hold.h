#pragma once

// Whether the user is holding the program's global shortcut right now, as the desktop portal
// reports it (Activated until Deactivated). Safe from any thread.
//
// A Wayland client cannot see the keyboard, so the keystroke injector learns from this flag alone
// that the user's keys are still down. It matters in wlroots compositors: once the virtual
// keyboard sends, the seat takes its modifiers from the virtual keyboard, so physical keys still
// held do not combine with the injected ones, and their late release would land in the middle of
// an injected chord.

namespace verbastra {

void setShortcutHeld(bool held);
bool shortcutHeld();

}  // namespace verbastra
