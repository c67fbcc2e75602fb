#pragma once

#include <functional>
#include <memory>

#include "common/result.h"
#include "features/windows/window_host.h"

namespace verbastra {

// The status-notifier icon with its menu; lives until the process ends. A desktop without a
// tray host is fine: the icon just waits for one.
class TrayIcon {
public:
    static Result<std::unique_ptr<TrayIcon>> create(WindowHost& windows, std::function<void()> quit);
    ~TrayIcon();

    struct Impl;  // GTK and indicator handles, private to the implementation

private:
    TrayIcon() = default;
    std::unique_ptr<Impl> impl_;
};

}  // namespace verbastra
