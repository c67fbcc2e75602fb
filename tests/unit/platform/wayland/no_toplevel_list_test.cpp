// A compositor that offers neither a foreign toplevel list nor sway's IPC: the lookup fails with
// "no frontmost app", says why once on stderr, and the watcher gives up at once.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <wayland-server-core.h>

#include <filesystem>
#include <thread>

#include "platform/foreground_app.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {
namespace {

// A Wayland server with no globals at all, running on a thread of its own.
class BareCompositor {
public:
    BareCompositor() {
        char dirTemplate[] = "/tmp/verbastra-bare-compositor-XXXXXX";
        dir_ = mkdtemp(dirTemplate);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        display_ = wl_display_create();
        const char* socket = wl_display_add_socket_auto(display_);
        EXPECT_NE(socket, nullptr);
        if (socket) setenv("WAYLAND_DISPLAY", socket, 1);
        thread_ = std::thread([this] { wl_display_run(display_); });
    }
    ~BareCompositor() {
        wl_display_terminate(display_);  // wakes the loop from any thread
        thread_.join();
        wl_display_destroy(display_);
        std::filesystem::remove_all(dir_);
    }

private:
    std::string dir_;
    wl_display* display_ = nullptr;
    std::thread thread_;
};

TEST(WaylandWithoutToplevelList, NoForegroundAppExplainedOnceAndNoWatch) {
    BareCompositor compositor;
    unsetenv("SWAYSOCK");
    unsetenv("I3SOCK");

    ::testing::internal::CaptureStderr();
    const auto source = makeWaylandForegroundAppSource();
    for (int i = 0; i < 2; ++i) {
        auto name = source->query();
        ASSERT_FALSE(name.ok()) << name.value();
        EXPECT_EQ(name.error(), foreground_error::kNoForegroundApp);
    }
    int reports = 0;
    watchWaylandForegroundApp([&](const std::string&) { ++reports; });  // returns: nothing to watch
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(reports, 0);
    const std::string why = "nor a foreign toplevel list";
    const auto first = log.find(why);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(why, first + 1), std::string::npos) << "said more than once:\n" << log;
}

}  // namespace
}  // namespace verbastra
