/*
 * Exercises the sway IPC client at three depths: the bytes of a message, the search for the
 * focused window in a tree reply, and a connection over a real Unix socket. The framing and tree
 * tests are plain string work on expected bytes and on one recorded tree whose focus is moved. The
 * connection tests run the client in the test thread against a fake server, whose own thread
 * accepts one client and plays back scripted chunks. Both threads touch the recorded request, so
 * it may be read only after the server thread has been joined.
 */
#include "platform/wayland/sway_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/json.h"

namespace verbastra::sway_ipc {
namespace {

// Copies the integers' in-memory bytes, so the expected header has the host's byte order. Six
// bytes of magic and two four-byte integers make fourteen. Built without encodeMessage(), so a
// mistake there cannot repeat itself in the expectation.
std::string header(std::uint32_t length, std::uint32_t type) {
    std::string bytes("i3-ipc");
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&type), 4);
    return bytes;
}

TEST(SwayIpcFraming, MessageIsMagicThenNativeLengthAndTypeThenPayload) {
    EXPECT_EQ(encodeMessage(kGetTree, ""), header(0, 4));
    EXPECT_EQ(encodeMessage(0, "focus"), header(5, 0) + "focus");

    // 300 needs two bytes (0x012C), so a length cut to one byte or read in the wrong order would
    // show. The payload stays attached: decodeHeader() must accept more than the header.
    const std::string message = encodeMessage(kGetTree, std::string(300, 'x'));
    const auto decoded = decodeHeader(message);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->length, 300u);
    EXPECT_EQ(decoded->type, kGetTree);
}

TEST(SwayIpcFraming, HeaderNeedsMagicAndAllFourteenBytes) {
    // Thirteen bytes with good magic, then fourteen with only the last magic letter wrong: each
    // line leaves one reason for the refusal.
    EXPECT_FALSE(decodeHeader(header(0, 4).substr(0, kHeaderSize - 1)));
    EXPECT_FALSE(decodeHeader("i3-ipX" + header(0, 4).substr(6)));
    EXPECT_FALSE(decodeHeader(""));
}

// A recorded sway 1.7 tree, cut to what matters: the scratchpad output, a workspace holding a
// split container with a foot window and an empty one, and a floating XWayland xterm on
// another workspace. Tests move "focused" onto the node they need.
constexpr const char* kTree = R"({
  "id": 1, "type": "root", "name": "root", "focused": false, "nodes": [
    {"id": 2, "type": "output", "name": "__i3", "focused": false, "nodes": [
      {"id": 3, "type": "workspace", "name": "__i3_scratch", "focused": false, "nodes": [], "floating_nodes": []}]},
    {"id": 4, "type": "output", "name": "HEADLESS-1", "focused": false, "nodes": [
      {"id": 5, "type": "workspace", "name": "1", "focused": false, "floating_nodes": [], "nodes": [
        {"id": 6, "type": "con", "name": null, "layout": "splitv", "focused": false, "floating_nodes": [], "nodes": [
          {"id": 7, "type": "con", "name": "~/src — foot", "focused": false, "pid": 24144, "app_id": "foot",
           "shell": "xdg_shell", "nodes": [], "floating_nodes": []},
          {"id": 8, "type": "con", "name": "vim", "focused": false, "pid": "24150", "app_id": "org.gnome.Ptyxis",
           "shell": "xdg_shell", "nodes": [], "floating_nodes": []}]}]},
      {"id": 9, "type": "workspace", "name": "2", "focused": false, "nodes": [], "floating_nodes": [
        {"id": 10, "type": "floating_con", "name": "xterm", "focused": false, "pid": 24189, "app_id": null,
         "shell": "xwayland", "window": 4194316, "nodes": [], "floating_nodes": [],
         "window_properties": {"class": "XTerm", "instance": "xterm", "title": "xterm", "transient_for": null}}]}]}]
})";

