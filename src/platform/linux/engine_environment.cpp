#include "platform/linux/engine_environment.h"

#include <glib.h>

#include <array>
#include <vector>

namespace verbastra::engine_environment {

namespace {

struct Choice {
    const char* name;
    const char* value;
    // Naming no render device keeps the web process from opening a GPU under X11; under Wayland
    // it leaves every view but the first at a size of 0x0, so their pages are never drawn.
    bool x11Only = false;
};

// GTK: no GL visual probe when the display opens.
// WebKit (UI side): no GL renderer for the pages' buffers, so no EGL display at start-up, and a
// render device named up front instead of asking EGL for one when a web process starts.
// JavaScriptCore: the interpreter only. The compilers' code and data cost the web process about
// 10 MB; the pages' scripts are small, and a replace run or the first paint takes 10-20 ms longer.
constexpr std::array<Choice, 4> kChoices{{
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", true},
    {"JSC_useJIT", "false"},
}};

std::vector<const char*>& setHere() {
    static std::vector<const char*> names;
    return names;
}

}  // namespace

void chooseBeforeToolkitStarts(SessionKind session) {
    for (const Choice& choice : kChoices) {
        if (g_getenv(choice.name) || (choice.x11Only && session != SessionKind::X11)) continue;
        g_setenv(choice.name, choice.value, TRUE);
        setHere().push_back(choice.name);
    }
}

std::span<const char* const> variablesSetHere() { return setHere(); }

}  // namespace verbastra::engine_environment
