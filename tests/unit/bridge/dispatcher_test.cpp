/*
 * Sends JSON messages to a Dispatcher and checks the single answer that comes back, whether a
 * command, a facility operation or a rejection produced it. The fixture registers small commands
 * and one facility that misbehaves on request. Its call() dispatches a message, runs the main loop
 * until the answer arrives, then drains the pool and runs the loop again so that a surplus reply
 * would be counted. A run counter and the facility's call list show which messages got as far as a
 * handler. The final test asks the parsed grant directly, without a dispatcher.
 */
#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "build_config.h"
#include "support/main_loop.h"

namespace verbastra {
namespace {

class RecordingFacility : public Facility {
public:
    // Must match a facility name in the grant, since the tests reach this object as
    // plugin:clipboard-manager followed by the operation.
    std::string_view name() const override { return "clipboard-manager"; }
    // `write_text` misbehaves as its "fault" argument asks; anything else answers twice.
    void invoke(std::string_view op, const Json& args, const Caller&, Reply reply) override {
        // Recorded before any fault is acted on, so a dropped or throwing call is listed too.
        calls.push_back(std::string(op));
        if (op == "write_text") {
            const std::string fault = args.value("fault", "");
            // Leaves without using the reply, so the last copy of it is destroyed unanswered and
            // the dispatcher has to supply the error itself.
            if (fault == "drop") return;
            // An int does not derive from std::exception, so only a catch-all handler stops it.
            if (fault == "throw") throw 42;
            // The bad bytes sit in a value, in a key and inside a nested array, so a repair that
            // looked only at top-level values would fail the test.
            if (fault == "bad-utf8") return reply(Json{{"app", "caf\xC3"}, {"\xFFkey", Json::array({"\x80"})}});
            if (fault == "answer-from-thread") {
                // Answers from a thread of its own and keeps its copy of the reply until told to let go.
                answerer = std::thread([this, reply] {
                    // The thread's own copy of the reply outlives this call, which makes it
                    // possible for the last release to happen away from the main thread.
                    reply(Json(true));
                    while (!letGo) std::this_thread::yield();
                });
                // Without this return the code below would answer as well, from the calling
                // thread.
                return;
            }
        }
        reply(Json{{"op", op}, {"args", args}});
        // call() counts replies and fails if this one gets through.
        reply(fail("a second reply must be dropped"));
    }
    std::vector<std::string> calls;
    // Has to be joined before the facility is destroyed: destroying a joinable std::thread ends
    // the program.
    std::thread answerer;
    // Atomic because the test sets it while the answering thread is spinning on it.
    std::atomic<bool> letGo{false};
};

class DispatcherTest : public ::testing::Test {
protected:
    // The commands are added after the dispatcher has been built from commands_, so the tests rely
    // on it looking names up in that same registry later on. The facility goes in through the
    // dispatcher, which takes ownership.
    DispatcherTest()
        : pool_(2), dispatcher_(commands_, PermissionGrant::parse(build_config::kGrantJson).value(), pool_) {
        commands_.add(
            Command{"play_sound", {{"soundType", ArgType::String}}, [this](const Json& args) -> CommandResult {
                        // Lets a test prove that a rejected message never ran the command.
                        ++runs_;
                        return Json(args["soundType"]);
                    }});
        // The third field marks an argument as optional: a missing or null x or y is accepted,
        // while one of the wrong type is still refused.
        commands_.add(Command{"show_loading",
                              {{"x", ArgType::Number, true}, {"y", ArgType::Number, true}},
                              [](const Json&) -> CommandResult { return Json(nullptr); }});
        commands_.add(Command{"simulate_copy", {}, [](const Json&) -> CommandResult { return fail("boom"); }});
        // The first two bytes of a three-byte UTF-8 sequence, standing for text from outside that
        // was cut short.
        commands_.add(Command{"get_target_app", {}, [](const Json&) -> CommandResult { return Json("\xE2\x82"); }});
        commands_.add(Command{"simulate_paste", {}, [](const Json&) -> CommandResult { throw 7; }});
        auto facility = std::make_unique<RecordingFacility>();
        // Taken before the move, because the unique_ptr is empty afterwards. The pointer is good
        // for as long as dispatcher_ holds the facility.
        facility_ = facility.get();
        dispatcher_.addFacility(std::move(facility));
    }

