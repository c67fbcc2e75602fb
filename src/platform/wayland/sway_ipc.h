#pragma once

// A client of sway's IPC (the i3-compatible one at $SWAYSOCK): the message framing, the focused
// window in a GET_TREE reply, and a blocking request on a socket of its own. The compositor
// tells there what the Wayland protocols keep from other clients: the process of a window.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace verbastra::sway_ipc {

// Every message, both ways: the magic, then the payload's length and the message type as
// 32-bit numbers in the host's byte order, then the payload.
inline constexpr std::string_view kMagic = "i3-ipc";
inline constexpr std::size_t kHeaderSize = kMagic.size() + 2 * sizeof(std::uint32_t);
inline constexpr std::uint32_t kGetTree = 4;

std::string encodeMessage(std::uint32_t type, std::string_view payload);

struct Header {
    std::uint32_t length = 0;
    std::uint32_t type = 0;
};
// The header at the start of `bytes`; nullopt when they are too few or lack the magic.
std::optional<Header> decodeHeader(std::string_view bytes);

// The window that has the keyboard focus, as the tree describes it.
struct FocusedWindow {
    std::optional<pid_t> pid;
    std::string appId;      // empty for XWayland windows
    std::string xInstance;  // XWayland windows: WM_CLASS, as on X11
    std::string xClass;
    std::string title;
    std::optional<std::int64_t> id;  // the container's, fixed for the window's life
};

// The focused window in a GET_TREE reply; nullopt when the focus is on no window (an empty
// workspace). Fails when the text is no tree. Invalid UTF-8 becomes U+FFFD.
Result<std::optional<FocusedWindow>> focusedWindowInTree(std::string_view json);

// The socket from $SWAYSOCK, else $I3SOCK; nullopt when neither is set.
std::optional<std::string> socketPathFromEnvironment();

// sway answers within milliseconds; a compositor that hangs must not hold a run longer.
inline constexpr std::chrono::milliseconds kReplyTimeout{2000};
// A tree of hundreds of windows is a few hundred kilobytes; a longer reply is not sway's.
inline constexpr std::uint32_t kMaxReplyBytes = 64u << 20;

// The focused window's identity for a run's paste check ("sway:" and its container id);
// nullopt when the focus is on no window. Fails when no IPC answers. Opens its own connection.
Result<std::optional<std::string>> focusedWindowIdentity(const std::string& socketPath);

// One connection to the IPC socket. Belongs to one thread at a time.
class Connection {
public:
    static Result<Connection> open(const std::string& socketPath);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    ~Connection();

    // Sends one message and returns the payload of its reply.
    Result<std::string> request(std::uint32_t type, std::string_view payload);

    // The compositor's process as this program sees it: 0 when it is in a pid namespace this
    // program cannot see into.
    pid_t peerPid() const { return peerPid_; }

private:
    Connection(int fd, pid_t peerPid) : fd_(fd), peerPid_(peerPid) {}
    int fd_ = -1;
    pid_t peerPid_ = 0;
};

}  // namespace verbastra::sway_ipc
