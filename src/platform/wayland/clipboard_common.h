#pragma once

// Internal to the Wayland clipboards: answers given on the main loop after the call returned, and
// the clipboard that stands in where none can be had.

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "common/main_thread.h"
#include "platform/clipboard.h"

namespace verbastra::wl {

// Calls `done` on the main loop, after the current call has returned.
template <class Callback, class Value>
void callLater(Callback done, Value value) {
    main_thread::post([done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
}

// Every operation fails with the reason, so a run says why instead of silently reading nothing
// through a clipboard that needs the focus.
class UnavailableClipboard final : public Clipboard {
public:
    explicit UnavailableClipboard(std::string reason) : reason_(std::move(reason)) {}

    void readText(TextCallback done) override {
        callLater(std::move(done), Result<std::optional<std::string>>(fail(reason_)));
    }
    Status writeText(const std::string&) override { return fail(reason_); }
    Result<std::uint64_t> changeCount() const override { return fail(reason_); }
    void awaitChange(std::uint64_t, std::chrono::milliseconds, ChangeCallback done) override {
        callLater(std::move(done), Result<std::uint64_t>(fail(reason_)));
    }
    void readForegroundSelection(TextCallback done) override {
        callLater(std::move(done), Result<std::optional<std::string>>(fail(reason_)));
    }
    Status writePrimary(const std::string&) override { return fail(reason_); }
    void clear() override {}
    // Nothing can have been offered, so there is nothing to be fetched.
    void awaitFetch(Selection, std::chrono::milliseconds, FetchCallback done) override {
        callLater(std::move(done), FetchOutcome::Lost);
    }

private:
    std::string reason_;
};

}  // namespace verbastra::wl
