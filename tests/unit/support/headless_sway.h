#pragma once

// A headless sway of the test's own, and the clients the test starts in it. sway refuses to run
// as root: as root it runs as nobody in a runtime folder that nobody owns; clients may run as
// root all the same.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "platform/wayland/sway_ipc.h"

extern char** environ;

namespace verbastra::testing {

// Time for sway or a client to come up: well under a second alone, more on a shared machine.
inline constexpr std::chrono::seconds kStartTimeout{30};
// How long a process may take to end after SIGTERM before it is killed.
inline constexpr std::chrono::seconds kStopTimeout{5};
// How often readiness is looked at while waiting.
inline constexpr std::chrono::milliseconds kPollInterval{20};

template <class Ready>
inline bool waitUntil(Ready ready, std::chrono::steady_clock::duration timeout = kStartTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// A child process, ended and reaped with its owner.
class Child {
public:
    // Output goes to `logFile`. Fails (pid 0) when the program cannot be started.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logFile) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // The program is looked up in this process's PATH.
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        exitStatus_ = status;
        pid_ = 0;
        return false;
    }
    // Waits for the end; the exit status as waitpid gives it.
    int wait() {
        if (pid_ > 0) {
            waitpid(pid_, &exitStatus_, 0);
            pid_ = 0;
        }
        return exitStatus_;
    }
    // Throwaway clients need no clean end (and unshare --fork ignores SIGTERM).
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        wait();
    }
    // Asks it to end, and kills it when it will not.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!waitUntil([this] { return !running(); }, kStopTimeout)) ::kill(pid_, SIGKILL);
        wait();
    }

private:
    pid_t pid_ = 0;
    int exitStatus_ = -1;
};

