#include "features/windows/window_spec.h"

namespace verbastra::windows {

WindowSpec settingsAtStart() {
    WindowSpec spec;
    spec.label = "settings";
    spec.route = "index.html";
    spec.title = "Verbastra";
    spec.width = 850;
    spec.height = 480;
    return spec;
}

WindowSpec settingsRecreated() {
    WindowSpec spec = settingsAtStart();
    spec.height = 500;
    return spec;
}

WindowSpec popup() {
    WindowSpec spec;
    spec.label = "popup";
    spec.route = "index.html#/popup";
    spec.title = "Translation";
    spec.width = 420;
    spec.height = 450;
    spec.alwaysOnTop = true;
    spec.role = WindowRole::Dialog;
    return spec;
}

WindowSpec loading() {
    WindowSpec spec;
    spec.label = "loading";
    spec.route = "index.html#/loading";
    spec.title = "Verbastra";  // never shown: the window has no title bar
    spec.width = 120;
    spec.height = 36;
    spec.resizable = false;
    spec.decorated = false;
    spec.alwaysOnTop = true;
    spec.skipTaskbar = true;
    // A loading window that took the focus would receive the copy keystroke meant for the
    // user's application.
    spec.takesFocus = false;
    spec.role = WindowRole::Overlay;
    return spec;
}

}  // namespace verbastra::windows
