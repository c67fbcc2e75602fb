/*
 * Drives the clipboard facility by operation name and checks both its replies and what it asks of
 * the clipboard beneath it. The fixture and the fake share one state object: a test sets the
 * clipboard's answers there, invokes an operation, then looks at what the fake recorded. The plain
 * reads and writes reply before invoke returns. The two waits can stay open: await_fetch ends when
 * a test calls the stored callback, await_change when a test alters the count and wakes the
 * waiters, or when its time is up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "common/main_thread.h"
#include "features/clipboard/clipboard_facility.h"
#include "platform/clipboard_change_waiters.h"
#include "support/main_loop.h"

namespace verbastra {
namespace {

// The facility owns the fake, while the state behind it is shared with the test, so a test can
// change answers and read records after handing the fake over.
class FakeClipboard final : public Clipboard {
public:
    struct State {
        // A success without text is the starting point, so three outcomes stay apart: an error, no
        // text at all, and a text that may be empty.
        Result<std::optional<std::string>> content = std::optional<std::string>();
        std::optional<std::string> written;
        Result<std::uint64_t> count = std::uint64_t{0};
        // The application in front and what it has selected (nullopt: it owns no selection).
        std::optional<std::string> foregroundSelection;
        // Kept apart from `written`, so a test can tell which of the two selections a write went
        // to.
        std::optional<std::string> primary;
        bool cleared = false;
        std::vector<std::pair<Selection, std::chrono::milliseconds>> awaited;
        // There is one slot: a second awaitFetch replaces the callback of the first, so a test
        // settles one wait before it starts the next.
        FetchCallback pendingFetch;
        // The waits for a change of `count`; a test that changes it calls changeWaiters->changed().
        std::unique_ptr<ClipboardChangeWaiters> changeWaiters;
    };
    explicit FakeClipboard(std::shared_ptr<State> state) : state_(std::move(state)) {
        // The callback takes a raw pointer because the state owns the waiters: a shared_ptr in
        // here would make the state own itself and never be freed. The pointer stays valid, as the
        // waiters are destroyed together with the state that holds them.
        state_->changeWaiters =
            std::make_unique<ClipboardChangeWaiters>([state = state_.get()] { return state->count; });
    }

    void readText(TextCallback done) override { done(state_->content); }
    Status writeText(const std::string& text) override {
        state_->written = text;
        return ok();
    }
    Result<std::uint64_t> changeCount() const override { return state_->count; }
    // The optional becomes a successful result, so this fake can report a missing selection but no
    // read error.
    void readForegroundSelection(TextCallback done) override { done(state_->foregroundSelection); }
    Status writePrimary(const std::string& text) override {
        state_->primary = text;
        return ok();
    }
    void clear() override { state_->cleared = true; }
    // Nothing is timed here: the limit is only recorded and the callback kept, so the test decides
    // when the wait ends and with which outcome.
    void awaitFetch(Selection selection, std::chrono::milliseconds limit, FetchCallback done) override {
        state_->awaited.emplace_back(selection, limit);
        state_->pendingFetch = std::move(done);
    }
    // Unlike awaitFetch this hands over to a ClipboardChangeWaiters object, which reads the count
    // through the callback given in the constructor.
    void awaitChange(std::uint64_t since, std::chrono::milliseconds limit, ChangeCallback done) override {
        state_->changeWaiters->add(since, limit, std::move(done));
    }

private:
    std::shared_ptr<State> state_;
};

class ClipboardFacilityTest : public ::testing::Test {
protected:
    void SetUp() override { main_thread::adopt(); }

    // For operations that reply before invoke returns, as the callback refers to locals of this
    // call. Counting the replies catches a second one as well as a missing one; a missing one also
    // comes back as the error "no reply", so the caller's own checks fail readably.
    Result<Json> call(std::string_view op, const Json& args = Json::object()) {
        std::optional<Result<Json>> answer;
        int replies = 0;
        facility_->invoke(op, args, Caller{}, [&](Result<Json> result) {
            ++replies;
            answer = std::move(result);
        });
        EXPECT_EQ(replies, 1);
        return answer.value_or(fail("no reply"));
    }

    // Declared before `facility_`, whose initializer passes this pointer on; members are
    // initialized in the order of their declaration.
    std::shared_ptr<FakeClipboard::State> state_ = std::make_shared<FakeClipboard::State>();
    std::unique_ptr<Facility> facility_ = makeClipboardFacility(std::make_unique<FakeClipboard>(state_));
};

TEST_F(ClipboardFacilityTest, ReadGivesTheTextOrEmptyWhenThereIsNone) {
    EXPECT_EQ(facility_->name(), "clipboard-manager");
    EXPECT_EQ(call("read_text").value(), "");

    // An accented letter and a line break have to come through unchanged.
    state_->content = std::optional<std::string>("héllo\nworld");
    EXPECT_EQ(call("read_text").value(), "héllo\nworld");

    state_->content = fail("the clipboard could not be read: the program that owns it did not answer");
    auto failed = call("read_text");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the clipboard could not be read: the program that owns it did not answer");
}

TEST_F(ClipboardFacilityTest, WriteTakesTheTextArgument) {
    EXPECT_TRUE(call("write_text", {{"text", ""}}).value().is_null());
    // An empty text is a real write: the comparison holds only if `written` has a value, so
    // skipping the call to the clipboard would fail here.
    EXPECT_EQ(state_->written, "");
    EXPECT_TRUE(call("write_text", {{"text", "Bonjour"}}).ok());
    EXPECT_EQ(state_->written, "Bonjour");

    EXPECT_EQ(call("write_text").error(), "missing required key text");
    EXPECT_EQ(call("write_text", {{"text", 5}}).error(), "invalid type for key text");
    // Both refused calls left the earlier text in place, so the arguments are checked before the
    // clipboard is touched.
    EXPECT_EQ(state_->written, "Bonjour");
}

TEST_F(ClipboardFacilityTest, ChangeCountIsANumberOrTheWatchersError) {
    state_->count = std::uint64_t{42};
    EXPECT_EQ(call("change_count").value(), 42);
    state_->count = fail("clipboard changes cannot be watched: no X11 display could be opened");
    EXPECT_EQ(call("change_count").error(), "clipboard changes cannot be watched: no X11 display could be opened");
    // An operation the facility does not know is answered with an error that joins the facility's
    // name and the operation with a bar.
    EXPECT_EQ(call("read_image").error(), "unknown operation clipboard-manager|read_image");
}

TEST_F(ClipboardFacilityTest, TheForegroundSelectionIsItsTextOrEmpty) {
    // The state starts with nullopt here, so a caller gets the same empty text for no selection as
    // for an empty one.
    EXPECT_EQ(call("read_foreground_selection").value(), "");
    state_->foregroundSelection = "ls -la ~/projekte";
    EXPECT_EQ(call("read_foreground_selection").value(), "ls -la ~/projekte");
}

TEST_F(ClipboardFacilityTest, PrimaryAndClearTouchOnlyTheirSelection) {
    EXPECT_TRUE(call("write_primary", {{"text", "Guten Tag"}}).value().is_null());
    EXPECT_EQ(state_->primary, "Guten Tag");
    // The write to the primary selection must not spill over into the ordinary clipboard.
    EXPECT_FALSE(state_->written.has_value());
    EXPECT_EQ(call("write_primary").error(), "missing required key text");

    EXPECT_TRUE(call("clear").value().is_null());
    EXPECT_TRUE(state_->cleared);
}

TEST_F(ClipboardFacilityTest, AwaitFetchAnswersWhenTheClipboardSaysSoWithinTheLimit) {
    std::optional<Result<Json>> answer;
    facility_->invoke("await_fetch", {{"selection", "clipboard"}, {"timeoutMs", 2000}}, Caller{},
                      [&](Result<Json> result) { answer = std::move(result); });
    EXPECT_FALSE(answer.has_value()) << "answered before any fetch";
    ASSERT_EQ(state_->awaited.size(), 1u);
    EXPECT_EQ(state_->awaited[0].first, Selection::Clipboard);
    EXPECT_EQ(state_->awaited[0].second, std::chrono::milliseconds(2000));
    // The test plays the clipboard here; only this call may produce the answer, which the earlier
    // check found still missing.
    state_->pendingFetch(Clipboard::FetchOutcome::Fetched);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(), "fetched");

    // A page cannot make the program wait without end; the selection must be one of the two.
    answer.reset();
    facility_->invoke("await_fetch", {{"selection", "primary"}, {"timeoutMs", 1e9}}, Caller{},
                      [&](Result<Json> result) { answer = std::move(result); });
    // The record of the first wait is still in the list, so the second one is at its back.
    EXPECT_EQ(state_->awaited.back().first, Selection::Primary);
    EXPECT_EQ(state_->awaited.back().second, std::chrono::milliseconds(10000));
    state_->pendingFetch(Clipboard::FetchOutcome::Lost);
    EXPECT_EQ(answer->value(), "lost");
    // The one-reply helper fits again, since a refused wait answers at once.
    EXPECT_EQ(call("await_fetch", {{"selection", "secondary"}}).error(), "invalid value for key selection");
    EXPECT_EQ(call("await_fetch").error(), "missing required key selection");
}

// The wait a page asks for is converted to a time only once it is known to fit: any number is
// brought into 0..10 s, and what is no usable number is refused before anything waits.
TEST_F(ClipboardFacilityTest, AwaitFetchTakesAnyNumberIntoItsRangeAndRefusesTheRest) {
    struct Case {
        const char* name;
        Json timeout;
        std::optional<long long> waitedMs;  // nullopt: refused
    };
    // Fractions lose their decimals, so 1500.9 waits 1500 ms and -0.5 waits 0. The extremes guard
    // the conversion: 1e30 and the largest unsigned 64-bit value do not fit a signed 64-bit
    // integer, so they have to be capped at 10000 before they are converted. NaN and infinity are
    // numbers by type but are refused like the text "500".
    const std::vector<Case> cases = {
        {"whole", 2000, 2000},
        {"fraction", 1500.9, 1500},
        {"negative", -5, 0},
        {"negative fraction", -0.5, 0},
        {"far too large", 1e30, 10000},
        {"far too small", -1e30, 0},
        {"beyond 64 bits signed", Json(std::numeric_limits<std::uint64_t>::max()), 10000},
        {"smallest integer", Json(std::numeric_limits<std::int64_t>::min()), 0},
        {"absent", nullptr, 10000},
        {"not a number", "500", std::nullopt},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json args = {{"selection", "clipboard"}};
        // A null in the table means that the key is left out, which gives the full 10000 ms.
        if (!c.timeout.is_null()) args["timeoutMs"] = c.timeout;
        // Drops the record of the previous case, so the size and the first entry below belong to
        // this one.
        state_->awaited.clear();
        std::optional<Result<Json>> answer;
        facility_->invoke("await_fetch", args, Caller{}, [&](Result<Json> result) { answer = std::move(result); });
        if (!c.waitedMs) {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->error(), "invalid value for key timeoutMs: expected a finite number");
            EXPECT_TRUE(state_->awaited.empty());
            continue;
        }
        ASSERT_EQ(state_->awaited.size(), 1u);
        EXPECT_EQ(state_->awaited[0].second.count(), *c.waitedMs);
        // Ends the wait while `answer`, which the callback refers to, is still in scope.
        state_->pendingFetch(Clipboard::FetchOutcome::Fetched);
    }
}

// The wait a run makes around its copy keystroke: it ends with the new count the moment the count
// moves away from the one read before the keystroke (also when it moved before the wait began),
// and with the unchanged count once its time is up.
TEST_F(ClipboardFacilityTest, AwaitChangeEndsOnTheFirstChangeOrAtItsLimit) {
    // The reply may come long after this returns, so the answer is the caller's variable and has
    // to outlive the wait.
    auto await = [&](const Json& args, std::optional<Result<Json>>& answer) {
        facility_->invoke("await_change", args, Caller{}, [&](Result<Json> result) { answer = std::move(result); });
    };
    state_->count = std::uint64_t{7};

    std::optional<Result<Json>> copied;
    await({{"since", 7}, {"timeoutMs", 5000}}, copied);
    EXPECT_FALSE(copied.has_value()) << "answered before any change";
    state_->changeWaiters->changed();  // a wake-up without a change
    EXPECT_FALSE(copied.has_value());
    // The new count has to be in place before the wake-up, because the waiters read it again when
    // they are woken.
    state_->count = std::uint64_t{8};
    state_->changeWaiters->changed();
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->value(), 8);

    std::optional<Result<Json>> early;
    // The count is already 8 while the caller still knows 7, so the reply has to come within the
    // call, with no wake-up.
    await({{"since", 7}, {"timeoutMs", 5000}}, early);
    ASSERT_TRUE(early.has_value()) << "the change before the call is not seen";
    EXPECT_EQ(early->value(), 8);

    std::optional<Result<Json>> nothing;
    await({{"since", 8}, {"timeoutMs", 30}}, nothing);
    // Nobody calls changed() for this wait, so the main loop has to run for the 30 ms limit to
    // take effect.
    ASSERT_TRUE(testing::pumpUntil([&] { return nothing.has_value(); }));
    EXPECT_EQ(nothing->value(), 8);

    // The watch breaks during a wait: the wait says why instead of running to its limit.
    std::optional<Result<Json>> broken;
    await({{"since", 8}, {"timeoutMs", 5000}}, broken);
    state_->count = fail("clipboard changes cannot be watched: the connection to the Wayland compositor broke");
    state_->changeWaiters->changed();
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->error(), "clipboard changes cannot be watched: the connection to the Wayland compositor broke");
}

TEST_F(ClipboardFacilityTest, AwaitChangeTakesOnlyACountAsChangeCountGivesIt) {
    // Equal to the `since` of the time-out case, so that case cannot be answered early as a change
    // that has already happened.
    state_->count = std::uint64_t{3};
    struct Case {
        const char* name;
        Json args;
        const char* error;
    };
    // The type is judged apart from the value: -1 is an integer outside the range, while 2.5 and
    // "3" are not integers at all.
    const std::vector<Case> cases = {
        {"absent", Json::object(), "missing required key since"},
        {"negative", {{"since", -1}}, "invalid value for key since"},
        {"fraction", {{"since", 2.5}}, "invalid type for key since"},
        {"text", {{"since", "3"}}, "invalid type for key since"},
        {"bad time-out",
         {{"since", 3}, {"timeoutMs", "soon"}},
         "invalid value for key timeoutMs: expected a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("await_change", c.args).error(), c.error);
    }
}

}  // namespace
}  // namespace verbastra
