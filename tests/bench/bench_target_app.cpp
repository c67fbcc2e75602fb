// Latency of "get_target_app" against the running X session: median and spread over 100 calls.

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "features/foreground_app/target_app_commands.h"

int main() {
    // Xlib wants this before any other Xlib call in a process that uses it from several threads.
    XInitThreads();
    constexpr int kCalls = 100;
    const auto commands = verbastra::targetAppCommands();
    // A reference into commands, which therefore has to stay alive through the loop. The command
    // must exist under this name, since the search result is dereferenced directly.
    const auto& getTargetApp =
        *std::find_if(commands.begin(), commands.end(), [](const auto& c) { return c.name == "get_target_app"; });
    std::vector<double> ms;
    std::string last;
    for (int i = 0; i < kCalls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto result = getTargetApp.run(verbastra::Json::object());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Built after the clock is read, so formatting the answer is not timed.
        last = result.ok() ? result.value().get<std::string>() : "error: " + result.error();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("get_target_app x%d: median %.3f ms, p90 %.3f ms, max %.3f ms (last answer: %s)\n", kCalls,
                ms[kCalls / 2], ms[kCalls * 9 / 10], ms.back(), last.c_str());
}
