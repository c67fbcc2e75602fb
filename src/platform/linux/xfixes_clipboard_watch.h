#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "common/result.h"

typedef struct _XDisplay Display;

namespace verbastra {

// Counts SetSelectionOwner notifications for CLIPBOARD on a connection and a thread of its
// own, so the count stays current even while the main loop is busy. XFixes reports every
// SetSelectionOwner request (also one that re-sets the same owner) and an owner that goes away.
class XFixesClipboardWatch {
public:
    // Counting starts before start() returns. `changed` runs on the watch's thread after each
    // change has been counted.
    static Result<std::unique_ptr<XFixesClipboardWatch>> start(std::function<void()> changed = {});
    ~XFixesClipboardWatch();
    XFixesClipboardWatch(const XFixesClipboardWatch&) = delete;
    XFixesClipboardWatch& operator=(const XFixesClipboardWatch&) = delete;

    // Thread-safe.
    std::uint64_t changeCount() const { return count_.load(std::memory_order_acquire); }

private:
    XFixesClipboardWatch(Display* display, int eventBase, int wakeFd, std::function<void()> changed);
    void run();

    Display* display_;  // owned (an xclient connection); used only by the watch thread once it runs
    int eventBase_;
    int wakeFd_;  // written once to stop the thread
    std::function<void()> changed_;
    std::atomic<std::uint64_t> count_{0};
    std::thread thread_;
};

}  // namespace verbastra
