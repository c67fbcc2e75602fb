// The clipboard and the primary selection in a Wayland session, through data control on a
// connection of this program's own: unlike GTK's clipboard, it reads and sets them while another
// program has the focus. Everything runs on the GTK main loop, which dispatches the connection.

#include <glib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/main_thread.h"
#include "common/utf8.h"
#include "platform/clipboard_change_waiters.h"
#include "platform/wayland/clipboard_common.h"
#include "platform/wayland/data_control_device.h"
#include "platform/wayland/data_control_main_loop.h"
#include "platform/wayland/data_control_transfer.h"
#include "platform/wayland/fetch_waiter.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {
namespace {

using data_control::UniqueFd;

// Like the X11 clipboard: a shortcut run should fail long before a silent owner is given up on,
// yet a busy program (a large document) gets time to answer.
constexpr std::chrono::milliseconds kReadTimeout{5000};
// Far beyond any text a run translates; keeps a runaway owner from filling memory.
constexpr std::size_t kMaxReadBytes = 64 * 1024 * 1024;
// A program that asked for our text but does not take it gets this long before the pipe closes.
constexpr std::chrono::milliseconds kWriteTimeout{30000};

std::size_t slot(Selection selection) { return selection == Selection::Primary ? 1 : 0; }

class DataControlClipboard final : public Clipboard {
public:
    // Opens the device; its first events (the current selections) are handled before this
    // returns, so the first read already sees them.
    static Result<std::unique_ptr<Clipboard>> open() {
        auto connection = wl::Connection::open();
        if (!connection) return fail(connection.error());
        std::unique_ptr<DataControlClipboard> clipboard(new DataControlClipboard(std::move(connection.value())));
        auto device = data_control::openDevice(*clipboard->connection_, clipboard->deviceEvents());
        if (!device) return fail(device.error());
        clipboard->device_ = std::move(device.value());
        if (!clipboard->connection_->roundtrip()) {
            return fail("the Wayland compositor refused data control: " + clipboard->connection_->errorText());
        }
        clipboard->dispatch_ = std::make_unique<data_control::MainLoopDispatch>(
            clipboard->connection_->display(), [self = clipboard.get()] { self->connectionBroke(); });
        return std::unique_ptr<Clipboard>(std::move(clipboard));
    }

    ~DataControlClipboard() override {
        // Waiters' callbacks may point into the caller's objects, which go with this one.
        for (auto& waiter : waiters_) {
            if (waiter->timer != 0) g_source_remove(waiter->timer);
            waiter->timer = 0;
            waiter->done = nullptr;
        }
        // The device, then the dispatch, then the connection (declaration order, reversed).
    }

    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    void readText(TextCallback done) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (!brokenText_ && offered_[slot(Selection::Clipboard)]) {
            // Our own offer: its text is at hand, and asking the compositor would only route it back.
            return wl::callLater(std::move(done),
                                 Result<std::optional<std::string>>(*offered_[slot(Selection::Clipboard)]));
        }
        request(Selection::Clipboard, std::move(done));
    }

    // Data control does not tell which program owns a selection, nor which is in front. The
    // primary selection is set the moment text is selected, so its text is the most recent
    // selection made anywhere; when the user selected text in the terminal in front and then
    // pressed the shortcut, that is the terminal's. It is not taken when it is this program's
    // own offer (a result left for an earlier paste), which would translate our own answer.
    void readForegroundSelection(TextCallback done) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (auto usable = usableFor(Selection::Primary); !usable) {
            return wl::callLater(std::move(done), Result<std::optional<std::string>>(fail(usable.error())));
        }
        if (offered_[slot(Selection::Primary)]) {
            return wl::callLater(std::move(done), Result<std::optional<std::string>>(std::optional<std::string>()));
        }
        request(Selection::Primary, std::move(done));
    }

    Status writeText(const std::string& text) override { return offer(Selection::Clipboard, text); }
    Status writePrimary(const std::string& text) override { return offer(Selection::Primary, text); }

    Result<std::uint64_t> changeCount() const override {
        if (broken_.load(std::memory_order_acquire)) {
            return fail("clipboard changes cannot be watched: the connection to the Wayland compositor broke");
        }
        return count_.load(std::memory_order_acquire);
    }

    void awaitChange(std::uint64_t since, std::chrono::milliseconds limit, ChangeCallback done) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        changeWaiters_->add(since, limit, std::move(done));
    }

    void clear() override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (!device_->offering(Selection::Clipboard) || brokenText_) return;
        device_->withdraw(Selection::Clipboard);
        dispatch_->flush();
        lost(Selection::Clipboard);
    }

    void awaitFetch(Selection selection, std::chrono::milliseconds limit, FetchCallback done) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (!device_->offering(selection) || brokenText_) return wl::callLater(std::move(done), FetchOutcome::Lost);
        std::erase_if(waiters_, [](const auto& waiter) { return !waiter->pending(); });
        waiters_.push_back(wl::FetchWaiter::start(selection, limit, std::move(done)));
    }

