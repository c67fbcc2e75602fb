#include "platform/linux/process_name.h"

#include <filesystem>
#include <fstream>

#include "common/utf8.h"

namespace verbastra {

namespace {
std::filesystem::path procOf(pid_t pid) { return "/proc/" + std::to_string(pid); }
}  // namespace

std::optional<std::string> processName(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::filesystem::path proc = procOf(pid);
    std::ifstream commFile(proc / "comm");
    std::string comm;
    if (!commFile || !std::getline(commFile, comm)) return std::nullopt;
    constexpr std::size_t kKernelNameLimit = 15;  // TASK_COMM_LEN - 1
    if (comm.size() == kKernelNameLimit) {
        std::error_code ec;
        std::string exe = std::filesystem::read_symlink(proc / "exe", ec).filename().string();
        if (!ec && exe.starts_with(comm)) return validUtf8(exe);
    }
    // Any bytes may name a process, and the 15-byte cut may split a character.
    return validUtf8(comm);
}

bool inOurPidNamespace(pid_t pid) {
    if (pid <= 0) return false;
    // The links read "pid:[inode]"; equal links are the same namespace.
    std::error_code ours;
    std::error_code theirs;
    const auto own = std::filesystem::read_symlink("/proc/self/ns/pid", ours);
    const auto other = std::filesystem::read_symlink(procOf(pid) / "ns" / "pid", theirs);
    return !ours && !theirs && own == other;
}

}  // namespace verbastra
