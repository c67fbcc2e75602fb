#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace verbastra::store {

// Folder of the program's per-user data: $XDG_DATA_HOME/com.verbastra.app, or
// ~/.local/share/com.verbastra.app when XDG_DATA_HOME is unset or not absolute.
// Read from the environment on every call (GLib caches its own answer for the whole process).
std::string defaultDataDir();

// A store is opened by a plain file name inside the data folder; anything that could point
// elsewhere (a separator, "." or "..") is refused.
Status validateFileName(std::string_view name);

// Reads a store file into a JSON object. A missing file is an empty store. A file that cannot be
// parsed as a JSON object is renamed aside (NAME.corrupt-YYYYMMDDTHHMMSS), one line on stderr says
// where it went, and the store starts empty; if it cannot be moved, reading fails so that nothing
// is ever written over it. Blocking: worker thread.
Result<Json> readStoreFile(const std::string& path);

// Writes the object atomically and durably (temporary file in the same folder, fsync, rename), so
// a crash at any moment leaves either the old file or the new one. Creates the folder when
// missing. Blocking: worker thread.
Status writeStoreFile(const std::string& path, const Json& data);

// Deletes temporary files that a save killed half-way left beside `path` (.NAME.verbastra-tmp-XXXXXX,
// the atomic write's own pattern; nothing else is touched). Call before the first read of a file, while no save of it
// runs. Blocking: worker thread.
void removeLeftoverTempFiles(const std::string& path);

}  // namespace verbastra::store
