#include "features/store/store_file.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/glib_ptr.h"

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

// The rename is durable only once the folder's entry is on disk too.
void syncFolder(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void removeLeftoverTempFiles(const std::string& path) {
    GPtr<gchar> folder(g_path_get_dirname(path.c_str()));
    GPtr<gchar> base(g_path_get_basename(path.c_str()));
    std::unique_ptr<GDir, decltype(&g_dir_close)> dir(g_dir_open(folder.get(), 0, nullptr), &g_dir_close);
    if (!dir) return;  // no folder yet: nothing left over
    while (const gchar* entry = g_dir_read_name(dir.get())) {
        if (!isTempFileOf(entry, base.get())) continue;
        GPtr<gchar> full(g_build_filename(folder.get(), entry, nullptr));
        g_unlink(full.get());
    }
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
    gchar* raw = nullptr;
    gsize length = 0;
    GError* rawError = nullptr;
    if (!g_file_get_contents(path.c_str(), &raw, &length, &rawError)) {
        GErrorPtr error(rawError);
        if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) return Json::object();
        return fail("could not read " + path + ": " + error->message);
    }
    GPtr<gchar> contents(raw);

    Json parsed = Json::parse(contents.get(), contents.get() + length, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded() && parsed.is_object()) return parsed;

    auto aside = keepAside(path);
    if (!aside) return Error{aside.error()};
    std::fprintf(stderr, "verbastra: %s could not be parsed; kept it as %s and started with empty settings\n",
                 path.c_str(), aside.value().c_str());
    return Json::object();
}

Status writeStoreFile(const std::string& path, const Json& data) {
    GPtr<gchar> folder(g_path_get_dirname(path.c_str()));
    if (g_mkdir_with_parents(folder.get(), kFolderMode) != 0) {
        return fail(std::string("could not create ") + folder.get() + ": " + std::strerror(errno));
    }
    // Invalid UTF-8 cannot come from a page, but a replacement character beats a failed save.
    const std::string text = data.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    GPtr<gchar> base(g_path_get_basename(path.c_str()));
    GPtr<gchar> tempPath(
        g_build_filename(folder.get(), (tempPrefixOf(base.get()) + std::string(kTempSuffix)).c_str(), nullptr));
    const int fd = g_mkstemp_full(tempPath.get(), O_WRONLY | O_CLOEXEC, kFileMode);
    if (fd < 0) return fail("could not save " + path + ": " + std::strerror(errno));
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        const int reported = written ? errno : writeErrno;
        g_unlink(tempPath.get());
        return fail("could not save " + path + ": " + std::strerror(reported));
    }
    if (std::rename(tempPath.get(), path.c_str()) != 0) {
        const int reported = errno;
        g_unlink(tempPath.get());
        return fail("could not save " + path + ": " + std::strerror(reported));
    }
    syncFolder(folder.get());
    return ok();
}

}  // namespace verbastra::store
