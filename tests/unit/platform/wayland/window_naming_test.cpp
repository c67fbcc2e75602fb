/*
 * Checks how a window gets its name: from its process when the pid means the same process here,
 * otherwise from what the window says of itself. A live process in another pid namespace shows
 * that a pid can be visible here and still not count. Starting one needs privilege, so the tests
 * that use it first check for pid 0 and then skip or leave out those cases.
 */
#include "platform/wayland/window_naming.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <thread>

#include "platform/linux/process_name.h"

// POSIX leaves this declaration to the program; it hands the test's environment to the spawned
// process.
extern char** environ;

namespace verbastra {
namespace {

using sway_ipc::FocusedWindow;

// A process in a pid namespace of its own, as a sandboxed application's is: `unshare` forks
// `sleep` into a new namespace; its pid here is the child of unshare.
class SandboxedProcess {
public:
    SandboxedProcess() {
        // --fork is needed because a new pid namespace takes in the caller's later children, not
        // the caller: unshare itself stays in the test's namespace.
        char* argv[] = {const_cast<char*>("unshare"),
                        const_cast<char*>("--pid"),
                        const_cast<char*>("--fork"),
                        const_cast<char*>("--kill-child"),
                        const_cast<char*>("sleep"),
                        const_cast<char*>("60"),
                        nullptr};
        if (posix_spawnp(&unshare_, "unshare", nullptr, nullptr, argv, environ) != 0) return;
        // Ready when unshare has forked and the child has entered `sleep`.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream children("/proc/" + std::to_string(unshare_) + "/task/" + std::to_string(unshare_) +
                                   "/children");
            pid_t child = 0;
            // Right after the fork the child still runs unshare's image, so its name is checked as
            // well. An empty or missing list fails the read and the loop tries again.
            if (children >> child && processName(child) == "sleep") {
                pid_ = child;
                return;
            }
            int status = 0;
            if (waitpid(unshare_, &status, WNOHANG) == unshare_) {  // unshare refused (no privilege)
                // waitpid() has reaped it, so the destructor must not signal a pid the kernel may
                // have given away again.
                unshare_ = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Also cleans up after a missed deadline, when pid_ is 0 but unshare still runs.
    ~SandboxedProcess() {
        if (unshare_ <= 0) return;
        kill(unshare_, SIGKILL);  // --kill-child takes the sleep along
        waitpid(unshare_, nullptr, 0);
    }
    // 0 when no sandboxed process came up; check before use.
    pid_t pid() const { return pid_; }

private:
    pid_t unshare_ = 0;
    pid_t pid_ = 0;
};

TEST(ProcessName, OwnPidNamespaceOnlyForProcessesThatShareIt) {
    EXPECT_TRUE(inOurPidNamespace(getpid()));
    EXPECT_TRUE(inOurPidNamespace(getppid()));
    EXPECT_FALSE(inOurPidNamespace(0));
    EXPECT_FALSE(inOurPidNamespace(-1));
    EXPECT_FALSE(inOurPidNamespace(INT_MAX));  // above any pid_max: no such process
    SandboxedProcess sandboxed;
    if (sandboxed.pid() == 0) GTEST_SKIP() << "cannot start a process in a new pid namespace here (unshare --pid)";
    EXPECT_EQ(processName(sandboxed.pid()), "sleep");  // visible from here...
    EXPECT_FALSE(inOurPidNamespace(sandboxed.pid()));  // ...but not of this namespace
}

TEST(ProcessName, CompletesTheKernelsFifteenBytesFromTheExecutable) {
    // This test program's name is longer than the kernel keeps.
    ASSERT_GT(std::string(program_invocation_short_name).size(), 15u);
    // program_invocation_short_name comes from argv[0] uncut, so a name taken from the kernel's
    // short field alone would not match.
    EXPECT_EQ(processName(getpid()), std::string(program_invocation_short_name));
}

TEST(WindowNaming, ProcessNameOnlyWhenThePidMeansTheSameProcessHere) {
    SandboxedProcess sandboxed;
    const pid_t self = getpid();
    const std::string selfName = program_invocation_short_name;
    struct Case {
        const char* what;
        FocusedWindow window;
        pid_t compositor;
        std::optional<std::string> name;
    };
    // The test's own pid plays the compositor where that must share our namespace. The rows step
    // down the fallbacks: process name, app id, X instance, X class. A title alone gives no name.
    std::vector<Case> cases = {
        {"local process", {self, "org.example.App", "", "", "t"}, self, selfName},
        {"compositor in a namespace hidden from here", {self, "org.example.App", "", "", "t"}, 0, "org.example.App"},
        {"process gone", {INT_MAX, "foot", "", "", "t"}, self, "foot"},
        {"no pid", {std::nullopt, "foot", "", "", "t"}, self, "foot"},
        {"XWayland window, process gone", {INT_MAX, "", "xterm", "XTerm", "t"}, self, "xterm"},
        {"XWayland window with a class only", {std::nullopt, "", "", "XTerm", "t"}, self, "XTerm"},
        {"nothing names it", {std::nullopt, "", "", "", "title only"}, self, std::nullopt},
    };
    // The sandboxed pid would read as "sleep" from here, so getting the app id proves the
    // namespace is checked. In the second case the window's pid is a live local one, but the
    // compositor that reported it counts in another namespace.
    if (sandboxed.pid() != 0) {
        cases.push_back({"sandboxed process",
                         {sandboxed.pid(), "org.example.Sandboxed", "", "", "t"},
                         self,
                         "org.example.Sandboxed"});
        cases.push_back({"compositor in another namespace",
                         {self, "org.example.App", "", "", "t"},
                         sandboxed.pid(),
                         "org.example.App"});
    } else {
        std::printf("note: no process in a new pid namespace here (unshare --pid); those cases are left out\n");
    }
    for (const Case& c : cases) EXPECT_EQ(nameOfWindow(c.window, c.compositor), c.name) << c.what;
}

}  // namespace
}  // namespace verbastra
