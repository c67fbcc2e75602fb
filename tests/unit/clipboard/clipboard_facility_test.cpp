/*
 * Calls the clipboard facility through invoke(), over a fake clipboard whose answers the test
 * chooses. Fixture and fake share one State: a test sets the content or count there and reads back
 * what was written. The fake answers at once, so call() runs no main loop and expects its one
 * reply before invoke() returns.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "facilities/clipboard/clipboard_facility.h"
#include "shell/main_thread.h"

namespace verbastra {
namespace {

class FakeClipboard final : public Clipboard {
public:
    struct State {
        // Holds one of three outcomes: some text, an empty optional for a clipboard without text,
        // or a failure.
        Result<std::optional<std::string>> content = std::optional<std::string>();
        // Optional, so that writing an empty string can be told from writing nothing.
        std::optional<std::string> written;
        Result<std::uint64_t> count = std::uint64_t{0};
    };
    // The facility takes ownership of the fake, so the state is shared to stay within the test's
    // reach.
    explicit FakeClipboard(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void readText(TextCallback done) override { done(state_->content); }
    Status writeText(const std::string& text) override {
        state_->written = text;
        return ok();
    }
    Result<std::uint64_t> changeCount() const override { return state_->count; }

private:
    std::shared_ptr<State> state_;
};

class ClipboardFacilityTest : public ::testing::Test {
protected:
    void SetUp() override { main_thread::adopt(); }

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

    // Must be declared before facility_, whose initialiser passes this pointer on.
    std::shared_ptr<FakeClipboard::State> state_ = std::make_shared<FakeClipboard::State>();
    std::unique_ptr<Facility> facility_ = makeClipboardFacility(std::make_unique<FakeClipboard>(state_));
};

TEST_F(ClipboardFacilityTest, ReadGivesTheTextOrEmptyWhenThereIsNone) {
    EXPECT_EQ(facility_->name(), "clipboard-manager");
    // A clipboard without text reads as an empty string, not as null or an error.
    EXPECT_EQ(call("read_text").value(), "");

    state_->content = std::optional<std::string>("héllo\nworld");
    EXPECT_EQ(call("read_text").value(), "héllo\nworld");

    state_->content = fail("the clipboard could not be read: the program that owns it did not answer");
    auto failed = call("read_text");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the clipboard could not be read: the program that owns it did not answer");
}

TEST_F(ClipboardFacilityTest, WriteTakesTheTextArgument) {
    EXPECT_TRUE(call("write_text", {{"text", ""}}).value().is_null());
    EXPECT_EQ(state_->written, "");
    EXPECT_TRUE(call("write_text", {{"text", "Bonjour"}}).ok());
    EXPECT_EQ(state_->written, "Bonjour");

    EXPECT_EQ(call("write_text").error(), "missing required key text");
    EXPECT_EQ(call("write_text", {{"text", 5}}).error(), "invalid type for key text");
    // Both refused writes left the earlier text in place, so the argument is checked before the
    // clipboard is touched.
    EXPECT_EQ(state_->written, "Bonjour");
}

TEST_F(ClipboardFacilityTest, ChangeCountIsANumberOrTheWatchersError) {
    state_->count = std::uint64_t{42};
    EXPECT_EQ(call("change_count").value(), 42);
    state_->count = fail("clipboard changes cannot be watched: no X11 display could be opened");
    EXPECT_EQ(call("change_count").error(), "clipboard changes cannot be watched: no X11 display could be opened");
    // No grant is involved here: the facility itself turns down an operation it does not know.
    EXPECT_EQ(call("read_image").error(), "unknown operation clipboard-manager|read_image");
}

}  // namespace
}  // namespace verbastra
