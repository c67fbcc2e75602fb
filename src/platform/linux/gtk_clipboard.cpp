// The CLIPBOARD selection through GTK (reading and writing on the main loop) and XFixes
// (counting owner changes on a thread of its own).

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/clipboard.h"
#include "platform/linux/xfixes_clipboard_watch.h"
#include "shell/main_thread.h"

namespace verbastra {
namespace {

// GTK itself waits 30 s for a silent owner; a shortcut run should fail long before that, yet a
// busy program (a large document) gets time to answer.
constexpr guint kReadTimeoutMs = 5000;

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

class SystemClipboard final : public Clipboard {
public:
    SystemClipboard() {
        auto watch = XFixesClipboardWatch::start();
        if (watch) {
            watch_ = std::move(watch.value());
        } else {
            watchError_ = watch.error();
        }
    }

    void readText(TextCallback done) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        // Each pending callback (GTK's and the timer) holds one reference.
        auto pending = std::make_shared<PendingRead>();
        pending->done = std::move(done);
        pending->timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, kReadTimeoutMs,
            [](gpointer data) -> gboolean {
                auto& read = *static_cast<std::shared_ptr<PendingRead>*>(data);
                read->timer = 0;
                read->finish(fail("the clipboard could not be read: the program that owns it did not answer"));
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<PendingRead>(pending),
            [](gpointer data) { delete static_cast<std::shared_ptr<PendingRead>*>(data); });
        gtk_clipboard_request_text(
            clipboard(),
            [](GtkClipboard*, const gchar* text, gpointer data) {
                std::unique_ptr<std::shared_ptr<PendingRead>> holder(static_cast<std::shared_ptr<PendingRead>*>(data));
                auto& read = **holder;
                if (read.timer != 0) {
                    g_source_remove(read.timer);
                    read.timer = 0;
                }
                read.finish(text ? std::optional<std::string>(text) : std::nullopt);
            },
            new std::shared_ptr<PendingRead>(pending));
    }

    Status writeText(const std::string& text) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            return fail("the text is not valid UTF-8");
        }
        GtkClipboard* board = clipboard();
        gtk_clipboard_set_text(board, text.data(), static_cast<gint>(text.size()));
        // A clipboard manager, where one runs, may keep the text after this program ends.
        gtk_clipboard_set_can_store(board, nullptr, 0);
        return ok();
    }

    Result<std::uint64_t> changeCount() const override {
        if (!watch_) return fail(watchError_);
        return watch_->changeCount();
    }

private:
    static GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

    std::unique_ptr<XFixesClipboardWatch> watch_;
    std::string watchError_;
};

}  // namespace

std::unique_ptr<Clipboard> makeSystemClipboard() { return std::make_unique<SystemClipboard>(); }

}  // namespace verbastra
