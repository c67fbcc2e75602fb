#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace verbastra::tray_files {

// The indicator names its icon by file, so the built-in icon is written to a folder of its own
// under the user's runtime folder, named for the process ("verbastra-tray-<pid>-XXXXXX").

// Writes `png` into a new folder under `runtimeDir`; returns the icon's path. The folder is the
// one removeIconFolder removes.
Result<std::string> writeIconFolder(const std::string& runtimeDir, std::string_view png);

// Removes the folders of processes that have ended without removing theirs (a crash, a kill):
// those whose process no longer runs. Folders of running processes stay.
void removeLeftoverFolders(const std::string& runtimeDir);

// Removes this process's folder, if any. For every exit path, the one that ends the process with
// _exit included; safe to call more than once. Main thread.
void removeIconFolder() noexcept;

}  // namespace verbastra::tray_files
