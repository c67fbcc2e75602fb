#pragma once

#include <optional>
#include <string>

namespace verbastra {

// What a window is to the user. It matters where the compositor places windows itself (a Wayland
// session): a dialog floats in the middle above the user's windows instead of being tiled beside
// them, and an overlay stays above everything without ever taking the keyboard.
enum class WindowRole { Normal, Dialog, Overlay };

// How a window is built; sizes and positions in logical pixels.
struct WindowSpec {
    std::string label;
    std::string route;  // page address relative to the app's root, e.g. "index.html#/popup"
    std::string title;
    int width = 800;
    int height = 600;
    bool resizable = true;
    bool decorated = true;
    bool alwaysOnTop = false;
    bool skipTaskbar = false;
    bool takesFocus = true;     // false: never takes the keyboard focus, still takes clicks
    bool startsHidden = false;  // built with its page running, shown later by a show command
    std::optional<int> x, y;    // both set: placed there; otherwise centred
    WindowRole role = WindowRole::Normal;
};

namespace windows {

// The window that exists from every start.
WindowSpec settingsAtStart();
// The settings window made anew after it was closed (tray "Settings", "show_settings_window").
WindowSpec settingsRecreated();
WindowSpec popup();
WindowSpec loading();

}  // namespace windows
}  // namespace verbastra
