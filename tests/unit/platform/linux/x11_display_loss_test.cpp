// A private X server killed under a connection of the program's own: the program's handler hears
// of it on the thread that was waiting, and the process goes on (Xlib's default would exit()).

// GoogleTest first: Xlib defines None, which GoogleTest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11_client.h"
#include "platform/linux/x11_display_loss.h"

extern char** environ;

namespace verbastra {
namespace {

const bool kXThreads = XInitThreads() != 0;

// Generous: only a machine under heavy load takes more than a moment.
constexpr auto kDeadline = std::chrono::seconds(20);

// An Xvfb of the test's own, on a display number it picks itself (-displayfd).
class PrivateXServer {
public:
    PrivateXServer() {
        int ready[2];
        if (pipe(ready) != 0) return;
        const std::string fd = std::to_string(ready[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "640x480x24"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        close(ready[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~PrivateXServer() { kill(); }

    const std::optional<std::string>& display() const { return display_; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::optional<std::string> display_;
};

TEST(X11DisplayLoss, LosingTheServerCallsTheProgramsHandlerInsteadOfEndingTheProcess) {
    ASSERT_TRUE(kXThreads);
    PrivateXServer server;
    if (!server.display()) GTEST_SKIP() << "needs Xvfb";

    std::mutex lock;
    std::condition_variable changed;
    bool connected = false;
    std::vector<std::thread::id> lostOn;
    xclient::setDisplayLostHandler([&] {
        std::lock_guard guard(lock);
        lostOn.push_back(std::this_thread::get_id());
        changed.notify_all();
    });

    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved ? saved : "";
    setenv("DISPLAY", server.display()->c_str(), 1);
    std::thread::id waiterId;
    // Waits for events as the foreground watcher does; it never comes back once the server is gone.
    std::thread waiter([&] {
        auto display = xclient::openDisplay();
        {
            std::lock_guard guard(lock);
            connected = display.ok();
            changed.notify_all();
        }
        if (!display.ok()) return;
        XSelectInput(display.value().get(), DefaultRootWindow(display.value().get()), PropertyChangeMask);
        for (;;) {
            XEvent event;
            XNextEvent(display.value().get(), &event);
        }
    });
    waiterId = waiter.get_id();
    waiter.detach();
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, kDeadline, [&] { return connected; }));
    }
    if (saved)
        setenv("DISPLAY", previous.c_str(), 1);
    else
        unsetenv("DISPLAY");

    server.kill();
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, kDeadline, [&] { return !lostOn.empty(); }));
    EXPECT_EQ(lostOn, std::vector<std::thread::id>{waiterId});
    xclient::setDisplayLostHandler(nullptr);
}

}  // namespace
}  // namespace verbastra
