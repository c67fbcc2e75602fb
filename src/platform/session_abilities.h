#pragma once

#include <string>

namespace verbastra {

// What the desktop session lets the program do besides shortcuts, each by the way it is done, so
// that the settings window can say what works and what the user must do once.
struct SessionAbilities {
    enum class KeystrokeWay {
        XTest,            // X11
        VirtualKeyboard,  // wlroots compositors (sway, Hyprland, ...)
        FakeInput,        // KWin, for a program installed with its desktop entry
        RemoteDesktop,    // the RemoteDesktop portal (GNOME), after the user allowed it once
        Unavailable,
    };
    enum class ClipboardWay {
        X11,
        DataControl,  // wlroots compositors and KWin
        Portal,       // the Clipboard portal, within the remote-desktop session
        Unavailable,
    };
    KeystrokeWay keystrokes = KeystrokeWay::Unavailable;
    ClipboardWay clipboard = ClipboardWay::Unavailable;
    // Where keys go through the RemoteDesktop portal: "not-yet-asked", "asking", "granted", "denied"
    // or "failed", and for the last two the reason in words; empty otherwise.
    std::string permission;
    std::string permissionProblem;
    // Whether the application in front can be named; without it no terminal is recognised.
    bool windowNames = false;
    // Whether the loading window can float above the user's window without taking the focus.
    bool overlay = false;
};

// The session's abilities, asked of the display server when called (a round trip or two). Any
// thread but the GTK main thread.
SessionAbilities sessionAbilities();

const char* keystrokesName(SessionAbilities::KeystrokeWay way);  // "xtest", "virtual-keyboard", ...
const char* clipboardName(SessionAbilities::ClipboardWay way);   // "x11", "data-control", ...

}  // namespace verbastra
