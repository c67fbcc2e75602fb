#pragma once

// A headless KWin of the test's own (kwin_wayland --virtual in a private D-Bus session), the
// desktop entries it reads, and the clients the test starts in it. As root, KWin and every client
// that asks for its restricted interfaces run as nobody: KWin grants them by the client's
// executable, which it reads in /proc and may not read of another user's process. The installed
// binary carries a file capability that fails to apply in a container; a plain copy has none.

#include <sys/prctl.h>
#include <sys/types.h>

#include <grp.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wayland/wayland_client.h"
#include "support/headless_sway.h"  // HeadlessCompositor, Child, waitUntil, onPath

namespace verbastra::testing {

// A desktop entry KWin reads: the program by full path and the restricted interfaces it asks for.
struct DesktopEntry {
    std::string name;  // file name without ".desktop"
    std::string exec;
    std::string interfaces;  // X-KDE-Wayland-Interfaces
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline std::string ownExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class HeadlessKwin : public HeadlessCompositor {
public:
    // nullptr with `whyNot` set when KWin is missing or does not come up.
    static std::unique_ptr<HeadlessKwin> start(std::string& whyNot, const std::vector<DesktopEntry>& entries = {}) {
        const std::string installed = onPathAt("kwin_wayland");
        if (installed.empty() || !onPath("dbus-run-session")) {
            whyNot = "kwin_wayland and dbus-run-session are not installed";
            return nullptr;
        }
        const bool root = geteuid() == 0;
        if (root && !onPath("setpriv")) {
            whyNot = "setpriv is needed to run KWin as nobody";
            return nullptr;
        }
        std::unique_ptr<HeadlessKwin> kwin(new HeadlessKwin());
        if (!kwin->makeFolders("/tmp/verbastra-headless-kwin-XXXXXX", whyNot)) return nullptr;
        const std::string home = kwin->dir_ + "/home";
        const std::string bin = kwin->dir_ + "/bin";
        kwin->dataDir_ = kwin->dir_ + "/data";
        std::error_code ec;
        for (const auto& d : {home, bin, kwin->dataDir_ + "/applications"}) std::filesystem::create_directories(d, ec);
        // The copy keeps the name: KWin finds its helpers and settings by it.
        const std::string program = kwin->program_ = bin + "/kwin_wayland";
        if (!std::filesystem::copy_file(installed, program, ec)) {
            whyNot = "cannot copy " + installed;
            return nullptr;
        }
        chmod(program.c_str(), 0755);
        if (root && chown(home.c_str(), kNobody, kNobody) != 0) {
            whyNot = "cannot hand the home folder to nobody";
            return nullptr;
        }
        for (const DesktopEntry& entry : entries) kwin->install(entry);

        std::vector<std::string> argv;
        if (root) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(),
                    {"dbus-run-session", "--", program, "--virtual", "--no-lockscreen", "--socket", kSocket});
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home,
                                              "XDG_RUNTIME_DIR=" + kwin->runtimeDir_,
                                              "XDG_DATA_DIRS=" + kwin->dataDir_ + ":/usr/share"};
        // Ready once a client sees an output and a seat: the socket comes before them.
        kwin->useInThisProcess();
        if (!kwin->launch(
                argv, env, "kwin.log", "KWin", [&] { return kwin->answers(); }, whyNot))
            return nullptr;
        return kwin;
    }

    ~HeadlessKwin() { stop(); }

    // Ends KWin, then its session. dbus-run-session leaves its child running when it is told to
    // end, so KWin is ended first, by the pid of this harness's own copy; the session then ends
    // with it and takes its bus along.
    void stop() {
        for (pid_t pid : processesOf(program_)) ::kill(pid, SIGTERM);
        if (!waitUntil([&] { return processesOf(program_).empty(); }, kStopTimeout)) {
            for (pid_t pid : processesOf(program_)) ::kill(pid, SIGKILL);
        }
        if (process_) waitUntil([&] { return !process_->running(); }, kStopTimeout);
        HeadlessCompositor::stop();
    }

    // Points this process's own connections at this compositor.
    void useInThisProcess() const {
        setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
        setenv("WAYLAND_DISPLAY", kSocket, 1);
        unsetenv("SWAYSOCK");
        unsetenv("I3SOCK");
    }

    std::vector<std::string> clientEnvironment() const {
        return {"PATH=/usr/bin:/bin",
                "HOME=" + dir_ + "/home",
                "XDG_RUNTIME_DIR=" + runtimeDir_,
                "WAYLAND_DISPLAY=" + std::string(kSocket),
                "GDK_BACKEND=wayland",
                "NO_AT_BRIDGE=1"};
    }

    // Starts a client as the compositor's user; it lives as long as this compositor.
    Child& startClient(const std::vector<std::string>& argv, const std::string& logFile = "") {
        std::vector<std::string> full;
        if (geteuid() == 0) full = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        full.insert(full.end(), argv.begin(), argv.end());
        clients_.push_back(
            std::make_unique<Child>(full, clientEnvironment(), logFile.empty() ? dir_ + "/clients.log" : logFile));
        return *clients_.back();
    }

    // Runs `work` in a child of this test process as the compositor's user and returns what it
    // returned ("" when the child died or took longer than the start time-out). The child's
    // executable is this test program, so the entries naming it apply.
    std::string runAsClient(const std::function<std::string()>& work) {
        int fds[2];
        // Close-on-exec: a program the work starts must not hold the answer open.
        if (pipe2(fds, O_CLOEXEC) != 0) return "";
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (geteuid() == 0) {
                // Back to dumpable after the change of user, so KWin may read the executable.
                if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                    setresuid(kNobody, kNobody, kNobody) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0)
                    _exit(3);
            }
            std::string out;
            try {
                out = work();
            } catch (...) {
                out = "exception";
            }
            const char* p = out.data();
            std::size_t left = out.size();
            while (left > 0) {
                const ssize_t n = write(fds[1], p, left);
                if (n <= 0) break;
                p += n;
                left -= static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        close(fds[1]);
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                ::kill(pid, SIGKILL);
                out.clear();
                break;
            }
            char buffer[512];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        return out;
    }

    static constexpr const char* kSocket = "verbastra-kwin";

private:
    HeadlessKwin() = default;

    static std::string onPathAt(const std::string& program) {
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
            const std::string candidate = std::string(dir) + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return "";
    }

    // The processes running `executable`, found by their executable's path.
    static std::vector<pid_t> processesOf(const std::string& executable) {
        std::vector<pid_t> found;
        if (executable.empty()) return found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code gone;
            if (std::filesystem::read_symlink(entry.path() / "exe", gone).string() == executable)
                found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
        return found;
    }

    void install(const DesktopEntry& entry) const {
        std::ofstream(dataDir_ + "/applications/" + entry.name + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=" << entry.name << "\nExec=" << entry.exec
            << "\nX-KDE-Wayland-Interfaces=" << entry.interfaces << "\n";
    }

    bool answers() const {
        auto connection = wl::Connection::open();
        return connection.ok() && connection.value()->offers("wl_output") && connection.value()->offers("wl_seat");
    }

    std::string dataDir_;
    std::string program_;  // this harness's copy of kwin_wayland
};

}  // namespace verbastra::testing
