#include "shell/tray/tray_menu.h"

namespace verbastra {

void handleTrayChoice(const std::string& id, WindowHost& windows, const std::function<void()>& quit) {
    if (id == "quit") {
        quit();
        return;
    }
    if (id != "settings") return;
    const std::string label = "settings";
    if (!windows.exists(label)) {
        (void)windows.create(windows::settingsRecreated());
        return;
    }
    // Each step is tried even when the one before failed.
    (void)windows.unminimize(label);
    (void)windows.show(label);
    (void)windows.focus(label);
}

}  // namespace verbastra
