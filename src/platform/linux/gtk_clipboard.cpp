// The CLIPBOARD and PRIMARY selections through GTK (reading and writing on the main loop) and
// XFixes (counting owner changes on a thread of its own).

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/callback_data.h"
#include "common/main_thread.h"
#include "common/utf8.h"
#include "platform/clipboard.h"
#include "platform/clipboard_change_waiters.h"
#include "platform/linux/x11_client.h"
#include "platform/linux/x11_windows.h"
#include "platform/linux/xfixes_clipboard_watch.h"

namespace verbastra {
namespace {

// GTK itself waits 30 s for a silent owner; a shortcut run should fail long before that, yet a
// busy program (a large document) gets time to answer.
constexpr std::chrono::milliseconds kReadTimeout(5000);

// One read: answered by GTK's callback or by the time-out, whichever comes first.
struct PendingRead {
    Clipboard::TextCallback done;
    guint timer = 0;

    void finish(Result<std::optional<std::string>> result) {
        if (!done) return;
        auto callback = std::move(done);
        done = nullptr;
        callback(std::move(result));
    }
};

GtkClipboard* boardOf(Selection selection) {
    return gtk_clipboard_get(selection == Selection::Primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
}

// The X server gives each client a range of resource ids; the bits outside this mask name the
// client. Every client of a server gets the same mask, so a short connection of our own tells it.
std::optional<unsigned long> clientIdMask() {
    static const std::optional<unsigned long> mask = []() -> std::optional<unsigned long> {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        std::optional<unsigned long> found;
        if (xcb_connection_has_error(connection) == 0) found = xcb_get_setup(connection)->resource_id_mask;
        xcb_disconnect(connection);
        return found;
    }();
    return mask;
}

// Whether the program whose window is in front owns PRIMARY (a terminal owns it from the moment
// text is selected in it). Compared by X client, since a toolkit may own selections through a
// hidden window of its own.
bool frontOwnsPrimary() {
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    const auto mask = clientIdMask();
    if (!mask) return false;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    const std::optional<Window> front = xwindows::frontWindow(dpy);
    if (!front) return false;
    xclient::XErrorTrap trap(dpy);
    const Window owner = XGetSelectionOwner(dpy, XA_PRIMARY);
    if (trap.check() != 0 || owner == None) return false;
    return (owner & ~*mask) == (*front & ~*mask);
}

// What this program offers on one selection; GTK hands it back to the callbacks below.
struct Offer {
    class SystemClipboard* owner;
    Selection selection;
    std::string text;
};

class SystemClipboard final : public Clipboard {
public:
    SystemClipboard() {
        // The watch counts on its own thread; the waits hear of it on the main loop.
        auto watch = XFixesClipboardWatch::start([weak = std::weak_ptr<ClipboardChangeWaiters>(changeWaiters_)] {
            main_thread::post([weak] {
                if (auto waiters = weak.lock()) waiters->changed();
            });
        });
        if (watch) {
            watch_ = std::move(watch.value());
        } else {
            watchError_ = watch.error();
        }
    }

    ~SystemClipboard() override {
        for (auto& waiter : waiters_) {
            if (waiter->timer != 0) g_source_remove(waiter->timer);
        }
        waiters_.clear();
        // The offers point back here: withdraw them while this object still exists.
        for (Selection selection : {Selection::Clipboard, Selection::Primary}) {
            if (offering_[index(selection)]) gtk_clipboard_clear(boardOf(selection));
        }
    }

    SystemClipboard(const SystemClipboard&) = delete;
    SystemClipboard& operator=(const SystemClipboard&) = delete;

    void readText(TextCallback done) override { request(Selection::Clipboard, std::move(done)); }

    void readForegroundSelection(TextCallback done) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (!frontOwnsPrimary()) return done(std::optional<std::string>());
        request(Selection::Primary, std::move(done));
    }

    Status writeText(const std::string& text) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (auto offered = offer(Selection::Clipboard, text); !offered) return offered;
        // A clipboard manager, where one runs, may keep the text after this program ends.
        gtk_clipboard_set_can_store(boardOf(Selection::Clipboard), nullptr, 0);
        return ok();
    }

    Status writePrimary(const std::string& text) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        return offer(Selection::Primary, text);
    }

    void clear() override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        // Clears only when this program owns it; another program's newer copy stays.
        gtk_clipboard_clear(boardOf(Selection::Clipboard));
    }

    void awaitFetch(Selection selection, std::chrono::milliseconds limit, FetchCallback done) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (!offering_[index(selection)]) {
            main_thread::post([done = std::move(done)] { done(FetchOutcome::Lost); }, G_PRIORITY_DEFAULT);
            return;
        }
        auto waiter = std::make_shared<Waiter>();
        waiter->owner = this;
        waiter->selection = selection;
        waiter->done = std::move(done);
        waiter->timer = main_thread::postAfter(limit, [waiter] {
            waiter->timer = 0;
            waiter->owner->settle(waiter, FetchOutcome::TimedOut);
        });
        waiters_.push_back(std::move(waiter));
    }

    Result<std::uint64_t> changeCount() const override {
        if (!watch_) return fail(watchError_);
        return watch_->changeCount();
    }

    void awaitChange(std::uint64_t since, std::chrono::milliseconds limit, ChangeCallback done) override {
        changeWaiters_->add(since, limit, std::move(done));
    }

