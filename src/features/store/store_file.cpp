#include "features/store/store_file.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "common/glib_ptr.h"
#include "common/outside_json.h"
#include "features/store/store_path.h"

namespace verbastra::store {
namespace {

constexpr const char* kAppFolder = "com.verbastra.app";
// The settings are the user's own; other local users have no business reading them.
constexpr int kFileMode = 0600;
constexpr int kFolderMode = 0700;
// Two corrupt files kept aside within the same second get numbered names; this bounds the search.
constexpr int kMaxAsideAttempts = 100;

std::string timestamp() {
    std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> now(g_date_time_new_now_local(), &g_date_time_unref);
    GPtr<gchar> text(g_date_time_format(now.get(), "%Y%m%dT%H%M%S"));
    return text ? text.get() : "unknown";
}

// Renames without ever replacing an existing file, so an older kept-aside copy survives too.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: check first; the data folder is ours alone.
    if (g_file_test(to.c_str(), G_FILE_TEST_EXISTS)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

Result<std::string> keepAside(const std::string& path) {
    const std::string base = path + ".corrupt-" + timestamp();
    for (int attempt = 1; attempt <= kMaxAsideAttempts; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (renameNoReplace(path, target)) return target;
        if (errno != EEXIST) break;
    }
    return fail("could not move the unreadable settings file " + path + " aside: " + std::strerror(errno));
}

// The atomic write's temporary file: hidden, and named so no person would pick the name for a
// file of their own (a sweep of left-overs must never take a user's NAME.backup).
constexpr std::string_view kTempMarker = ".verbastra-tmp-";
constexpr std::string_view kTempSuffix = "XXXXXX";  // mkstemp: six letters or digits

std::string tempPrefixOf(const std::string& base) { return "." + base + std::string(kTempMarker); }

bool isTempFileOf(const std::string& entry, const std::string& base) {
    const std::string prefix = tempPrefixOf(base);
    if (entry.size() != prefix.size() + kTempSuffix.size() || entry.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        if (!g_ascii_isalnum(entry[i])) return false;
    }
    return true;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

constexpr std::size_t kIndentStep = 2;

// How many characters indenting adds to the compact text: a line break and the indentation
// before every member and before every closing bracket, and a space after every member name.
std::size_t indentGrowth(const Json& value, std::size_t depth) {
    if (!value.is_structured() || value.empty()) return 0;
    std::size_t growth = 1 + kIndentStep * depth;  // the closing bracket's line
    for (auto it = value.begin(); it != value.end(); ++it) {
        growth += 1 + kIndentStep * (depth + 1) + (value.is_object() ? 1 : 0) + indentGrowth(*it, depth + 1);
    }
    return growth;
}

// The file's text: indented for people who open it, unless that would take it past the size a
// store file may have (deep nesting multiplies the indentation), then compact.
Result<std::string> storeText(const Json& data) {
    const std::size_t compact = compactJsonSize(data);
    if (compact > kMaxStoreFileBytes) {
        return fail("the contents take " + std::to_string(compact) + " bytes, more than the " +
                    std::to_string(kMaxStoreFileBytes / kMegabyte) + " MB a store file may hold");
    }
    // Invalid UTF-8 cannot come from a page, but a replacement character beats a failed save.
    const bool indent = compact + indentGrowth(data, 0) <= kMaxStoreFileBytes;
    return data.dump(indent ? static_cast<int>(kIndentStep) : -1, ' ', false, Json::error_handler_t::replace) + "\n";
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// The whole file, or nothing when there is none; at most one byte past the size limit is read,
// so the caller sees a file that is too large without holding all of it. Opened without
// blocking and checked after opening, so a FIFO put there in the meantime cannot hang the
// worker.
Result<std::optional<std::string>> readRegularFile(const std::string& file) {
    const FdCloser opened{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (opened.fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return fail("could not read " + file + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(opened.fd, &info) != 0) return fail("could not read " + file + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail(file + " is not a regular file; it is left untouched");

    std::string text;
    char buffer[64 * 1024];
    while (text.size() <= kMaxStoreFileBytes) {
        const ssize_t got = ::read(opened.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail("could not read " + file + ": " + std::strerror(errno));
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return std::optional<std::string>(std::move(text));
}

// The rename is durable only once the folder's entry is on disk too.
void syncFolder(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void removeTempFilesBeside(const std::string& file) {
    GPtr<gchar> folder(g_path_get_dirname(file.c_str()));
    GPtr<gchar> base(g_path_get_basename(file.c_str()));
    std::unique_ptr<GDir, decltype(&g_dir_close)> dir(g_dir_open(folder.get(), 0, nullptr), &g_dir_close);
    if (!dir) return;  // no folder yet: nothing left over
    while (const gchar* entry = g_dir_read_name(dir.get())) {
        if (!isTempFileOf(entry, base.get())) continue;
        GPtr<gchar> full(g_build_filename(folder.get(), entry, nullptr));
        g_unlink(full.get());
    }
}

}  // namespace

void removeLeftoverTempFiles(const std::string& path) {
    removeTempFilesBeside(path);
    // A linked file is saved through a temporary file beside it.
    if (auto target = resolveStoreFile(path); target && target.value() != path) removeTempFilesBeside(target.value());
}

std::string defaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg && g_path_is_absolute(xdg)) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : g_get_home_dir()) + "/.local/share";
    }
    return base + "/" + kAppFolder;
}

Status validateFileName(std::string_view name) {
    const bool bad = name.empty() || name == "." || name == ".." ||
                     name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
    if (bad) return fail("invalid store path \"" + std::string(name) + "\": expected a plain file name");
    return ok();
}

Result<Json> readStoreFile(const std::string& path) {
    auto file = resolveStoreFile(path);
    if (!file) {
        std::fprintf(stderr, "verbastra: %s; it is left untouched and settings start from their defaults\n",
                     file.error().c_str());
        return Error{file.error() + "; it is left untouched"};
    }
    auto text = readRegularFile(file.value());
    if (!text) return Error{text.error()};
    if (!text.value()) return Json::object();  // no file yet

    std::string reason;
    if (text.value()->size() > kMaxStoreFileBytes) {
        reason = "larger than " + std::to_string(kMaxStoreFileBytes / kMegabyte) + " MB";
    } else if (auto parsed = parseOutsideJson(*text.value()); !parsed) {
        reason = parsed.error();
    } else if (!parsed.value().is_object()) {
        reason = "not a JSON object";
    } else {
        return std::move(parsed.value());
    }

    auto aside = keepAside(path);
    if (!aside) return Error{aside.error()};
    std::fprintf(stderr, "verbastra: %s could not be parsed (%s); kept it as %s and started with empty settings\n",
                 path.c_str(), reason.c_str(), aside.value().c_str());
    return Json::object();
}

Status writeStoreFile(const std::string& path, const Json& data) {
    GPtr<gchar> dataFolder(g_path_get_dirname(path.c_str()));
    if (g_mkdir_with_parents(dataFolder.get(), kFolderMode) != 0) {
        return fail(std::string("could not create ") + dataFolder.get() + ": " + std::strerror(errno));
    }
    auto file = resolveStoreFile(path);
    if (!file) return fail("did not save: " + file.error() + "; it is left untouched");
    auto text = storeText(data);
    if (!text) return fail("could not save " + path + ": " + text.error());
    // A linked file is replaced in its own folder, so the link keeps pointing at it.
    const std::string& target = file.value();
    GPtr<gchar> folder(g_path_get_dirname(target.c_str()));
    GPtr<gchar> base(g_path_get_basename(target.c_str()));
    GPtr<gchar> tempPath(
        g_build_filename(folder.get(), (tempPrefixOf(base.get()) + std::string(kTempSuffix)).c_str(), nullptr));
    const int fd = g_mkstemp_full(tempPath.get(), O_WRONLY | O_CLOEXEC, kFileMode);
    if (fd < 0) return fail("could not save " + path + ": " + std::strerror(errno));
    const bool written = writeAll(fd, text.value()) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        const int reported = written ? errno : writeErrno;
        g_unlink(tempPath.get());
        return fail("could not save " + path + ": " + std::strerror(reported));
    }
    if (std::rename(tempPath.get(), target.c_str()) != 0) {
        const int reported = errno;
        g_unlink(tempPath.get());
        return fail("could not save " + path + ": " + std::strerror(reported));
    }
    syncFolder(folder.get());
    return ok();
}

}  // namespace verbastra::store