// An id that no node has, such as 0, gives a tree with nothing focused.
std::string treeFocusedOn(int id) {
    Json tree = Json::parse(kTree);
    // The pointers go into `tree` itself, so the writes below reach the dumped text; no array of
    // children may change its size during the walk.
    std::vector<Json*> pending{&tree};
    while (!pending.empty()) {
        Json& node = *pending.back();
        pending.pop_back();
        node["focused"] = node["id"] == id;
        for (auto* key : {"nodes", "floating_nodes"})
            for (Json& child : node[key]) pending.push_back(&child);
    }
    return tree.dump();
}

TEST(SwayTree, FindsTheFocusedWindowWhereverItIs) {
    struct Case {
        int focusedId;
        std::optional<pid_t> pid;
        std::string appId, xInstance, xClass, title;
    };
    const Case cases[] = {
        {7, 24144, "foot", "", "", "~/src — foot"},            // tiled, inside a split container
        {10, 24189, "", "xterm", "XTerm", "xterm"},            // floating XWayland window: no app_id
        {8, std::nullopt, "org.gnome.Ptyxis", "", "", "vim"},  // a pid that is no number is no pid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focusedId);
        auto found = focusedWindowInTree(treeFocusedOn(c.focusedId));
        // ok() says the text was a tree, the value inside says whether a window has the focus.
        // Both are asserted before the dereference below.
        ASSERT_TRUE(found.ok()) << found.error();
        ASSERT_TRUE(found.value());
        const FocusedWindow& window = *found.value();
        EXPECT_EQ(window.id, c.focusedId);  // the container id: what a run's paste check compares
        EXPECT_EQ(window.pid, c.pid);
        EXPECT_EQ(window.appId, c.appId);
        EXPECT_EQ(window.xInstance, c.xInstance);
        EXPECT_EQ(window.xClass, c.xClass);
        EXPECT_EQ(window.title, c.title);
    }
}

// Having no focused window is a success with an empty value, not an error.
TEST(SwayTree, FocusOnNoWindowIsNoWindow) {
    // 0: nothing focused; 9: an empty workspace; 6: the split container around two windows.
    for (int id : {0, 9, 6}) {
        auto found = focusedWindowInTree(treeFocusedOn(id));
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_FALSE(found.value()) << id;
    }
}

// The first two texts do not parse; the last two are valid JSON whose root is no object. Both
// kinds must be errors, distinct from a tree without a focused window.
TEST(SwayTree, RejectsWhatIsNoTree) {
    for (const char* text : {"", "{\"nodes\": [", "[1, 2]", "\"root\""})
        EXPECT_FALSE(focusedWindowInTree(text).ok()) << text;
}

TEST(SwayTree, InvalidUtf8InATitleSpoilsNothing) {
    // Titles are the clients' bytes; one bad title anywhere must not cost the whole tree.
    std::string text = treeFocusedOn(7);
    // One title is on the unfocused window 8, the other on the focused window 7, so the bad byte
    // is met both beside the result and in it. The search includes the quotes to replace the whole
    // JSON string.
    for (const char* title : {"\"vim\"", "\"~/src — foot\""}) {
        const std::string quoted = title;
        text.replace(text.find(quoted), quoted.size(), "\"caf\xe9\"");
    }
    auto found = focusedWindowInTree(text);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found.value());
    // A lone 0xE9 is not valid UTF-8; it comes back as U+FFFD, whose UTF-8 bytes are EF BF BD.
    EXPECT_EQ(found.value()->title, "caf\xef\xbf\xbd");
    EXPECT_EQ(found.value()->appId, "foot");
}

