// The clipboard through the desktop portal's Clipboard interface, in the program's RemoteDesktop
// session: what GNOME offers a program without the focus (its compositor has no data control).
// The text is offered with SetSelection and handed over when the portal asks for it
// (SelectionTransfer, SelectionWrite, SelectionWriteDone); another program's text is read with
// SelectionRead. The portal has no primary selection.
//
// Thread rule: everything runs on the GTK main loop, which also dispatches the portal's signals;
// changeCount is read on any thread.

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gio/gunixoutputstream.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "common/callback_data.h"
#include "common/glib_ptr.h"
#include "common/main_thread.h"
#include "common/utf8.h"
#include "platform/clipboard_change_waiters.h"
#include "platform/wayland/clipboard_common.h"
#include "platform/wayland/data_control_transfer.h"
#include "platform/wayland/fetch_waiter.h"
#include "platform/wayland/remote_desktop_session.h"

namespace verbastra {
namespace {

using data_control::UniqueFd;

// As with data control: a run fails long before a silent owner is given up on, yet a busy
// program (a large document) gets time to answer.
constexpr std::chrono::milliseconds kReadTimeout{5000};
// Far beyond any text a run translates; keeps a runaway owner from filling memory.
constexpr std::size_t kMaxReadBytes = 64 * 1024 * 1024;
// A program that asked for our text but does not take it gets this long before the pipe closes.
constexpr std::chrono::milliseconds kWriteTimeout{30000};
// What is asked for before the portal has named the owner's types: the type GNOME offers text as.
constexpr const char* kDefaultTextType = "text/plain;charset=utf-8";

using ReadResult = Result<std::optional<std::string>>;

// Where the desktop lacks what the clipboard needs: said once on stderr, then by every call, so a
// run never reads an empty clipboard in silence.
std::unique_ptr<Clipboard> missingFeature(RemoteDesktopSession& session, std::string reason) {
    session.reportOnce(reason);
    return std::make_unique<wl::UnavailableClipboard>(std::move(reason));
}

class PortalClipboardCore;

// One answer to SelectionTransfer: the text written into the portal's pipe, then
// SelectionWriteDone with whether it all went.
struct Transfer {
    std::weak_ptr<PortalClipboardCore> core;
    std::uint32_t serial = 0;
    std::shared_ptr<const std::string> text;
    GObjectPtr<GOutputStream> stream;
    GObjectPtr<GCancellable> cancellable;
    guint timer = 0;
};

class PortalClipboardCore : public std::enable_shared_from_this<PortalClipboardCore> {
public:
    explicit PortalClipboardCore(std::shared_ptr<RemoteDesktopSession> session) : session_(std::move(session)) {}

    void attach() {
        RemoteDesktopSession::ClipboardEvents events;
        std::weak_ptr<PortalClipboardCore> weak = weak_from_this();
        events.ownerChanged = [weak](std::vector<std::string> types, bool owned) {
            if (auto self = weak.lock()) self->ownerChanged(std::move(types), owned);
        };
        events.transferRequested = [weak](std::string type, std::uint32_t serial) {
            if (auto self = weak.lock()) self->transferRequested(type, serial);
        };
        events.sessionEnded = [weak] {
            if (auto self = weak.lock()) self->sessionEnded();
        };
        session_->setClipboardEvents(std::move(events));
        // The desktop's dialog shows now, when the program starts, not at the first run.
        session_->openInBackground();
    }

    void detach() {
        session_->setClipboardEvents({});
        // Waiters' callbacks may point into the caller's objects, which go with the clipboard.
        for (auto& waiter : waiters_) {
            if (waiter->timer != 0) g_source_remove(waiter->timer);
            waiter->timer = 0;
            waiter->done = nullptr;
        }
        changeWaiters_->abandon();
    }

    void readText(Clipboard::TextCallback done) {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (offered_ && ownedBySession_) return wl::callLater(std::move(done), ReadResult(*offered_));
        std::weak_ptr<PortalClipboardCore> weak = weak_from_this();
        session_->whenOpened([weak, done = std::move(done)]() mutable {
            if (auto self = weak.lock()) self->readOpen(std::move(done));
        });
    }

