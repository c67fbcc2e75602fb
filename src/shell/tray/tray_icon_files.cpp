#include "shell/tray/tray_icon_files.h"

#include <glib.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace verbastra::tray_files {
namespace {

constexpr std::string_view kPrefix = "verbastra-tray-";
constexpr const char* kIconName = "verbastra-tray.png";

// The folder this process wrote, until it is removed. Main thread only.
std::string& currentFolder() {
    static std::string folder;
    return folder;
}

// The process id in a folder name "verbastra-tray-<pid>-XXXXXX"; 0 when the name is not one.
pid_t ownerOf(std::string_view name) {
    if (!name.starts_with(kPrefix)) return 0;
    name.remove_prefix(kPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0) return 0;
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0) return 0;
    return static_cast<pid_t>(pid);
}

bool running(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

Result<std::string> writeIconFolder(const std::string& runtimeDir, std::string_view png) {
    if (png.empty()) return fail("the application icon is missing");
    std::string pattern = runtimeDir + "/" + std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX";
    if (!g_mkdtemp(pattern.data())) return fail("cannot create a folder for the tray icon");
    removeIconFolder();  // a second icon replaces the first one's folder
    currentFolder() = pattern;
    static std::once_flag atExit;
    // std::exit (a fatal start) runs these; the program's own end (_exit) calls removeIconFolder.
    std::call_once(atExit, [] { std::atexit([] { removeIconFolder(); }); });
    const std::string path = pattern + "/" + kIconName;
    if (!g_file_set_contents(path.c_str(), png.data(), static_cast<gssize>(png.size()), nullptr)) {
        return fail("cannot write the tray icon");
    }
    return path;
}

void removeLeftoverFolders(const std::string& runtimeDir) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir, error)) {
        const pid_t owner = ownerOf(entry.path().filename().native());
        if (owner == 0 || owner == getpid() || running(owner)) continue;
        if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
        std::filesystem::remove_all(entry.path(), error);
    }
}

void removeIconFolder() noexcept {
    std::string& folder = currentFolder();
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    folder.clear();
}

}  // namespace verbastra::tray_files
