/*
 * Asks sway over its IPC socket which window has the focus and turns the answer into an identity
 * string. focusedWindowIdentity drives the whole path: it opens a Connection, sends one tree
 * request, searches the returned JSON for the focused node and formats that node's id. Each
 * message is a fixed-size header followed by a payload, and request reads the two in that order.
 * Failures travel up as error results, while a tree with no focused window is a success holding an
 * empty optional.
 */
#include "platform/wayland/sway_ipc.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/utf8.h"

namespace verbastra::sway_ipc {

// Length and type go out as raw 32-bit values in the machine's own byte order. The length counts
// the payload alone, so a 5-byte payload is announced as 5, without the header.
std::string encodeMessage(std::uint32_t type, std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string message(kMagic);
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&type), sizeof type);
    message.append(payload);
    return message;
}

// The size check must come first, since the copies below read at fixed offsets. memcpy is used
// because those offsets need not be aligned for a 32-bit read.
std::optional<Header> decodeHeader(std::string_view bytes) {
    if (bytes.size() < kHeaderSize || !bytes.starts_with(kMagic)) return std::nullopt;
    Header header;
    std::memcpy(&header.length, bytes.data() + kMagic.size(), sizeof header.length);
    std::memcpy(&header.type, bytes.data() + kMagic.size() + sizeof header.length, sizeof header.type);
    return header;
}