    Status writeText(const std::string& text) {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (auto ready = usable("the clipboard could not be set: "); !ready) {
            session_->openInBackground();
            return ready;
        }
        if (text.find('\0') != std::string::npos) return dropOfferFor(fail("the text holds a NUL character"));
        if (!isValidUtf8(text)) return dropOfferFor(fail("the text is not valid UTF-8"));
        offered_ = std::make_shared<const std::string>(text);
        if (Status set = session_->setSelection(data_control::textTypes()); !set) {
            offered_.reset();
            ownedBySession_ = false;
            settleWaiters(Clipboard::FetchOutcome::Lost);
            return fail("the clipboard could not be set: " + set.error());
        }
        ownedBySession_ = true;
        return ok();
    }

    Result<std::uint64_t> changeCount() const {
        if (!session_->clipboardGranted()) {
            const RemoteDesktopState state = session_->state();
            if (state.kind == RemoteDesktopState::Kind::Granted) return fail(remote_desktop_text::kClipboardNotGranted);
            return fail("clipboard changes cannot be watched: " +
                        (state.reason.empty() ? std::string("the remote desktop session is not open") : state.reason));
        }
        return count_.load(std::memory_order_acquire);
    }

    // The portal names every new owner (SelectionOwnerChanged), so a wait ends on that signal.
    void awaitChange(std::uint64_t since, std::chrono::milliseconds limit, Clipboard::ChangeCallback done) {
        VERBASTRA_ASSERT_MAIN_THREAD();
        changeWaiters_->add(since, limit, std::move(done));
    }

    void clear() {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (!offered_ || !ownedBySession_) return;
        // No types: the session lets the clipboard go.
        (void)session_->setSelection({});
        offered_.reset();
        ownedBySession_ = false;
        settleWaiters(Clipboard::FetchOutcome::Lost);
    }

    void awaitFetch(Selection selection, std::chrono::milliseconds limit, Clipboard::FetchCallback done) {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (selection == Selection::Primary || !offered_ || !ownedBySession_) {
            return wl::callLater(std::move(done), Clipboard::FetchOutcome::Lost);
        }
        std::erase_if(waiters_, [](const auto& waiter) { return !waiter->pending(); });
        waiters_.push_back(wl::FetchWaiter::start(selection, limit, std::move(done)));
    }

    // A transfer's end: the portal hears how it went, and a waiter that the text was taken.
    void transferDone(Transfer& transfer, bool success) {
        if (const auto session = session_->handle()) {
            callWithoutAnswer("SelectionWriteDone",
                              g_variant_new("(oub)", session->c_str(), transfer.serial, success ? TRUE : FALSE));
        }
        if (success) settleWaiters(Clipboard::FetchOutcome::Fetched);
    }

private:
    // Why the clipboard cannot be used now, with `prefix`; ok when it can.
    Status usable(const std::string& prefix) const {
        if (session_->clipboardGranted()) return ok();
        const RemoteDesktopState state = session_->state();
        if (state.kind == RemoteDesktopState::Kind::Granted) return fail(remote_desktop_text::kClipboardNotGranted);
        if (!state.reason.empty()) return fail(prefix + state.reason);
        return fail(prefix + "the desktop's remote desktop session is not open yet");
    }

    // A failed offer also withdraws this program's earlier one, so a paste that follows can never
    // insert an older text of ours as if it were the new one.
    Status dropOfferFor(Status failed) {
        if (offered_ && ownedBySession_) clear();
        return failed;
    }

    void readOpen(Clipboard::TextCallback done) {
        if (auto ready = usable("the clipboard could not be read: "); !ready) return done(fail(ready.error()));
        if (offered_ && ownedBySession_) return done(ReadResult(*offered_));
        std::string type = kDefaultTextType;
        if (knownTypes_) {
            const auto chosen = data_control::chooseTextType(*knownTypes_);
            if (!chosen) return done(ReadResult(std::optional<std::string>()));
            type = *chosen;
        }
        const auto session = session_->handle();
        if (!session) return done(fail("the clipboard could not be read: the remote desktop session closed"));
        session_->callClipboard("SelectionRead", g_variant_new("(os)", session->c_str(), type.c_str()), "(h)",
                                [done = std::move(done), type](auto reply) mutable {
                                    if (!reply) return done(fail("the clipboard could not be read: " + reply.error()));
                                    auto fd = takeFd(reply.value());
                                    if (!fd) return done(fail("the clipboard could not be read: " + fd.error()));
                                    data_control::readPipe(std::move(fd.value()), {kMaxReadBytes, kReadTimeout},
                                                           [done = std::move(done), type](Result<std::string> bytes) {
                                                               if (!bytes) return done(fail(bytes.error()));
                                                               // Another program chose these bytes; they reach pages as
                                                               // JSON.
                                                               done(std::optional<std::string>(
                                                                   data_control::decodeText(type, bytes.value())));
                                                           });
                                });
    }

