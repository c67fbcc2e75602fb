#pragma once

// Names of local processes, read from /proc, for the foreground lookups of both sessions.

#include <sys/types.h>

#include <optional>
#include <string>

namespace verbastra {

// The kernel's name of a process (as `ps` shows it), as valid UTF-8, or nullopt when it no
// longer exists. The kernel cuts names to 15 bytes; the executable's file name completes a cut
// name when it is readable.
std::optional<std::string> processName(pid_t pid);

// Whether a process exists and is in this program's own pid namespace: only then does a pid
// that another program handed out name the same process here (a sandboxed application's
// process lives in a namespace of its own).
bool inOurPidNamespace(pid_t pid);

}  // namespace verbastra
