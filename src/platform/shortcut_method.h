#pragma once

namespace verbastra {

// How this session's system-wide shortcuts reach the program.
enum class ShortcutMethod {
    Grab,     // X11: the program grabs the key combinations itself
    Portal,   // Wayland: the desktop's GlobalShortcuts portal binds them
    Command,  // Wayland without that portal: the user binds the trigger command in the desktop
};

// The session's method, as the hotkey registrar of makeSystemHotkeyRegistrar() found it. Any thread.
ShortcutMethod shortcutMethod();

// "grab", "portal" or "command", for the settings window.
const char* shortcutMethodName(ShortcutMethod method);

}  // namespace verbastra
