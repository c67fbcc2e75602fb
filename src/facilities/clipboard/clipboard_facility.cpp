/*
 * Turns named clipboard operations with JSON arguments into calls on a Clipboard and its results
 * back into JSON replies. Writing and counting are answered before invoke returns, while read_text
 * hands the reply to a callback that the clipboard calls with the text. Failures go through the
 * same reply as an error text.
 */
#include "facilities/clipboard/clipboard_facility.h"

#include <glib.h>

#include <string>
#include <utility>

#include "shell/main_thread.h"

namespace verbastra {
namespace {

class ClipboardFacility final : public Facility {
public:
    explicit ClipboardFacility(std::unique_ptr<Clipboard> clipboard) : clipboard_(std::move(clipboard)) {}

    std::string_view name() const override { return "clipboard-manager"; }

    void invoke(std::string_view op, const Json& args, const Caller&, Reply reply) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (op == "read_text") {
            // The callback takes over `reply`, so nothing after this call may use it. It captures
            // no `this` and therefore does not depend on the facility.
            clipboard_->readText([reply = std::move(reply)](Result<std::optional<std::string>> text) {
                if (!text) return reply(fail(text.error()));
                // No text and an empty text look the same to the caller: both arrive as "".
                reply(Json(text.value().value_or(std::string())));
            });
        } else if (op == "write_text") {
            auto text = requireArg(args, "text", Json::value_t::string);
            if (!text) return reply(fail(text.error()));
            Status written = clipboard_->writeText(text.value().get<std::string>());
            if (!written) return reply(fail("Failed to write the clipboard: " + written.error()));
            reply(Json(nullptr));
        } else if (op == "change_count") {
            auto count = clipboard_->changeCount();
            if (!count) return reply(fail(count.error()));
            reply(Json(count.value()));
        } else {
            reply(fail("unknown operation clipboard-manager|" + std::string(op)));
        }
    }

private:
    std::unique_ptr<Clipboard> clipboard_;
};

}  // namespace

// The facility becomes the sole owner of the clipboard passed in.
std::unique_ptr<Facility> makeClipboardFacility(std::unique_ptr<Clipboard> clipboard) {
    return std::make_unique<ClipboardFacility>(std::move(clipboard));
}

std::unique_ptr<Facility> makeClipboardFacility() { return makeClipboardFacility(makeSystemClipboard()); }

}  // namespace verbastra
