#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace verbastra::store {

constexpr std::size_t kMegabyte = 1024 * 1024;
// A settings file takes about a kilobyte. These bound what a page or a damaged file can make the
// store hold, keep in memory and hand to a page: one value (with its key) and a whole file, both
// measured as compact JSON text.
constexpr std::size_t kMaxStoreValueBytes = 1 * kMegabyte;
constexpr std::size_t kMaxStoreFileBytes = 8 * kMegabyte;

// Folder of the program's per-user data: $XDG_DATA_HOME/com.verbastra.app, or
// ~/.local/share/com.verbastra.app when XDG_DATA_HOME is unset or not absolute.
// Read from the environment on every call (GLib caches its own answer for the whole process).
std::string defaultDataDir();

// A store is opened by a plain file name inside the data folder; anything that could point
// elsewhere (a separator, "." or "..") is refused.
Status validateFileName(std::string_view name);

// Reads a store file into a JSON object. A missing file is an empty store. A file that cannot be
// parsed as a JSON object, is nested deeper than kMaxJsonDepth or is larger than
// kMaxStoreFileBytes is renamed aside (NAME.corrupt-YYYYMMDDTHHMMSS), one line on stderr says
// where it went and why, and the store starts empty; if it cannot be moved, reading fails so that
// nothing is ever written over it. A name that is not a regular file or a link to the user's own
// regular file (see resolveStoreFile) fails the read, is left untouched, and one line on stderr
// says so. Blocking: worker thread.
Result<Json> readStoreFile(const std::string& path);

// Writes the object atomically and durably (temporary file in the same folder, fsync, rename), so
// a crash at any moment leaves either the old file or the new one. Creates the folder when
// missing. A link to the user's own regular file is written through (the file it names is
// replaced); anything else resolveStoreFile refuses is not written. Contents larger than
// kMaxStoreFileBytes are refused. Blocking: worker thread.
Status writeStoreFile(const std::string& path, const Json& data);

// Deletes temporary files that a save killed half-way left beside `path`, and beside the file a
// link at `path` is written through to (.NAME.verbastra-tmp-XXXXXX, the atomic write's own
// pattern; nothing else is touched). Call before the first read of a file, while no save of it
// runs. Blocking: worker thread.
void removeLeftoverTempFiles(const std::string& path);

}  // namespace verbastra::store