    // Dispatches and waits for the single reply.
    Result<Json> call(const std::string& message) {
        std::optional<Result<Json>> answer;
        int replies = 0;
        // The callback writes to locals of call() by reference, so no reply may arrive after
        // call() has returned. That is a second reason for the drain and the extra pump below.
        dispatcher_.dispatch(message, Caller{"settings", 1, nullptr}, [&](Result<Json> r) {
            ++replies;
            answer = std::move(r);
        });
        // Replies are delivered by the main loop, so this thread has to keep running it; simply
        // blocking here would hold up the very answer it waits for.
        EXPECT_TRUE(testing::pumpUntil([&] { return answer.has_value(); }));
        // Late extra replies: every task has posted its replies, and the main loop has run them.
        EXPECT_TRUE(pool_.drain(testing::kMainLoopDeadline));
        // Must follow the drain: pumping first could miss a reply posted by a task that was still
        // running.
        EXPECT_TRUE(testing::pumpPast());
        EXPECT_EQ(replies, 1);
        // Turns a missing answer into an ordinary failed result, so the calling test reports it
        // instead of reading an empty optional.
        return answer.value_or(Result<Json>(fail("no reply")));
    }

    // Members are built in this order and destroyed in reverse. The dispatcher is built from
    // commands_ and pool_, so both must come before it, and both are still there while it is being
    // destroyed.
    CommandRegistry commands_;
    TaskPool pool_;
    Dispatcher dispatcher_;
    RecordingFacility* facility_ = nullptr;
    std::atomic<int> runs_{0};
};

TEST_F(DispatcherTest, RunsCommandsByExactNameAndRejectsEverythingElse) {
    auto played = call(R"({"cmd":"play_sound","args":{"soundType":"start"}})");
    ASSERT_TRUE(played.ok());
    EXPECT_EQ(played.value(), "start");

    // One name is not registered here, one differs in case, one has a trailing space and one is
    // empty. The empty one gives "command  not found", with two spaces.
    for (const char* name : {"open_url", "Simulate_copy", "play_sound ", ""}) {
        auto rejected = call(Json{{"cmd", name}, {"args", Json::object()}}.dump());
        ASSERT_FALSE(rejected.ok()) << name;
        EXPECT_EQ(rejected.error(), std::string("command ") + name + " not found");
    }
}

TEST_F(DispatcherTest, RejectsBadArgumentsBeforeTheCommandRuns) {
    struct Case {
        const char* args;
        const char* error;
    };
    // A required argument that is null gets the same message as one that is missing.
    const Case cases[] = {
        {"{}", "invalid args `soundType` for command `play_sound`: command play_sound missing required key soundType"},
        {R"({"soundType":null})",
         "invalid args `soundType` for command `play_sound`: command play_sound missing required key soundType"},
        {R"({"soundType":5})",
         "invalid args `soundType` for command `play_sound`: invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : cases) {
        auto result = call(std::string(R"({"cmd":"play_sound","args":)") + c.args + "}");
        ASSERT_FALSE(result.ok()) << c.args;
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(runs_, 0);

    auto wrongType = call(R"({"cmd":"show_loading","args":{"x":"10"}})");
    ASSERT_FALSE(wrongType.ok());
    EXPECT_EQ(wrongType.error(),
              "invalid args `x` for command `show_loading`: invalid type: string \"10\", expected a number");
    // With no "args" key at all the message still runs, as both arguments are optional.
    EXPECT_TRUE(call(R"({"cmd":"show_loading"})").ok());
    EXPECT_TRUE(call(R"({"cmd":"show_loading","args":{"x":null,"y":null}})").ok());
}

TEST_F(DispatcherTest, PassesCommandFailuresThrough) {
    auto result = call(R"({"cmd":"simulate_copy","args":{}})");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "boom");
}

TEST_F(DispatcherTest, FacilityOperationsGoThroughTheGrant) {
    auto allowed = call(R"({"cmd":"plugin:clipboard-manager|read_text","args":{}})");
    ASSERT_TRUE(allowed.ok());
    EXPECT_EQ(allowed.value()["op"], "read_text");

    auto refused = call(R"({"cmd":"plugin:clipboard-manager|read_image","args":{}})");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("plugin:clipboard-manager|read_image"), std::string::npos);

    // No shell facility is installed in this fixture, yet the error is "not allowed", so the
    // refusal comes from the grant and not from a failed lookup.
    auto shell = call(R"({"cmd":"plugin:shell|execute","args":{}})");
    ASSERT_FALSE(shell.ok());
    EXPECT_NE(shell.error().find("plugin:shell|execute not allowed"), std::string::npos);

    auto notGranted = call(R"({"cmd":"plugin:fs|read_file","args":{}})");
    ASSERT_FALSE(notGranted.ok());
    EXPECT_EQ(notGranted.error(), "plugin:fs|read_file not allowed: the permission grant does not list fs|read_file");

    // The facility would have answered read_image too; its absence here shows the refusal came
    // before invoke().
    EXPECT_EQ(facility_->calls, std::vector<std::string>{"read_text"});
}

TEST_F(DispatcherTest, OutsideTextThatIsNotUtf8ReachesThePageAsReplacementCharacters) {
    auto command = call(R"({"cmd":"get_target_app","args":{}})");
    ASSERT_TRUE(command.ok());
    // One replacement character for each of the two bytes of the cut sequence; the outer quotes
    // come from dump().
    EXPECT_EQ(command.value().dump(), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");

    auto facility = call(R"({"cmd":"plugin:clipboard-manager|write_text","args":{"fault":"bad-utf8"}})");
    ASSERT_TRUE(facility.ok());
    EXPECT_EQ(facility.value().dump(), "{\"app\":\"caf\xEF\xBF\xBD\",\"\xEF\xBF\xBDkey\":[\"\xEF\xBF\xBD\"]}");
}

TEST_F(DispatcherTest, EveryInvocationIsAnsweredEvenWhenItsHandlerMisbehaves) {
    struct Case {
        const char* message;
        const char* error;
    };
    const Case cases[] = {
        {R"({"cmd":"plugin:clipboard-manager|write_text","args":{"fault":"drop"}})",
         "plugin:clipboard-manager|write_text was dropped without an answer"},
        {R"({"cmd":"plugin:clipboard-manager|write_text","args":{"fault":"throw"}})",
         "plugin:clipboard-manager|write_text failed"},
        {R"({"cmd":"simulate_paste","args":{}})", "command failed"},
    };
    for (const Case& c : cases) {
        auto result = call(c.message);
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_EQ(result.error(), c.error);
    }
}

// The page's reply handle belongs to the web view, which must only be touched on the main thread;
// released on the thread that answered, it corrupted the web view's heap in long runs.
TEST_F(DispatcherTest, ThePagesReplyIsReleasedOnTheMainThreadWhicheverThreadAnswered) {
    // Shared by every copy of the reply closure, so the destructor runs when the last copy goes
    // and notes the thread that dropped it.
    struct ReleaseWitness {
        explicit ReleaseWitness(std::thread::id* where) : releasedOn(where) {}
        ~ReleaseWitness() { *releasedOn = std::this_thread::get_id(); }
        std::thread::id* releasedOn;
    };
    std::thread::id releasedOn;
    bool answered = false;
    // Does not use call(), because the reply closure itself has to own the witness. The test keeps
    // no reference of its own, which would delay the release.
    dispatcher_.dispatch(
        R"({"cmd":"plugin:clipboard-manager|write_text","args":{"fault":"answer-from-thread"}})",
        Caller{"settings", 1, nullptr},
        [witness = std::make_shared<ReleaseWitness>(&releasedOn), &answered](Result<Json>) { answered = true; });
    ASSERT_TRUE(testing::pumpUntil([&] { return answered; }));
    // Set only once the answer has been delivered, so the other thread still holds its copy of the
    // reply while the main loop runs the callback.
    facility_->letGo = true;
    facility_->answerer.join();
    // The test body runs on the main thread. Had the witness not been released yet, releasedOn
    // would still be the default id, which matches no running thread, and the check would fail as
    // well.
    EXPECT_EQ(releasedOn, std::this_thread::get_id());
}

TEST_F(DispatcherTest, MalformedMessagesGetAnError) {
    // In turn: not JSON, not an object, no command name, and a name that is not a string.
    for (const char* message : {"not json", "[]", R"({"args":{}})", R"({"cmd":5})"}) {
        EXPECT_FALSE(call(message).ok()) << message;
    }
}

// {"cmd": ..., "args": {"value": [[...]]}} with the arrays `arrays` deep: the message is `arrays` + 2 deep.
std::string messageWithNestedArgs(std::size_t arrays) {
    return R"({"cmd":"plugin:clipboard-manager|read_text","args":{"value":)" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}}";
}

TEST_F(DispatcherTest, MessagesNestedTooDeepAreRejectedBeforeAnythingCopiesThem) {
    struct Case {
        std::size_t arrays;
        bool accepted;
    };
    // The limit is 64 levels: 62 arrays make 64 and pass, 63 make 65 and fail. The last case is
    // for code that recurses once per level and would run out of stack.
    const Case cases[] = {{62, true}, {63, false}, {100000, false}};
    for (const Case& c : cases) {
        auto result = call(messageWithNestedArgs(c.arrays));
        EXPECT_EQ(result.ok() ? "accepted" : result.error(),
                  c.accepted ? "accepted" : "invalid invocation: nested deeper than 64 levels")
            << c.arrays;
    }
    // A single entry, from the case with 62 arrays; the deeper messages never reached the
    // facility.
    EXPECT_EQ(facility_->calls, std::vector<std::string>{"read_text"});
}

TEST_F(DispatcherTest, MessageWithANulIsRejectedNotCut) {
    const std::string valid = R"({"cmd":"play_sound","args":{"soundType":"start"}})";
    // Read as a C string, the first message would look valid and the second empty. The NUL is
    // built with std::string(1, '\0') because a "\0" literal would convert to an empty string.
    for (const std::string& message : {valid + std::string(1, '\0') + "trailing", std::string(1, '\0') + valid}) {
        auto result = call(message);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "invalid invocation: the message holds a NUL character");
    }
    EXPECT_EQ(runs_, 0);
}