// A stand-in for sway's socket: takes one client, reads one request, answers with the given
// chunks (each its own write) and closes, or with `hang` keeps the connection silent.
class FakeSwaySocket {
public:
    // The socket is bound and listening before the constructor returns, so a test can connect at
    // once: the kernel queues the client until the thread accepts it.
    FakeSwaySocket(std::vector<std::string> chunks, bool hang) {
        // mkdtemp() writes the final name into this array, so it cannot be a string literal. A
        // directory per instance keeps parallel runs apart.
        char dirTemplate[] = "/tmp/verbastra-sway-ipc-XXXXXX";
        dir_ = mkdtemp(dirTemplate);
        path_ = dir_ + "/ipc.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        server_ = std::thread([this, chunks = std::move(chunks), hang] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char buffer[256];
            // Reads until the header and the payload it announces are in: 14 bytes for an empty
            // payload, 19 for "focus". The size test comes first, so only a full header is
            // decoded.
            while (request_.size() < kHeaderSize ||
                   request_.size() < kHeaderSize + decodeHeader(request_).value_or(Header{}).length) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request_.append(buffer, static_cast<std::size_t>(got));
            }
            // A client that refuses the reply may close before the last chunk. MSG_NOSIGNAL makes
            // that a failed send instead of a SIGPIPE that would end the test program.
            for (const std::string& chunk : chunks) {
                ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                // Not a wait for anything: it makes the client see the reply in pieces.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (hang) ::recv(client, buffer, sizeof buffer, 0);  // until the client gives up
            ::close(client);
        });
    }
    // The shutdown wakes a thread still blocked in accept() when no client came. The descriptor is
    // closed only after the join, so its number cannot be reused while the thread works with it.
    ~FakeSwaySocket() {
        ::shutdown(listener_, SHUT_RDWR);
        if (server_.joinable()) server_.join();
        ::close(listener_);
        std::filesystem::remove_all(dir_);
    }
    const std::string& path() const { return path_; }
    // The bytes the client sent; read after the client is done.
    const std::string& request() {
        // The join orders the thread's writes before this read, so no lock is needed. With `hang`
        // it waits until the client closes. A thread can be joined only once, hence the check here
        // and in the destructor.
        if (server_.joinable()) server_.join();
        return request_;
    }

private:
    std::string dir_;
    std::string path_;
    int listener_ = -1;
    std::thread server_;
    // Declared after server_, yet ready in time: the thread starts in the constructor's body, when
    // all members exist.
    std::string request_;
};

TEST(SwayIpcConnection, ReadsAReplyThatArrivesInPieces) {
    const std::string tree = R"({"id": 1, "type": "root", "nodes": []})";
    const std::string reply = header(static_cast<std::uint32_t>(tree.size()), kGetTree) + tree;
    // Cuts after 5 bytes, inside the magic, and after 17, three bytes into the payload, so neither
    // header nor payload arrives whole.
    FakeSwaySocket sway({reply.substr(0, 5), reply.substr(5, 12), reply.substr(17)}, false);

    auto connection = Connection::open(sway.path());
    ASSERT_TRUE(connection.ok()) << connection.error();
    EXPECT_EQ(connection.value().peerPid(), ::getpid());  // the stand-in runs in this process
    auto answer = connection.value().request(kGetTree, "");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), tree);
    EXPECT_EQ(sway.request(), header(0, kGetTree));
}

TEST(SwayIpcConnection, RefusesRepliesThatAreNotTheAnswer) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        bool hang;
        const char* error;
    };
    // "absurd length" announces one byte above the limit and sends no payload, so the header alone
    // must cause the refusal. "cut short" promises 10 bytes and sends 3.
    const Case cases[] = {
        {"no magic", {"i3-ipX" + header(2, kGetTree).substr(6) + "{}"}, false, "without its magic"},
        {"another type", {header(2, 0) + "{}"}, false, "another request"},
        {"absurd length", {header(kMaxReplyBytes + 1, kGetTree)}, false, "too long"},
        {"cut short", {header(10, kGetTree) + "abc"}, false, "closed"},
        {"cut inside the header", {"i3-ip"}, false, "closed"},
        {"silence", {}, true, "did not answer in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the connection and so destroyed after it: in the silent case the
        // destructor's join needs the client's end closed.
        FakeSwaySocket sway(c.chunks, c.hang);
        auto connection = Connection::open(sway.path());
        ASSERT_TRUE(connection.ok()) << connection.error();
        auto answer = connection.value().request(kGetTree, "");
        ASSERT_FALSE(answer.ok());
        EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
    }
}

TEST(SwayIpcConnection, OpenFailsWithoutASocket) {
    EXPECT_FALSE(Connection::open("/nonexistent/sway-ipc.sock").ok());
    EXPECT_FALSE(Connection::open("").ok());
    EXPECT_FALSE(Connection::open("/tmp/" + std::string(200, 'x')).ok());  // longer than sun_path
}

}  // namespace
}  // namespace verbastra::sway_ipc
