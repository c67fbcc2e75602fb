/*
 * Moves text through pipes in steps on the default GLib main context. readPipe and writePipe each
 * put the fd, an absolute deadline and the progress so far into a heap state, which watchFd hands
 * to a GLib source. The source calls onReadable or onWritable, which transfers until the pipe
 * would block and then waits for the next wake. Returning G_SOURCE_REMOVE ends the transfer, drops
 * the state and thereby closes the fd. The remaining functions rank the text types, decode
 * received bytes and create the pipe.
 */
#include "platform/wayland/data_control_transfer.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/callback_data.h"
#include "common/glib_ptr.h"
#include "common/utf8.h"

namespace verbastra::data_control {
namespace {

// One read or write call moves at most this much; a pipe holds 64 KiB.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Uses the monotonic clock in microseconds, as g_source_set_ready_time expects, so setting the
// system time does not move a deadline: 2000 ms becomes now + 2,000,000.
gint64 deadlineAfter(std::chrono::milliseconds limit) {
    return g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
}

// Runs `callback` on the main loop whenever `fd` is ready for `condition`, and once at
// `deadline` (then with no condition), until it returns G_SOURCE_REMOVE; owns `state`.
template <class State>
void watchFd(int fd, GIOCondition condition, gint64 deadline, std::unique_ptr<State> state,
             gboolean (*callback)(gint, GIOCondition, gpointer)) {
    GSource* source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(condition | G_IO_HUP | G_IO_ERR));
    // The ready time is not cleared after it fires, so a callback that kept going past the
    // deadline would be called on every loop iteration; both callbacks therefore end there.
    g_source_set_ready_time(source, deadline);
    g_source_set_callback(source, G_SOURCE_FUNC(callback), state.release(), dropCallbackData<State>);
    g_source_attach(source, nullptr);
    // The main context holds its own reference from here on, so the source lives until its
    // callback removes it.
    g_source_unref(source);
}

// A pipe write whose reader went away fails with EPIPE and raises SIGPIPE, which would end the
// process: the signal is blocked on this thread for the write and a pending one is taken back.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const ssize_t written = ::write(fd, data, size);
    // The signal calls below may overwrite errno, which the caller needs to tell EAGAIN and EINTR
    // from a lost reader.
    const int error = errno;
    if (written < 0 && error == EPIPE) {
        sigset_t pending;
        sigpending(&pending);
        const timespec noWait{};
        if (sigismember(&pending, SIGPIPE)) sigtimedwait(&pipeOnly, nullptr, &noWait);
    }
    // Only after the pending signal was taken: unblocking it earlier would deliver it.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

struct PipeRead {
    UniqueFd fd;
    ReadLimits limits;
    gint64 deadline;
    std::function<void(Result<std::string>)> done;
    std::string bytes;
};

// Ignores the condition and reads until the pipe is empty or at its end, so data left behind by a
// writer that hung up is still collected. An exception must not unwind through GLib's C frames,
// hence noexcept.
gboolean onReadable(gint fd, GIOCondition, gpointer data) noexcept {
    auto* read = static_cast<PipeRead*>(data);
    char buffer[kChunkBytes];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            // Checked before appending, so `bytes` never exceeds the limit. Exactly maxBytes is
            // accepted: with 1 MiB, sixteen full chunks pass and one more byte fails.
            if (read->bytes.size() + static_cast<std::size_t>(count) > read->limits.maxBytes) {
                read->done(fail("the clipboard could not be read: its text is larger than " +
                                std::to_string(read->limits.maxBytes / (1024 * 1024)) + " MiB"));
                return G_SOURCE_REMOVE;
            }
            read->bytes.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        // Every write end is closed: the text is complete, and an empty one counts as success.
        if (count == 0) {
            read->done(std::move(read->bytes));
            return G_SOURCE_REMOVE;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        read->done(fail(std::string("the clipboard could not be read: ") + std::strerror(errno)));
        return G_SOURCE_REMOVE;
    }
    // Tested after draining, so a text that is complete by then still succeeds. The limit covers
    // the whole transfer; data arriving in between does not extend it.
    if (g_get_monotonic_time() >= read->deadline) {
        read->done(fail("the clipboard could not be read: the program that owns it did not answer"));
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

struct PipeWrite {
    UniqueFd fd;
    // Shared, so the text stays alive for this transfer even if its other holders let go of it.
    std::shared_ptr<const std::string> text;
    gint64 deadline;
    std::size_t written = 0;
};

gboolean onWritable(gint fd, GIOCondition, gpointer data) noexcept {
    auto* write = static_cast<PipeWrite*>(data);
    const std::string& text = *write->text;
    while (write->written < text.size()) {
        // A write may take less than asked, so the offset advances by the returned count. With
        // full writes, 150,000 bytes go out as 65,536, 65,536 and 18,928.
        const std::size_t size = std::min(kChunkBytes, text.size() - write->written);
        const ssize_t count = writeWithoutSigpipe(fd, text.data() + write->written, size);
        if (count > 0) {
            write->written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) break;
        return G_SOURCE_REMOVE;  // the reader went away
    }
    // Closing the fd, which follows from the removal, is what tells the reader that the text is
    // complete; an empty text comes straight here.
    if (write->written == text.size()) return G_SOURCE_REMOVE;
    return g_get_monotonic_time() < write->deadline ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

const std::vector<std::string>& textTypes() {
    static const std::vector<std::string> types = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT",
                                                   "STRING"};
    return types;
}

// The outer loop follows this program's ranking, so the order of `offered` does not matter:
// {"STRING", "text/plain"} gives "text/plain". Names must match exactly.
std::optional<std::string> chooseTextType(const std::vector<std::string>& offered) {
    for (const std::string& type : textTypes()) {
        if (std::find(offered.begin(), offered.end(), type) != offered.end()) return type;
    }
    return std::nullopt;
}

std::string decodeText(std::string_view type, std::string_view bytes) {
    if (type == "STRING") {
        // Each Latin-1 byte maps to one character, so 0xE9 becomes the two bytes C3 A9. If the
        // conversion fails, the bytes are treated as UTF-8 below.
        GPtr<char> converted(g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "ISO-8859-1", nullptr,
                                       nullptr, nullptr));
        if (converted) return converted.get();
    }
    return validUtf8(bytes);
}

Result<std::pair<UniqueFd, UniqueFd>> openPipe() {
    int fds[2];
    // Close-on-exec keeps the ends out of programs started later; an inherited write end would
    // hold back the end of the data.
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("a pipe could not be opened: ") + std::strerror(errno));
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    if (fcntl(readEnd.get(), F_SETFL, fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK) != 0) {
        return fail(std::string("a pipe could not be opened: ") + std::strerror(errno));
    }
    return std::make_pair(std::move(readEnd), std::move(writeEnd));
}

// `fd` must already be non-blocking, as openPipe's read end is: onReadable reads until EAGAIN and
// would otherwise stall the main loop.
void readPipe(UniqueFd fd, ReadLimits limits, std::function<void(Result<std::string>)> done) {
    const int raw = fd.get();
    const gint64 deadline = deadlineAfter(limits.maxTime);
    auto state = std::make_unique<PipeRead>(PipeRead{std::move(fd), limits, deadline, std::move(done), {}});
    watchFd(raw, G_IO_IN, deadline, std::move(state), &onReadable);
}

void writePipe(UniqueFd fd, std::shared_ptr<const std::string> text, std::chrono::milliseconds maxTime) {
    // The fd came from another program through the compositor; it may block.
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    // Taken before the move below, which leaves `fd` holding -1.
    const int raw = fd.get();
    const gint64 deadline = deadlineAfter(maxTime);
    auto state = std::make_unique<PipeWrite>(PipeWrite{std::move(fd), std::move(text), deadline});
    watchFd(raw, G_IO_OUT, deadline, std::move(state), &onWritable);
}

}  // namespace verbastra::data_control
