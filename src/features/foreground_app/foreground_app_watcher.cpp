#include "features/foreground_app/foreground_app_watcher.h"

#include <system_error>
#include <thread>

#include "features/foreground_app/own_app.h"
#include "features/foreground_app/previous_app.h"
#include "platform/foreground_app.h"

namespace verbastra {

bool startWatcherOnce(StartOnce& watcherStarted, const std::function<void()>& spawn) {
    if (!watcherStarted.claim()) return false;
    spawn();
    return true;
}

void startForegroundAppWatcher() {
    static StartOnce watcherStarted;
    startWatcherOnce(watcherStarted, [] {
        // Runs until the process ends; nothing waits for it. Without a thread the commands
        // still name the application in front, so a refusal is not fatal.
        try {
            std::thread([] {
                watchForegroundApp([](const std::string& name) {
                    if (!isOwnApp(name)) previousApp().set(name);
                });
            }).detach();
        } catch (const std::system_error&) {
        }
    });
}

}  // namespace verbastra