    // The descriptor a reply "(h)" names, taken out of its list.
    static Result<UniqueFd> takeFd(std::pair<GVariantPtr, GObjectPtr<GUnixFDList>>& reply) {
        gint32 index = -1;
        g_variant_get(reply.first.get(), "(h)", &index);
        if (!reply.second || index < 0 || index >= g_unix_fd_list_get_length(reply.second.get())) {
            return fail("the desktop's clipboard portal sent no pipe");
        }
        GError* rawError = nullptr;
        const int fd = g_unix_fd_list_get(reply.second.get(), index, &rawError);
        GErrorPtr error(rawError);
        if (fd < 0) return fail(std::string("the desktop's clipboard portal sent no pipe: ") + error->message);
        return UniqueFd(fd);
    }

    void ownerChanged(std::vector<std::string> types, bool owned) {
        count_.fetch_add(1, std::memory_order_acq_rel);
        changedLater();
        knownTypes_ = std::move(types);
        ownedBySession_ = owned;
        if (!owned && offered_) {
            offered_.reset();
            settleWaiters(Clipboard::FetchOutcome::Lost);
        }
    }

    void sessionEnded() {
        changedLater();  // the count may no longer be readable
        knownTypes_.reset();
        ownedBySession_ = false;
        if (offered_) {
            offered_.reset();
            settleWaiters(Clipboard::FetchOutcome::Lost);
        }
    }

    void transferRequested(const std::string& type, std::uint32_t serial) {
        const auto session = session_->handle();
        if (!session) return;
        const auto& types = data_control::textTypes();
        if (!offered_ || std::find(types.begin(), types.end(), type) == types.end()) {
            // Not ours to give (anymore), or not a type the text was offered as.
            callWithoutAnswer("SelectionWriteDone", g_variant_new("(oub)", session->c_str(), serial, FALSE));
            return;
        }
        auto transfer = std::make_shared<Transfer>();
        transfer->core = weak_from_this();
        transfer->serial = serial;
        transfer->text = offered_;
        session_->callClipboard("SelectionWrite", g_variant_new("(ou)", session->c_str(), serial), "(h)",
                                [transfer](auto reply) {
                                    if (!reply) return finish(transfer, false);
                                    auto fd = takeFd(reply.value());
                                    if (!fd) return finish(transfer, false);
                                    writeTransfer(transfer, std::move(fd.value()));
                                });
    }

    // Writes the text into the portal's pipe on the main loop without blocking it.
    static void writeTransfer(const std::shared_ptr<Transfer>& transfer, UniqueFd fd) {
        const int flags = fcntl(fd.get(), F_GETFL);
        if (flags >= 0) fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
        transfer->stream.reset(g_unix_output_stream_new(fd.release(), TRUE));
        transfer->cancellable.reset(g_cancellable_new());
        transfer->timer = g_timeout_add(
            static_cast<guint>(kWriteTimeout.count()),
            [](gpointer data) -> gboolean {
                auto* t = static_cast<Transfer*>(data);
                t->timer = 0;
                g_cancellable_cancel(t->cancellable.get());  // a reader that never reads
                return G_SOURCE_REMOVE;
            },
            transfer.get());
        const AsyncReady ready = onceReady([transfer](GObject* source, GAsyncResult* result) {
            GError* rawError = nullptr;
            const gboolean written =
                g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &rawError);
            GErrorPtr error(rawError);
            g_output_stream_close(G_OUTPUT_STREAM(source), nullptr, nullptr);
            finish(transfer, written);
        });
        g_output_stream_write_all_async(transfer->stream.get(), transfer->text->data(), transfer->text->size(),
                                        G_PRIORITY_DEFAULT, transfer->cancellable.get(), ready.callback, ready.data);
    }