TEST(PermissionGrantTest, AllowsExactlyTheListedOperations) {
    auto grant = PermissionGrant::parse(build_config::kGrantJson);
    ASSERT_TRUE(grant.ok());
    struct Case {
        const char* facility;
        const char* op;
        bool allowed;
    };
    // Pairs such as shell|open and shell|execute show that permission is given per operation, not
    // per facility, and "Store" shows that case counts.
    const Case cases[] = {
        {"global-shortcut", "register", true},
        {"global-shortcut", "unregister_all", true},
        {"clipboard-manager", "read_text", true},
        {"clipboard-manager", "write_text", true},
        {"clipboard-manager", "read_image", false},
        {"store", "save", true},
        {"store", "load", true},
        {"shell", "open", true},
        {"shell", "execute", false},
        {"shell", "spawn", false},
        {"event", "emit", true},
        {"event", "listen", true},
        {"window", "show", false},
        {"menu", "new", false},
        {"tray", "set_icon", false},
        {"webview", "internal_toggle_devtools", false},
        {"window", "set_size", false},
        {"autostart", "enable", true},
        {"notification", "notify", true},
        {"fs", "read_file", false},
        {"Store", "save", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grant.value().allows(c.facility, c.op), c.allowed) << c.facility << "|" << c.op;
}

}  // namespace
}  // namespace verbastra
