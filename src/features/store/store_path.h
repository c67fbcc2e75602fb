#pragma once

#include <string>

#include "common/result.h"

namespace verbastra::store {

// Where a store file's contents really live. The name in the data folder is usually the file
// itself; a symbolic link (a dotfiles setup) is followed only to a regular file of the user's
// own, which is then read and written in place of the link. Anything else at the name (a
// folder, a FIFO, a device, a link to another user's file, to a non-regular file or to nothing)
// is refused with a text that says what is there; the caller never opens it for reading, never
// writes through it and never replaces it. A name with nothing behind it is returned as it is
// (a new file).
// Blocking (file system): worker thread.
Result<std::string> resolveStoreFile(const std::string& path);

}  // namespace verbastra::store
