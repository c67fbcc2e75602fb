/*
 * Keeps one JSON object per settings file and takes care not to lose contents it cannot parse.
 * readStoreFile moves such a file to a new name before it answers with an empty object, and
 * answers with an error if the move fails. writeStoreFile replaces a file through a temporary one,
 * and removeLeftoverTempFiles deletes the temporary ones an interrupted save left behind. The
 * functions share no state and take no lock, so callers must keep calls for the same path apart.
 */
#include "facilities/store/store_file.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace verbastra::store {
namespace {

constexpr const char* kAppFolder = "com.verbastra.app";
// The settings are the user's own; other local users have no business reading them.
constexpr int kFileMode = 0600;
constexpr int kFolderMode = 0700;
// Two corrupt files kept aside within the same second get numbered names; this bounds the search.
constexpr int kMaxAsideAttempts = 100;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct GFree {
    void operator()(void* p) const { g_free(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GFree>;

// Local time to the second, without characters that are special in file names. If GLib cannot
// format it, the fixed word still gives a usable name, and keepAside's numbering tells repeated
// ones apart.
std::string timestamp() {
    std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> now(g_date_time_new_now_local(), &g_date_time_unref);
    GPtr<gchar> text(g_date_time_format(now.get(), "%Y%m%dT%H%M%S"));
    return text ? text.get() : "unknown";
}

// Renames without ever replacing an existing file, so an older kept-aside copy survives too.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL and ENOSYS mean that the flag or the call is not supported here, so the fallback is
    // worth trying. Other errors, EEXIST among them, go back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: check first; the data folder is ours alone.
    if (g_file_test(to.c_str(), G_FILE_TEST_EXISTS)) {
        // Set by hand so that keepAside sees the same errno from both ways and tries the next
        // name.
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

Result<std::string> keepAside(const std::string& path) {
    const std::string base = path + ".corrupt-" + timestamp();
    for (int attempt = 1; attempt <= kMaxAsideAttempts; ++attempt) {
        // The first try has no number and the second ends in "-2", so the names run from the bare
        // base up to base-100.
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (renameNoReplace(path, target)) return target;
        // Only a taken name is worth another try; a missing permission or a full disk would fail
        // the same way for each name.
        if (errno != EEXIST) break;
    }
    return fail("could not move the unreadable settings file " + path + " aside: " + std::strerror(errno));
}

// The atomic write creates NAME.XXXXXX (mkstemp: six letters or digits) and renames it over NAME.
constexpr std::size_t kTempSuffixLength = 6;

// For the base "a.json", "a.json.Ab12Cd" matches: 6 + 1 + 6 = 13 characters, a dot at index 6,
// then letters or digits. A kept-aside "a.json.corrupt-..." is longer than that and fails the
// length test, so the cleanup leaves it alone.
bool isTempFileOf(const std::string& entry, const std::string& base) {
    if (entry.size() != base.size() + 1 + kTempSuffixLength || entry.compare(0, base.size(), base) != 0 ||
        entry[base.size()] != '.') {
        return false;
    }
    for (std::size_t i = base.size() + 1; i < entry.size(); ++i) {
        if (!g_ascii_isalnum(entry[i])) return false;
    }
    return true;
}

}  // namespace

// Must not run while a save to the same path is under way, as it would delete the temporary file
// which that save is about to rename. Removal is best effort: an entry that cannot be deleted
// stays without an error.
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
    // An XDG_DATA_HOME that is empty or relative counts as unset, because a relative one would
    // make the folder depend on the current directory. With HOME=/home/u and no XDG_DATA_HOME the
    // result is /home/u/.local/share/com.verbastra.app.
    if (xdg && *xdg && g_path_is_absolute(xdg)) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : g_get_home_dir()) + "/.local/share";
    }
    return base + "/" + kAppFolder;
}

Status validateFileName(std::string_view name) {
    // Keeps a name from leaving the data folder or naming the folder itself. The explicit length 3
    // makes the NUL byte one of the searched characters; without it the view would end before the
    // NUL, and a name cut short at that byte could reach the C file functions.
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
        ErrorPtr error(rawError);
        // A file that does not exist yet is the normal first start, not a failure. Other read
        // errors are reported, so that a caller does not take unreadable settings for empty ones.
        if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) return Json::object();
        return fail("could not read " + path + ": " + error->message);
    }
    GPtr<gchar> contents(raw);

    Json parsed = Json::parse(contents.get(), contents.get() + length, nullptr, /*allow_exceptions=*/false);
    // Valid JSON that is not an object, such as [] or 3, is treated like broken text and moved
    // aside, as is an empty file. Callers therefore get an object or an error.
    if (!parsed.is_discarded() && parsed.is_object()) return parsed;

    auto aside = keepAside(path);
    // An empty object here would let the next save overwrite the contents that could not be moved
    // away.
    if (!aside) return Error{aside.error()};
    std::fprintf(stderr, "verbastra: %s could not be parsed; kept it as %s and started with empty settings\n",
                 path.c_str(), aside.value().c_str());
    return Json::object();
}

Status writeStoreFile(const std::string& path, const Json& data) {
    GPtr<gchar> folder(g_path_get_dirname(path.c_str()));
    // Succeeds when the folder already exists; the mode applies only to folders created by this
    // call.
    if (g_mkdir_with_parents(folder.get(), kFolderMode) != 0) {
        return fail(std::string("could not create ") + folder.get() + ": " + std::strerror(errno));
    }
    // Invalid UTF-8 cannot come from a page, but a replacement character beats a failed save.
    const std::string text = data.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    GError* rawError = nullptr;
    // CONSISTENT makes a reader see either the old file or the new one, never half of it; DURABLE
    // asks for the data to be on disk before the call reports success.
    const gboolean written = g_file_set_contents_full(
        path.c_str(), text.data(), static_cast<gssize>(text.size()),
        static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE), kFileMode,
        &rawError);
    ErrorPtr error(rawError);
    if (!written) return fail("could not save " + path + ": " + (error ? error->message : "unknown error"));
    return ok();
}

}  // namespace verbastra::store
