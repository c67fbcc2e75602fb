/*
 * Exposes the clipboard and the primary selection as named operations with JSON arguments and
 * replies. invoke checks the arguments first and then calls the Clipboard, so a refused request
 * leaves the clipboard untouched. The reads and the two awaits move the reply into a callback that
 * the Clipboard calls with the outcome, while the other operations reply before invoke returns.
 * Waits are bounded by the limits below, and a page can feed the number from change_count into
 * await_change.
 */
#include "features/clipboard/clipboard_facility.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "common/main_thread.h"

namespace verbastra {
namespace {

// A page may wait this long at most for another program to fetch what it offered.
constexpr std::chrono::milliseconds kMaxFetchWait{10000};
// And this long at most for another program to take the clipboard.
constexpr std::chrono::milliseconds kMaxChangeWait{10000};

// The returned names are what a page receives from await_fetch, so changing one changes the
// interface. Lost leaves the switch by break, which gives the function a return on every path
// without a default that would hide a newly added outcome from compiler warnings.
const char* fetchOutcomeName(Clipboard::FetchOutcome outcome) {
    switch (outcome) {
        case Clipboard::FetchOutcome::Fetched:
            return "fetched";
        case Clipboard::FetchOutcome::TimedOut:
            return "timeout";
        case Clipboard::FetchOutcome::Lost:
            break;
    }
    return "lost";
}

class ClipboardFacility final : public Facility {
public:
    explicit ClipboardFacility(std::unique_ptr<Clipboard> clipboard) : clipboard_(std::move(clipboard)) {}

    std::string_view name() const override { return "clipboard-manager"; }
    std::vector<std::string_view> operations() const override {
        // The same eight names as the branches of invoke; a new operation has to be added in both
        // places.
        return {"read_text",    "write_text",  "read_foreground_selection", "write_primary", "clear", "await_fetch",
                "change_count", "await_change"};
    }

    void invoke(std::string_view op, const Json& args, const Caller&, Reply reply) override {
        // The branches below use clipboard_ without a lock, which relies on every call coming from
        // the main thread.
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (op == "read_text") {
            // `reply` now belongs to the callback and must not be used after this call. Capturing
            // only the reply, not `this`, keeps the callback independent of the facility.
            clipboard_->readText([reply = std::move(reply)](Result<std::optional<std::string>> text) {
                if (!text) return reply(fail(text.error()));
                // A clipboard without text and one with an empty text both give "", so a page
                // cannot tell them apart here.
                reply(Json(text.value().value_or(std::string())));
            });
        } else if (op == "write_text") {
            auto text = requireArg(args, "text", Json::value_t::string);
            if (!text) return reply(fail(text.error()));
            Status written = clipboard_->writeText(text.value().get<std::string>());
            if (!written) return reply(fail("Failed to write the clipboard: " + written.error()));
            reply(Json(nullptr));
        } else if (op == "read_foreground_selection") {
            clipboard_->readForegroundSelection([reply = std::move(reply)](Result<std::optional<std::string>> text) {
                if (!text) return reply(fail(text.error()));
                // As in read_text, having no selected text is a success with "", not an error.
                reply(Json(text.value().value_or(std::string())));
            });
        } else if (op == "write_primary") {
            auto text = requireArg(args, "text", Json::value_t::string);
            if (!text) return reply(fail(text.error()));
            Status written = clipboard_->writePrimary(text.value().get<std::string>());
            if (!written) return reply(fail("Failed to write the primary selection: " + written.error()));
            reply(Json(nullptr));
        } else if (op == "clear") {
            // Has no result to check, so the reply is always null.
            clipboard_->clear();
            reply(Json(nullptr));
        } else if (op == "await_fetch") {
            auto selection = requireArg(args, "selection", Json::value_t::string);
            if (!selection) return reply(fail(selection.error()));
            const std::string which = selection.value().get<std::string>();
            // Checked by hand because requireArg is asked only for a string. Without this check a
            // misspelt name would fall through to Clipboard in the choice below.
            if (which != "clipboard" && which != "primary") return reply(fail("invalid value for key selection"));
            auto timeout = optionalWholeNumberArg(args, "timeoutMs", 0, kMaxFetchWait.count());
            if (!timeout) return reply(fail(timeout.error()));
            // The test asks whether a timeout was given, not whether it is zero: a timeoutMs of 0
            // gives a limit of 0 ms, while leaving it out gives the full 10000 ms.
            const std::chrono::milliseconds limit =
                timeout.value() ? std::chrono::milliseconds(*timeout.value()) : kMaxFetchWait;
            clipboard_->awaitFetch(which == "primary" ? Selection::Primary : Selection::Clipboard, limit,
                                   [reply = std::move(reply)](Clipboard::FetchOutcome outcome) {
                                       reply(Json(fetchOutcomeName(outcome)));
                                   });
        } else if (op == "await_change") {
            // A count as change_count gave it: a whole number from 0 up, never cut or clamped into one.
            auto since = requireArg(args, "since", Json::value_t::number_integer);
            if (!since) return reply(fail(since.error()));
            const Json& given = since.value();
            // nlohmann keeps whole numbers as signed or unsigned, and its parser stores those from
            // 0 up as unsigned. A signed value can still be non-negative when code built it, so
            // only the negative ones are refused. Without the check, -1 would turn into
            // 18446744073709551615 in the cast below.
            if (!given.is_number_unsigned() && given.get<std::int64_t>() < 0) {
                return reply(fail("invalid value for key since"));
            }
            // An unsigned value is read as unsigned directly, since going through int64_t would
            // turn counts above 9223372036854775807 negative. The cast in the other case loses
            // nothing, as negative values have been refused above.
            const std::uint64_t count = given.is_number_unsigned()
                                            ? given.get<std::uint64_t>()
                                            : static_cast<std::uint64_t>(given.get<std::int64_t>());
            auto timeout = optionalWholeNumberArg(args, "timeoutMs", 0, kMaxChangeWait.count());
            if (!timeout) return reply(fail(timeout.error()));
            const std::chrono::milliseconds limit =
                timeout.value() ? std::chrono::milliseconds(*timeout.value()) : kMaxChangeWait;
            // `count` and `limit` are passed as plain values, so the request's arguments are not
            // needed once the wait has begun; only the reply lives on in the callback.
            clipboard_->awaitChange(count, limit, [reply = std::move(reply)](Result<std::uint64_t> counted) {
                if (!counted) return reply(fail(counted.error()));
                // Answers with a count rather than a yes or no, so the page can compare it with
                // the one it sent.
                reply(Json(counted.value()));
            });
        } else if (op == "change_count") {
            auto count = clipboard_->changeCount();
            if (!count) return reply(fail(count.error()));
            reply(Json(count.value()));
        } else {
            // Names the facility and the operation together, so the error text alone shows which
            // call was wrong.
            reply(fail("unknown operation clipboard-manager|" + std::string(op)));
        }
    }

private:
    std::unique_ptr<Clipboard> clipboard_;
};

}  // namespace

// Takes over the clipboard given by the caller, which allows an implementation other than the
// system's; the overload below supplies that one.
std::unique_ptr<Facility> makeClipboardFacility(std::unique_ptr<Clipboard> clipboard) {
    return std::make_unique<ClipboardFacility>(std::move(clipboard));
}

std::unique_ptr<Facility> makeClipboardFacility() { return makeClipboardFacility(makeSystemClipboard()); }

}  // namespace verbastra