private:
    struct Waiter {
        SystemClipboard* owner = nullptr;
        Selection selection = Selection::Clipboard;
        FetchCallback done;
        guint timer = 0;
    };

    static std::size_t index(Selection selection) { return selection == Selection::Primary ? 1 : 0; }

    // A failed offer also withdraws this program's earlier one, so a paste that follows can never
    // insert an older text of ours as if it were the new one.
    Status offer(Selection selection, const std::string& text) {
        Status offered = takeSelection(selection, text);
        if (!offered && offering_[index(selection)]) gtk_clipboard_clear(boardOf(selection));
        return offered;
    }

    Status takeSelection(Selection selection, const std::string& text) {
        // Selections carry C strings: a NUL would end the text early.
        if (text.find('\0') != std::string::npos) return fail("the text holds a NUL character");
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            return fail("the text is not valid UTF-8");
        }
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, 0);
        gint count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        gtk_target_list_unref(list);
        // Owning the selection replaces an earlier offer, whose clear callback runs first. The offer
        // is GTK's until that callback.
        gpointer offered = giveCallbackData(Offer{this, selection, text});
        const gboolean taken = gtk_clipboard_set_with_data(
            boardOf(selection), targets, static_cast<guint>(count),
            [](GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
                auto* offer = static_cast<Offer*>(user);
                gtk_selection_data_set_text(data, offer->text.data(), static_cast<gint>(offer->text.size()));
                offer->owner->fetched(offer->selection);
            },
            [](GtkClipboard*, gpointer user) {
                const auto offer = takeCallbackData<Offer>(user);
                offer->owner->lost(offer->selection);
            },
            offered);
        gtk_target_table_free(targets, count);
        if (!taken) {
            dropCallbackData<Offer>(offered);
            return fail("the selection could not be taken");
        }
        offering_[index(selection)] = true;
        return ok();
    }

    // The text went to a requestor; the waiters hear it once the answer has gone out.
    void fetched(Selection selection) { settleLater(selection, FetchOutcome::Fetched); }

    void lost(Selection selection) {
        offering_[index(selection)] = false;
        settleLater(selection, FetchOutcome::Lost);
    }

    void settleLater(Selection selection, FetchOutcome outcome) {
        for (auto& waiter : waiters_) {
            if (waiter->selection != selection) continue;
            main_thread::post([waiter, outcome] { waiter->owner->settle(waiter, outcome); }, G_PRIORITY_DEFAULT);
        }
    }

    // Answers a waiter once: the first of fetch, loss and time-out wins.
    void settle(const std::shared_ptr<Waiter>& waiter, FetchOutcome outcome) {
        auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
        if (it == waiters_.end()) return;
        waiters_.erase(it);
        if (waiter->timer != 0) {
            g_source_remove(waiter->timer);
            waiter->timer = 0;
        }
        auto done = std::move(waiter->done);
        done(outcome);
    }

    void request(Selection selection, TextCallback done) {
        VERBASTRA_ASSERT_MAIN_THREAD();
        // Each pending callback (GTK's and the timer) holds one reference.
        auto pending = std::make_shared<PendingRead>();
        pending->done = std::move(done);
        pending->timer = main_thread::postAfter(kReadTimeout, [pending] {
            pending->timer = 0;
            pending->finish(fail("the clipboard could not be read: the program that owns it did not answer"));
        });
        gtk_clipboard_request_text(
            boardOf(selection),
            [](GtkClipboard*, const gchar* text, gpointer data) {
                const auto holder = takeCallbackData<std::shared_ptr<PendingRead>>(data);
                auto& read = **holder;
                if (read.timer != 0) {
                    g_source_remove(read.timer);
                    read.timer = 0;
                }
                // Another program chose these bytes; they reach pages as JSON.
                read.finish(text ? std::optional<std::string>(validUtf8(text)) : std::nullopt);
            },
            giveCallbackData(std::move(pending)));
    }

    // Before the watch, whose thread refers to them: the watch stops first.
    std::shared_ptr<ClipboardChangeWaiters> changeWaiters_ =
        std::make_shared<ClipboardChangeWaiters>([this] { return changeCount(); });
    std::unique_ptr<XFixesClipboardWatch> watch_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    bool offering_[2] = {false, false};
    std::string watchError_;
};

}  // namespace

std::unique_ptr<Clipboard> makeX11Clipboard() { return std::make_unique<SystemClipboard>(); }

}  // namespace verbastra