namespace {

// A missing key and a value of another type, such as null, both give an empty string, so callers
// need no separate check.
std::string stringAt(const Json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Windows are "con" (tiled) and "floating_con" nodes that a client drew; a focused split
// container or workspace is no window.
std::optional<FocusedWindow> windowOf(const Json& node) {
    const std::string type = stringAt(node, "type");
    if (type != "con" && type != "floating_con") return std::nullopt;
    FocusedWindow window;
    if (auto id = node.find("id"); id != node.end() && id->is_number_integer()) window.id = id->get<std::int64_t>();
    if (auto pid = node.find("pid"); pid != node.end() && pid->is_number_integer()) {
        const auto value = pid->get<std::int64_t>();
        // Zero, negative and oversized values leave the pid unset, so the cast can't change the
        // number.
        if (value > 0 && value <= INT32_MAX) window.pid = static_cast<pid_t>(value);
    }
    window.appId = stringAt(node, "app_id");
    window.title = stringAt(node, "name");
    if (auto props = node.find("window_properties"); props != node.end() && props->is_object()) {
        window.xInstance = stringAt(*props, "instance");
        window.xClass = stringAt(*props, "class");
    }
    // An id or a title alone doesn't make a window: a focused split container of type "con" with
    // only those two gives nothing here.
    if (!window.pid && window.appId.empty() && window.xInstance.empty() && window.xClass.empty()) return std::nullopt;
    return window;
}

}  // namespace

Result<std::optional<FocusedWindow>> focusedWindowInTree(std::string_view json) {
    // sway passes the clients' titles on as they came; one invalid byte would spoil the tree.
    const Json tree =
        isValidUtf8(json) ? Json::parse(json, nullptr, false) : Json::parse(validUtf8(json), nullptr, false);
    // With exceptions turned off, a parse error shows up as a discarded value and must be checked
    // before the tree is used.
    if (tree.is_discarded() || !tree.is_object()) return fail("sway's tree is not a JSON object");
    // Depth first without recursion: the depth is the compositor's to choose.
    std::vector<const Json*> pending{&tree};
    // The pointers refer into the tree, which stays alive and unchanged for the whole search.
    while (!pending.empty()) {
        const Json& node = *pending.back();
        pending.pop_back();
        if (!node.is_object()) continue;
        // The first focused node settles the answer: if it is a workspace, the result is no window
        // and the search doesn't go on.
        if (auto focused = node.find("focused"); focused != node.end() && focused->is_boolean() && focused->get<bool>())
            return windowOf(node);
        for (const char* children : {"nodes", "floating_nodes"}) {
            auto it = node.find(children);
            if (it == node.end() || !it->is_array()) continue;
            for (const Json& child : *it) pending.push_back(&child);
        }
    }
    return std::optional<FocusedWindow>{};
}

// SWAYSOCK wins over I3SOCK, and a variable set to an empty string counts as unset.
std::optional<std::string> socketPathFromEnvironment() {
    for (const char* name : {"SWAYSOCK", "I3SOCK"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string(value);
    }
    return std::nullopt;
}

namespace {

// Reads errno, so call it before anything else can overwrite the failed call's value.
std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

Status writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error return; otherwise SIGPIPE
        // could end the program. A send may take only part of the bytes, hence the loop.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return fail(systemError("cannot write to sway's IPC socket"));
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return ok();
}

// Loops because a stream socket may deliver a message in pieces. A count of 0 returns an empty
// string without touching the socket, which suits a reply with no payload.
Result<std::string> readExactly(int fd, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        const ssize_t got = ::recv(fd, bytes.data() + have, count - have, 0);
        if (got < 0 && errno == EINTR) continue;
        // The receive timeout set in Connection::open surfaces as one of these two codes.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return fail("sway's IPC did not answer in time");
        if (got < 0) return fail(systemError("cannot read from sway's IPC socket"));
        if (got == 0) return fail("sway closed its IPC socket");
        have += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace

Result<Connection> Connection::open(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the copy below also writes the
    // terminating NUL.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return fail("sway's IPC socket path is empty or too long");
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(systemError("cannot create a socket"));
    Connection connection(fd, 0);  // closes the socket on every way out

    // Splits milliseconds into seconds and microseconds: 2500 ms would become 2 s and 500000 us.
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(kReplyTimeout.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((kReplyTimeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(systemError(("cannot connect to sway's IPC at " + socketPath).c_str()));
    ucred peer{};
    socklen_t size = sizeof peer;
    // If the credentials can't be read, peerPid_ keeps the 0 it was constructed with and the
    // connection is still returned.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) connection.peerPid_ = peer.pid;
    return connection;
}

// The source is left with descriptor -1, which its destructor skips, so the socket is closed once.
Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), peerPid_(std::exchange(other.peerPid_, 0)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        peerPid_ = std::exchange(other.peerPid_, 0);
    }
    return *this;
}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

// Handles one exchange at a time. A failure can leave part of a reply unread on the stream, so
// don't send another request on the same connection after one.
Result<std::string> Connection::request(std::uint32_t type, std::string_view payload) {
    if (auto sent = writeAll(fd_, encodeMessage(type, payload)); !sent.ok()) return fail(sent.error());
    auto headerBytes = readExactly(fd_, kHeaderSize);
    if (!headerBytes.ok()) return headerBytes;
    const std::optional<Header> header = decodeHeader(headerBytes.value());
    if (!header) return fail("sway's IPC answered without its magic");
    if (header->type != type) return fail("sway's IPC answered another request");
    // Checked before the payload is read, because readExactly allocates the full announced length
    // up front.
    if (header->length > kMaxReplyBytes) return fail("sway's IPC reply is too long");
    return readExactly(fd_, header->length);
}

Result<std::optional<std::string>> focusedWindowIdentity(const std::string& socketPath) {
    auto connection = Connection::open(socketPath);
    if (!connection.ok()) return fail(connection.error());
    auto tree = connection.value().request(kGetTree, "");
    if (!tree.ok()) return fail(tree.error());
    auto focused = focusedWindowInTree(tree.value());
    if (!focused.ok()) return fail(focused.error());
    // A focused window without an id is reported like no window, as there is nothing to build an
    // identity from. With id 42 the result is "sway:42".
    if (!focused.value() || !focused.value()->id) return std::optional<std::string>{};
    return std::optional<std::string>("sway:" + std::to_string(*focused.value()->id));
}

}  // namespace verbastra::sway_ipc
