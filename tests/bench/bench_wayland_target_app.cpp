// Cost of naming the application in front in a running Wayland session (sway): a query through
// sway's IPC, one through the foreign toplevel list alone, and for comparison one round trip on
// a connection kept open (what a shared, guarded connection would cost instead).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/wayland/foreign_toplevels.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_platform.h"

namespace {

constexpr int kCalls = 100;

void measure(const char* what, const std::function<std::string()>& call) {
    std::vector<double> ms;
    std::string last;
    for (int i = 0; i < kCalls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        last = call();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s x%d: median %.3f ms, p90 %.3f ms, max %.3f ms (last answer: %s)\n", what, kCalls, ms[kCalls / 2],
                ms[kCalls * 9 / 10], ms.back(), last.c_str());
}

std::string query() {
    auto name = verbastra::makeWaylandForegroundAppSource()->query();
    return name.ok() ? name.value() : "error: " + name.error();
}

}  // namespace

int main() {
    if (!std::getenv("WAYLAND_DISPLAY")) {
        std::printf("bench_wayland_target_app: no Wayland session (WAYLAND_DISPLAY is unset); skipped\n");
        return 0;
    }
    if (std::getenv("SWAYSOCK")) measure("query through sway's IPC", query);
    unsetenv("SWAYSOCK");
    unsetenv("I3SOCK");
    measure("query through the foreign toplevel list", query);

    auto connection = verbastra::wl::Connection::open();
    if (!connection.ok()) return 1;
    const auto toplevels = verbastra::wl::ForeignToplevels::bind(*connection.value());
    if (!toplevels) {
        std::printf("the compositor offers no foreign toplevel list\n");
        return 1;
    }
    measure("round trip on a kept connection", [&] {
        connection.value()->roundtrip();
        auto active = toplevels->activated();
        return active ? active->appId : std::string("none");
    });
}
