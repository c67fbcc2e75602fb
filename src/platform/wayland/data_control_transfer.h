#pragma once

// Text moving between programs through pipes, as data control hands it over: the text types
// offered and chosen, and reads and writes that run on the GLib main loop without blocking it
// (the other end may be this very process).
// Thread rule: everything here runs on the thread of the default main context.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace verbastra::data_control {

// Owns a file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The text types this program offers, best first: what Wayland and X11 programs (through
// XWayland) ask for.
const std::vector<std::string>& textTypes();

// The best text type among `offered`; std::nullopt when none is text.
std::optional<std::string> chooseTextType(const std::vector<std::string>& offered);

// What a program sent as `type`, as UTF-8: X11's STRING is Latin-1; other types are meant to be
// UTF-8, and invalid sequences become U+FFFD.
std::string decodeText(std::string_view type, std::string_view bytes);

// A pipe whose read end does not block; the write end (to hand to another program) does, since
// the flag would travel with it.
Result<std::pair<UniqueFd, UniqueFd>> openPipe();

struct ReadLimits {
    std::size_t maxBytes;
    std::chrono::milliseconds maxTime;
};

// Reads `fd` to its end on the main loop; `done` runs once, never before readPipe returns:
// the bytes, or an error when the writer is silent for too long or sends too much.
void readPipe(UniqueFd fd, ReadLimits limits, std::function<void(Result<std::string>)> done);

// Writes `text` into `fd` on the main loop, then closes it; gives up after `maxTime` (a reader
// that never reads) or when the reader closes its end.
void writePipe(UniqueFd fd, std::shared_ptr<const std::string> text, std::chrono::milliseconds maxTime);

}  // namespace verbastra::data_control
