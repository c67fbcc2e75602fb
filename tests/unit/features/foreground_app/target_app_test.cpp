/*
 * Covers how the program tells its own windows from others, which application its commands then
 * report, and the single start of the watcher. A scripted source plays the window lookup, so no
 * display is needed. The commands ask that source who is in front: a foreign application is
 * returned and remembered, while for a window of this program the remembered one is given instead.
 * A harness ties the source, the remembered application and the commands together, fresh for each
 * case.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "features/foreground_app/foreground_app_watcher.h"
#include "features/foreground_app/own_app.h"
#include "features/foreground_app/target_app_commands.h"

namespace verbastra {
namespace {

TEST(OwnApp, RecognisesThisProgramByAnyMarkerInAnyCase) {
    struct Case {
        const char* name;
        bool own;
    };
    // The match is a search inside the lower-cased name, so text around a marker does no harm. It
    // is exact otherwise: "VERB ASTRA" with a space counts, "verb-astra" with a hyphen does not.
    const Case cases[] = {
        {"verbastra", true},
        {"Verbastra", true},
        {"VERBASTRA", true},
        {"VERB ASTRA", true},
        {"my-verb astra-helper", true},
        {"lexoria-bin", true},
        {"LEXORIA", true},
        {"VERBASTRAÉ", true},  // the marker is found in the lower-cased whole
        {"ÉDITEUR", false},    // non-ASCII lower-casing, no marker
        {"ÀÉVERBASTRAÜ", true},
        {"VERBАSTRA", false},  // a Cyrillic А is no Latin a
        {"verb-astra", false},
        {"verbstra", false},
        {"xterm", false},
        {"gnome-terminal-server", false},
        {"", false},
        {"\xff\xfeverbastra", true},  // invalid UTF-8 before the marker
    };
    for (const auto& [name, own] : cases) EXPECT_EQ(isOwnApp(name), own) << name;
}

// A foreground source that answers from a script.
class ScriptedSource final : public ForegroundAppSource {
public:
    // Each query uses up one answer from the front, so a test has to queue one beforehand; front()
    // on an empty deque is undefined.
    std::deque<Result<std::string>> answers;
    // Not used up by a call: it is given again until a test replaces it.
    Result<std::vector<std::string>> windowClassAnswer = std::vector<std::string>{};
    Result<std::string> query() override {
        Result<std::string> next = answers.front();
        answers.pop_front();
        return next;
    }
    Result<std::vector<std::string>> windowClass() override { return windowClassAnswer; }
};

struct TargetHarness {
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    PreviousApp previous;
    // Has to come after `source` and `previous`, which its initializer uses. The commands and the
    // tests work on the same remembered application, so a test can set it beforehand and read it
    // afterwards.
    std::vector<Command> commands = targetAppCommands(source, previous);

    // Queues exactly one answer for the one query that the command makes.
    CommandResult run(const std::string& name, Result<std::string> front) {
        source->answers.push_back(std::move(front));
        for (const auto& c : commands) {
            if (c.name == name) return c.run(Json::object());
        }
        return fail("no command " + name);
    }
};

// Both commands follow the same rules and differ in the text of the error when nothing is
// remembered.
const char* const kBoth[] = {"get_target_app", "save_active_app"};

TEST(TargetApp, AForeignAppIsReturnedAndRemembered) {
    for (const char* name : kBoth) {
        SCOPED_TRACE(name);
        TargetHarness h;
        auto result = h.run(name, std::string("gedit"));
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value(), Json("gedit"));
        EXPECT_EQ(h.previous.get(), "gedit");
        // "Unknown" (the owner ended between the lookups) and the empty name are foreign too.
        EXPECT_EQ(h.run(name, std::string("Unknown")).value(), Json("Unknown"));
        EXPECT_EQ(h.run(name, std::string("")).value(), Json(""));
        // The empty name replaced "gedit" and counts as a remembered value, unlike nullopt, which
        // means that nothing was remembered.
        EXPECT_EQ(h.previous.get(), "");
    }
}

TEST(TargetApp, OwnWindowInFrontAnswersWithTheRememberedAppAndKeepsIt) {
    for (const char* name : kBoth) {
        SCOPED_TRACE(name);
        TargetHarness h;
        h.previous.set("xterm");
        auto result = h.run(name, std::string("verbastra"));
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value(), Json("xterm"));
        // The program's own name must not be stored, or the next call would offer this program as
        // the target.
        EXPECT_EQ(h.previous.get(), "xterm");
    }
}

TEST(TargetApp, OwnWindowWithNothingRememberedFailsWithEachCommandsText) {
    TargetHarness h;
    auto get = h.run("get_target_app", std::string("Verbastra"));
    ASSERT_FALSE(get.ok());
    EXPECT_EQ(get.error(), "No target app");
    auto save = h.run("save_active_app", std::string("lexoria"));
    ASSERT_FALSE(save.ok());
    EXPECT_EQ(save.error(), "No previous app saved");
    // Neither failed call may leave the program's own name behind. The first one also must not,
    // since the second would then answer with it instead of failing.
    EXPECT_FALSE(h.previous.get().has_value());
}

TEST(TargetApp, TheWindowClassIsListedExceptForAWindowOfThisProgram) {
    TargetHarness h;
    // Separate from the harness's run(), which scripts the application's name; this command reads
    // the window class instead.
    auto run = [&](Result<std::vector<std::string>> names) {
        h.source->windowClassAnswer = std::move(names);
        for (const auto& c : h.commands) {
            if (c.name == "get_target_window_class") return c.run(Json::object());
        }
        return CommandResult(fail("no command"));
    };
    EXPECT_EQ(run(std::vector<std::string>{"org.codeberg.dnkl.foot", "foot"}).value(),
              Json::array({"org.codeberg.dnkl.foot", "foot"}));
    // A window without a class is a success with an empty list, not an error.
    EXPECT_EQ(run(std::vector<std::string>{}).value(), Json::array());
    // Its own class says nothing of the application the user works in.
    EXPECT_EQ(run(std::vector<std::string>{"verbastra", "Verbastra"}).value(), Json::array());
    auto failed = run(fail("Failed to get frontmost app"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Failed to get frontmost app");
}

TEST(TargetApp, LookupErrorsArePassedOnAndLeaveTheRememberedAppAlone) {
    const std::string errors[] = {"Failed to get active app: cannot open the X display \":99\"",
                                  "Failed to get frontmost app"};
    for (const char* name : kBoth) {
        for (const auto& text : errors) {
            SCOPED_TRACE(std::string(name) + ": " + text);
            TargetHarness h;
            // With an application remembered there would be something to fall back on, so this
            // shows that a failed lookup is reported and not covered up by the old name.
            h.previous.set("gedit");
            auto result = h.run(name, fail(text));
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), text);
            EXPECT_EQ(h.previous.get(), "gedit");
        }
    }
}

TEST(ForegroundAppWatcher, StartsOnlyOnceEvenWhenAskedFromManyThreads) {
    StartOnce flag;
    std::atomic<int> spawned{0};
    std::atomic<int> accepted{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            // Only the caller that really started the watcher is told so, which is why `accepted`
            // has to match `spawned`.
            if (startWatcherOnce(flag, [&] { ++spawned; })) ++accepted;
        });
    }
    // The counters are read only after every thread has finished, so no late start can slip past
    // the checks.
    for (auto& t : callers) t.join();
    EXPECT_EQ(spawned.load(), 1);
    EXPECT_EQ(accepted.load(), 1);
    // The flag stays used after the race: a later call is refused and its function is not run.
    EXPECT_FALSE(startWatcherOnce(flag, [&] { ++spawned; }));
    EXPECT_EQ(spawned.load(), 1);
}

}  // namespace
}  // namespace verbastra