    static void finish(const std::shared_ptr<Transfer>& transfer, bool success) {
        if (transfer->timer != 0) g_source_remove(transfer->timer);
        transfer->timer = 0;
        if (auto core = transfer->core.lock()) core->transferDone(*transfer, success);
    }

    void callWithoutAnswer(const char* method, GVariant* parameters) {
        session_->callClipboard(method, parameters, "()", [](auto) {});
    }

    // After the signal's dispatch has returned, as settleWaiters.
    void changedLater() {
        main_thread::post([weak = std::weak_ptr<ClipboardChangeWaiters>(changeWaiters_)] {
            if (auto waiters = weak.lock()) waiters->changed();
        });
    }

    void settleWaiters(Clipboard::FetchOutcome outcome) {
        for (auto& waiter : waiters_) {
            if (!waiter->pending()) continue;
            // After the signal's dispatch has returned, so a waiter that takes the clipboard again
            // does not do so from inside the portal's signal.
            main_thread::post([waiter, outcome] { waiter->settle(outcome); });
        }
    }

    std::shared_ptr<RemoteDesktopSession> session_;
    std::shared_ptr<const std::string> offered_;          // the text this program offers, while it does
    bool ownedBySession_ = false;                         // the portal's last word: the session owns the clipboard
    std::optional<std::vector<std::string>> knownTypes_;  // the owner's types, once the portal named them
    std::vector<std::shared_ptr<wl::FetchWaiter>> waiters_;
    // Read on any thread; grows on the main loop as the portal reports new owners.
    std::atomic<std::uint64_t> count_{0};
    std::shared_ptr<ClipboardChangeWaiters> changeWaiters_ =
        std::make_shared<ClipboardChangeWaiters>([this] { return changeCount(); });
};

class PortalClipboard final : public Clipboard {
public:
    explicit PortalClipboard(std::shared_ptr<RemoteDesktopSession> session)
        : core_(std::make_shared<PortalClipboardCore>(std::move(session))) {
        core_->attach();
    }
    ~PortalClipboard() override { core_->detach(); }

    void readText(TextCallback done) override { core_->readText(std::move(done)); }
    Status writeText(const std::string& text) override { return core_->writeText(text); }
    Result<std::uint64_t> changeCount() const override { return core_->changeCount(); }
    void awaitChange(std::uint64_t since, std::chrono::milliseconds limit, ChangeCallback done) override {
        core_->awaitChange(since, limit, std::move(done));
    }
    // The portal has no primary selection, and no word on which program is in front.
    void readForegroundSelection(TextCallback done) override {
        wl::callLater(std::move(done), ReadResult(std::optional<std::string>()));
    }
    Status writePrimary(const std::string&) override { return fail(remote_desktop_text::kNoPrimary); }
    void clear() override { core_->clear(); }
    void awaitFetch(Selection selection, std::chrono::milliseconds limit, FetchCallback done) override {
        core_->awaitFetch(selection, limit, std::move(done));
    }

private:
    std::shared_ptr<PortalClipboardCore> core_;
};

}  // namespace

std::unique_ptr<Clipboard> makePortalClipboard(std::shared_ptr<RemoteDesktopSession> session) {
    if (!session->offered()) {
        return missingFeature(
            *session,
            "This desktop offers Verbastra no way to the clipboard: neither data control nor the remote desktop "
            "portal");
    }
    if (!session->clipboardInterfaceOffered()) {
        return missingFeature(*session, remote_desktop_text::kNoClipboardInterface);
    }
    return std::make_unique<PortalClipboard>(std::move(session));
}

std::unique_ptr<Clipboard> makeRemoteDesktopClipboard(const std::string& dataControlReason) {
    auto session = sharedRemoteDesktopSession();
    if (!session->offered()) {
        return missingFeature(*session, "This desktop offers Verbastra no way to the clipboard: " + dataControlReason +
                                            ", and there is no remote desktop portal");
    }
    return makePortalClipboard(std::move(session));
}

}  // namespace verbastra
