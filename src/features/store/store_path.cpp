/*
 * Decides which file a store path stands for: the name itself is examined first and, if it is a
 * symbolic link, what lies behind it. The result is a path to read or replace, or an error naming
 * what was found.
 */
#include "features/store/store_path.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace verbastra::store {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

}  // namespace

Result<std::string> resolveStoreFile(const std::string& path) {
    struct stat entry {};
    // lstat reports on a link itself, where stat would follow it. Only ENOENT means a new file; a
    // permission error, for instance, is returned as a failure.
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT) return path;
        return fail(path + " cannot be examined: " + std::strerror(errno));
    }
    if (S_ISREG(entry.st_mode)) return path;
    if (!S_ISLNK(entry.st_mode)) return fail(path + " is " + kindOf(entry.st_mode));

    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        return fail(path + " is a symbolic link to nothing usable (" + std::strerror(errno) + ")");
    }
    if (!S_ISREG(target.st_mode)) {
        return fail(path + " is a symbolic link to " + kindOf(target.st_mode));
    }
    if (target.st_uid != ::getuid()) {
        return fail(path + " is a symbolic link to another user's file");
    }
    // With the resolved path a save renames over the linked file, not over the link. realpath
    // allocates the text with malloc, hence free.
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    if (!real) return fail(path + " is a symbolic link that cannot be followed (" + std::strerror(errno) + ")");
    return std::string(real.get());
}

}  // namespace verbastra::store