inline bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// What every headless compositor of the tests keeps: its folder (removed at the end, unless the
// compositor did not come up: its log stays), its process, and the clients started in it.
class HeadlessCompositor {
public:
    ~HeadlessCompositor() {
        stop();
        if (!keepLog_ && !dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // Ends the compositor: every connection to it ends.
    void stop() {
        for (auto& client : clients_) client->kill();
        clients_.clear();
        if (process_) process_->stop();
    }

    const std::string& dir() const { return dir_; }
    const std::string& runtimeDir() const { return runtimeDir_; }

protected:
    static constexpr uid_t kNobody = 65534;
    HeadlessCompositor() = default;

    // Makes the private folder with a runtime folder in it (handed to nobody when root).
    bool makeFolders(const char* dirTemplate, std::string& whyNot) {
        std::string path = dirTemplate;
        if (!mkdtemp(path.data())) {
            whyNot = "cannot create a temporary folder";
            return false;
        }
        dir_ = path;
        runtimeDir_ = dir_ + "/rt";
        mkdir(runtimeDir_.c_str(), 0700);
        if (geteuid() == 0 && chown(runtimeDir_.c_str(), kNobody, kNobody) != 0) {
            whyNot = "cannot hand the runtime folder to nobody";
            return false;
        }
        chmod(dir_.c_str(), 0755);  // nobody must reach rt/ and the configuration
        return true;
    }

    // Starts the compositor, logging to `logName` in the folder, and waits until `ready` or its
    // end; false with `whyNot` set when it did not come up.
    template <class Ready>
    bool launch(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logName,
                const std::string& name, Ready ready, std::string& whyNot) {
        process_ = std::make_unique<Child>(argv, env, dir_ + "/" + logName);
        const bool up = waitUntil([&] { return ready() || !process_->running(); });
        if (up && process_->running()) return true;
        whyNot = name + " did not come up (log: " + dir_ + "/" + logName + ")";
        keepLog_ = true;
        return false;
    }

    std::string dir_;
    std::string runtimeDir_;
    std::unique_ptr<Child> process_;
    std::vector<std::unique_ptr<Child>> clients_;
    bool keepLog_ = false;
};

class HeadlessSway : public HeadlessCompositor {
public:
    // nullptr with `whyNot` set when sway is missing or does not come up.
    static std::unique_ptr<HeadlessSway> start(std::string& whyNot) {
        if (!onPath("sway")) {
            whyNot = "sway is not installed";
            return nullptr;
        }
        std::unique_ptr<HeadlessSway> sway(new HeadlessSway());
        if (!sway->makeFolders("/tmp/verbastra-headless-sway-XXXXXX", whyNot)) return nullptr;
        const std::string config = sway->dir_ + "/config";
        std::ofstream(config) << "xwayland disable\n";

        std::vector<std::string> argv;
        if (geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(), {"sway", "-c", config});
        const std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",    "HOME=" + sway->dir_,        "XDG_RUNTIME_DIR=" + sway->runtimeDir_,
            "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"};
        // Ready once its IPC answers: the sockets come before the event loop runs, and a signal
        // sent before that is lost.
        if (!sway->launch(
                argv, env, "sway.log", "sway", [&] { return sway->findSockets() && sway->ipcAnswers(); }, whyNot))
            return nullptr;
        return sway;
    }

    // Points this process's own connections (WAYLAND_DISPLAY, SWAYSOCK) at this compositor.
    void useInThisProcess() const {
        setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
        setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
        setenv("SWAYSOCK", ipcSocket_.c_str(), 1);
    }

    const std::string& waylandDisplay() const { return waylandDisplay_; }
    const std::string& ipcSocket() const { return ipcSocket_; }

    std::vector<std::string> clientEnvironment() const {
        return {"PATH=/usr/bin:/bin",
                "HOME=" + dir_,
                "XDG_RUNTIME_DIR=" + runtimeDir_,
                "WAYLAND_DISPLAY=" + waylandDisplay_,
                "SWAYSOCK=" + ipcSocket_,
                "GDK_BACKEND=wayland",
                "NO_AT_BRIDGE=1"};
    }

    // Starts a client that lives as long as this compositor, or until the test ends it.
    Child& startClient(const std::vector<std::string>& argv) {
        clients_.push_back(std::make_unique<Child>(argv, clientEnvironment(), dir_ + "/clients.log"));
        return *clients_.back();
    }

    // swaymsg's exit status is 0 when sway ran the command.
    bool command(const std::string& text) {
        Child swaymsg({"swaymsg", "-s", ipcSocket_, text}, clientEnvironment(), dir_ + "/clients.log");
        const int status = swaymsg.wait();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool ipcAnswers() const {
        auto connection = sway_ipc::Connection::open(ipcSocket_);
        return connection.ok() && connection.value().request(sway_ipc::kGetTree, "").ok();
    }

    // The focused node of sway's tree (read on a connection of the test's own), or null.
    Json focusedNode() const {
        auto connection = sway_ipc::Connection::open(ipcSocket_);
        if (!connection.ok()) return nullptr;
        auto reply = connection.value().request(sway_ipc::kGetTree, "");
        if (!reply.ok()) return nullptr;
        const Json tree = Json::parse(reply.value(), nullptr, false);
        std::vector<const Json*> pending{&tree};
        while (!pending.empty()) {
            const Json& node = *pending.back();
            pending.pop_back();
            if (!node.is_object()) continue;
            if (node.value("focused", false)) return node;
            for (const char* key : {"nodes", "floating_nodes"})
                if (node.contains(key))
                    for (const Json& child : node[key]) pending.push_back(&child);
        }
        return nullptr;
    }

    // Waits until the focused window's `key` ("app_id", "name") is `value`.
    bool waitForFocused(const char* key, const std::string& value) {
        return waitUntil([&] {
            const Json node = focusedNode();
            return node.is_object() && node.contains(key) && node[key] == value;
        });
    }

private:
    HeadlessSway() = default;

    bool findSockets() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) waylandDisplay_ = name;
            if (name.starts_with("sway-ipc.") && name.ends_with(".sock")) ipcSocket_ = entry.path().string();
        }
        return !waylandDisplay_.empty() && !ipcSocket_.empty();
    }

    std::string waylandDisplay_;
    std::string ipcSocket_;
};

}  // namespace verbastra::testing
