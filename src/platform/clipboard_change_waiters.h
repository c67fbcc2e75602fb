#pragma once

// The waits of Clipboard::awaitChange, shared by the clipboard implementations: each answers as
// soon as the change count differs from the count the caller gave, or with the count as it stands
// when its time is up. The implementation calls changed() whenever its count may have moved.
// Thread rule: main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.h"
#include "platform/clipboard.h"

namespace verbastra {

class ClipboardChangeWaiters {
public:
    using Count = std::function<Result<std::uint64_t>()>;

    explicit ClipboardChangeWaiters(Count count) : count_(std::move(count)) {}
    // Waits still pending are dropped unanswered: their callbacks may point into objects that go
    // with the clipboard.
    ~ClipboardChangeWaiters() { abandon(); }
    ClipboardChangeWaiters(const ClipboardChangeWaiters&) = delete;
    ClipboardChangeWaiters& operator=(const ClipboardChangeWaiters&) = delete;

    // Answers at once when the count already differs from `since` (or cannot be read).
    void add(std::uint64_t since, std::chrono::milliseconds limit, Clipboard::ChangeCallback done);
    // Answers every wait whose `since` the count no longer equals.
    void changed();
    // Drops every pending wait unanswered.
    void abandon();

private:
    struct Waiter;
    void settle(const std::shared_ptr<Waiter>& waiter, Result<std::uint64_t> count);

    Count count_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace verbastra
