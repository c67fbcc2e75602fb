#include "platform/wayland/window_naming.h"

#include "platform/linux/process_name.h"

namespace verbastra {

std::optional<std::string> nameOfWindow(const sway_ipc::FocusedWindow& window, pid_t compositorPid) {
    // The compositor hands out pids of its own namespace; a sandboxed application's pid names
    // its process only inside the sandbox.
    if (window.pid && inOurPidNamespace(compositorPid) && inOurPidNamespace(*window.pid)) {
        if (auto name = processName(*window.pid)) return name;
    }
    for (const std::string* name : {&window.appId, &window.xInstance, &window.xClass}) {
        if (!name->empty()) return *name;
    }
    return std::nullopt;
}

}  // namespace verbastra