private:
    explicit DataControlClipboard(std::unique_ptr<wl::Connection> connection) : connection_(std::move(connection)) {}

    data_control::Device::Events deviceEvents() {
        data_control::Device::Events events;
        events.selectionChanged = [this](Selection selection) {
            if (selection != Selection::Clipboard) return;
            count_.fetch_add(1, std::memory_order_acq_rel);
            changedLater();
        };
        events.sendRequested = [this](Selection selection, const std::string&, int fd) {
            UniqueFd pipe(fd);
            if (!offered_[slot(selection)]) return;
            data_control::writePipe(std::move(pipe), offered_[slot(selection)], kWriteTimeout);
            settleLater(selection, FetchOutcome::Fetched);
        };
        events.sourceCancelled = [this](Selection selection) { lost(selection); };
        events.finished = [this] { markBroken("the seat with the clipboard went away"); };
        return events;
    }

    void connectionBroke() {
        // A compositor that exits leaves no error on the connection, only a closed socket.
        const bool closed = wl_display_get_error(connection_->display()) == 0;
        markBroken("the connection to the Wayland compositor broke: " +
                   (closed ? std::string("the compositor closed it") : connection_->errorText()));
    }

    void markBroken(std::string text) {
        if (brokenText_) return;
        brokenText_ = std::move(text);
        broken_.store(true, std::memory_order_release);
        changedLater();  // the waits hear that changes cannot be watched any more
        lost(Selection::Clipboard);
        lost(Selection::Primary);
    }

    Status usableFor(Selection selection) const {
        if (brokenText_) return fail(*brokenText_);
        if (selection == Selection::Primary && !device_->hasPrimary()) {
            return fail(std::string("this Wayland compositor's ") + device_->protocolName() +
                        " has no primary selection");
        }
        return ok();
    }

    // A failed offer also withdraws this program's earlier one, so a paste that follows can never
    // insert an older text of ours as if it were the new one.
    Status offer(Selection selection, const std::string& text) {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (auto usable = usableFor(selection); !usable) return usable;
        Status valid = checkText(text);
        if (!valid) {
            if (device_->offering(selection)) {
                device_->withdraw(selection);
                dispatch_->flush();
                lost(selection);
            }
            return valid;
        }
        offered_[slot(selection)] = std::make_shared<const std::string>(text);
        device_->offer(selection, data_control::textTypes());
        dispatch_->flush();
        return ok();
    }

    // Other programs take the text as UTF-8, and many as a C string.
    static Status checkText(const std::string& text) {
        if (text.find('\0') != std::string::npos) return fail("the text holds a NUL character");
        if (!isValidUtf8(text)) return fail("the text is not valid UTF-8");
        return ok();
    }

    // Asks the selection's owner for its text through a pipe, read on the main loop: the owner
    // may be a program that waits for this one, or answer only after a while.
    void request(Selection selection, TextCallback done) {
        if (auto usable = usableFor(selection); !usable) {
            return wl::callLater(std::move(done), Result<std::optional<std::string>>(fail(usable.error())));
        }
        const auto types = device_->offeredTypes(selection);
        const auto type = types ? data_control::chooseTextType(*types) : std::nullopt;
        if (!type)
            return wl::callLater(std::move(done), Result<std::optional<std::string>>(std::optional<std::string>()));
        auto pipe = data_control::openPipe();
        if (!pipe) return wl::callLater(std::move(done), Result<std::optional<std::string>>(fail(pipe.error())));
        auto [readEnd, writeEnd] = std::move(pipe.value());
        device_->receive(selection, *type, writeEnd.get());
        dispatch_->flush();
        writeEnd.reset();  // the owner got its own copy; the read ends when the owner closes it
        data_control::readPipe(std::move(readEnd), {kMaxReadBytes, kReadTimeout},
                               [done = std::move(done), type = *type](Result<std::string> bytes) {
                                   if (!bytes) return done(fail(bytes.error()));
                                   // Another program chose these bytes; they reach pages as JSON.
                                   done(std::optional<std::string>(data_control::decodeText(type, bytes.value())));
                               });
    }

    // Like settleLater: after the event's dispatch has returned.
    void changedLater() {
        main_thread::post([weak = std::weak_ptr<ClipboardChangeWaiters>(changeWaiters_)] {
            if (auto waiters = weak.lock()) waiters->changed();
        });
    }

    void lost(Selection selection) {
        offered_[slot(selection)].reset();
        settleLater(selection, FetchOutcome::Lost);
    }

    // Waiters hear of it on the main loop after the event's dispatch has returned, so a waiter
    // that takes the selection again does not do so from inside the compositor's event.
    void settleLater(Selection selection, FetchOutcome outcome) {
        for (auto& waiter : waiters_) {
            if (waiter->selection != selection || !waiter->pending()) continue;
            main_thread::post([waiter, outcome] { waiter->settle(outcome); });
        }
    }

    std::unique_ptr<wl::Connection> connection_;
    std::unique_ptr<data_control::MainLoopDispatch> dispatch_;
    std::unique_ptr<data_control::Device> device_;
    // The text of this program's current offer per selection (set while the device offers it,
    // dropped when the connection breaks); a send answers with it.
    std::array<std::shared_ptr<const std::string>, 2> offered_;
    std::vector<std::shared_ptr<wl::FetchWaiter>> waiters_;
    std::optional<std::string> brokenText_;
    // Read on any thread; written on the main thread as the compositor's events are dispatched.
    // Unlike the X11 watch there is no thread of its own: a run waits for the change on the main
    // loop (awaitChange), which dispatches the events.
    std::atomic<std::uint64_t> count_{0};
    std::shared_ptr<ClipboardChangeWaiters> changeWaiters_ =
        std::make_shared<ClipboardChangeWaiters>([this] { return changeCount(); });
    std::atomic<bool> broken_{false};
};

}  // namespace

Result<std::unique_ptr<Clipboard>> openDataControlClipboard() { return DataControlClipboard::open(); }

std::unique_ptr<Clipboard> makeDataControlClipboard() {
    auto clipboard = DataControlClipboard::open();
    if (!clipboard) return std::make_unique<wl::UnavailableClipboard>(clipboard.error());
    return std::move(clipboard.value());
}

}  // namespace verbastra
