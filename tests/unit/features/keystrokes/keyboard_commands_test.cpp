#include "features/keystrokes/keyboard_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_key_injector.h"

namespace verbastra {
namespace {

using ::testing::ElementsAreArray;
using testing::FakeKeyboard;
using testing::FakeKeyInjector;
using ::testing::HasSubstr;

struct Harness {
    std::shared_ptr<FakeKeyboard> kb = std::make_shared<FakeKeyboard>();
    bool openFails = false;

    KeystrokeEnvironment env() {
        auto keyboard = kb;
        bool* fails = &openFails;
        return KeystrokeEnvironment{
            [keyboard, fails]() -> Result<std::unique_ptr<KeyInjector>> {
                if (*fails) return key_error::injectionFailed("cannot open the X display \":99\"");
                return std::unique_ptr<KeyInjector>(std::make_unique<FakeKeyInjector>(keyboard));
            },
            [keyboard](std::chrono::milliseconds delay) {
                keyboard->log.push_back("sleep " + std::to_string(delay.count()));
            },
        };
    }

    // The log without the polling sleeps of the wait for keys up.
    std::vector<std::string> keystrokes() const {
        std::vector<std::string> out;
        for (const auto& line : kb->log) {
            if (line != "sleep " + std::to_string(kKeysUpPollInterval.count())) out.push_back(line);
        }
        return out;
    }
};

struct SequenceCase {
    const char* command;
    std::vector<std::string> expected;
    bool forTerminals;  // sent while a terminal is in front
};

const std::vector<SequenceCase> kSequences = {
    // No pause after a copy: the caller waits for the application to take the clipboard.
    {"simulate_copy", {"press Control", "click c", "release Control"}, false},
    // Sent where the window in front cannot be named: it may be a terminal, so no "c" goes with Control.
    {"simulate_terminal_safe_copy", {"press Control", "click Insert", "release Control"}, false},
    {"simulate_paste", {"press Control", "click v", "release Control"}, false},
    {"simulate_terminal_replace", {"press Shift", "click Insert", "release Shift"}, true},
};

// A terminal turns Control+C (with or without Shift) into an interrupt of its program, and
// xterm passes Control+Shift+V on as a byte: no Control may reach one.
void expectNothingATerminalTurnsIntoASignal(const std::vector<std::string>& log) {
    for (const auto& line : log) {
        EXPECT_THAT(line, ::testing::Not(HasSubstr("Control")));
        EXPECT_THAT(line, ::testing::Not(::testing::EndsWith(" c")));
    }
}

const Command& find(const std::vector<Command>& commands, const std::string& name) {
    for (const auto& c : commands) {
        if (c.name == name) return c;
    }
    throw std::runtime_error("no command " + name);
}

TEST(KeyboardCommands, EachCommandTypesItsExactSequenceAndResolvesToNull) {
    for (const auto& [name, expected, forTerminals] : kSequences) {
        SCOPED_TRACE(name);
        Harness h;
        auto commands = keyboardCommands(h.env());
        auto result = find(commands, name).run(Json::object());
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(result.value().is_null());
        EXPECT_THAT(h.kb->log, ElementsAreArray(expected));
        EXPECT_TRUE(h.kb->down.empty());
        EXPECT_TRUE(h.kb->dropped);
        if (forTerminals) expectNothingATerminalTurnsIntoASignal(h.kb->log);
    }
}

TEST(KeyboardCommands, AFailureAtAnyStepStopsTheSequenceAndLeavesNothingHeld) {
    for (const auto& [name, expected, forTerminals] : kSequences) {
        int keySteps = 0;
        for (const auto& line : expected) keySteps += line.rfind("sleep", 0) != 0;
        for (int failAt = 1; failAt <= keySteps; ++failAt) {
            SCOPED_TRACE(std::string(name) + " failing at step " + std::to_string(failAt));
            Harness h;
            h.kb->failAtStep = failAt;
            auto result = find(keyboardCommands(h.env()), name).run(Json::object());
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), "simulating input failed: (not all input events were sent)");
            EXPECT_TRUE(h.kb->down.empty()) << "a key was left down";
            // Nothing after the failing step is typed, apart from the releases of the drop.
            auto failed = std::find_if(h.kb->log.begin(), h.kb->log.end(),
                                       [](const std::string& l) { return l.ends_with("FAILED"); });
            ASSERT_NE(failed, h.kb->log.end());
            for (auto it = failed + 1; it != h.kb->log.end(); ++it) EXPECT_THAT(*it, HasSubstr("release"));
            if (forTerminals) expectNothingATerminalTurnsIntoASignal(h.kb->log);
        }
    }
}

TEST(KeyboardCommands, ALayoutWithoutTheLetterFailsAfterControlAndReleasesIt) {
    Harness h;
    h.kb->layoutHasLetters = false;
    Status result = simulateCopy(h.env());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "you tried to simulate invalid input: (key state could not be converted to u32)");
    EXPECT_THAT(h.kb->log, ElementsAreArray({"press Control", "click c FAILED", "release Control"}));
    EXPECT_TRUE(h.kb->down.empty());
}

TEST(KeyboardCommands, NoInjectorMeansNoKeystrokeAndTheReasonIsPassedOn) {
    Harness h;
    h.openFails = true;
    Status result = simulatePaste(h.env());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "simulating input failed: (cannot open the X display \":99\")");
    EXPECT_TRUE(h.kb->log.empty());
}

TEST(KeyboardCommands, WaitsForTheUsersKeysToComeUpBeforeTheFirstKeystroke) {
    Harness h;
    h.kb->busyPolls = 3;  // the user lets go of Control+Alt+T after three polls
    ASSERT_TRUE(simulatePaste(h.env()).ok());
    EXPECT_THAT(h.kb->log,
                ElementsAreArray({"sleep 5", "sleep 5", "sleep 5", "press Control", "click v", "release Control"}));
    EXPECT_EQ(h.kb->polls, 4);
}

TEST(KeyboardCommands, KeysStillDownAtTheDeadlineFailTheCommandWithoutAKeystroke) {
    // Typed anyway, a chord races the user's hands: Control let go between our press and the
    // click makes Control+C a plain "c" over the selection.
    for (const auto& c : kSequences) {
        SCOPED_TRACE(c.command);
        Harness h;
        h.kb->busyPolls = 100000;  // a key held on and on
        auto result = find(keyboardCommands(h.env()), c.command).run(Json::object());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), kKeysStillHeld);
        const auto pollSleeps = std::count(h.kb->log.begin(), h.kb->log.end(), "sleep 5");
        EXPECT_EQ(pollSleeps, kKeysUpTimeout / kKeysUpPollInterval);
        EXPECT_TRUE(h.keystrokes().empty());
    }
}

TEST(KeySimulator, AnUnreadableKeyboardStateDoesNotDelayTheKeystrokes) {
    Harness h;
    h.kb->queryFails = true;
    ASSERT_TRUE(simulatePaste(h.env()).ok());
    EXPECT_EQ(h.kb->polls, 1);
    EXPECT_THAT(h.kb->log, ElementsAreArray({"press Control", "click v", "release Control"}));
}

TEST(KeySimulator, TracksHeldKeysAndReleasesThemWhenDropped) {
    auto kb = std::make_shared<FakeKeyboard>();
    {
        KeySimulator session(std::make_unique<FakeKeyInjector>(kb));
        ASSERT_TRUE(session.press(Key::control()).ok());
        ASSERT_TRUE(session.press(Key::control()).ok());
        ASSERT_TRUE(session.click(Key::ofCharacter(U'x')).ok());
        EXPECT_EQ(session.held().size(), 2u);  // a click adds nothing
        ASSERT_TRUE(session.release(Key::control()).ok());
        EXPECT_TRUE(session.held().empty());  // a release removes every entry of the key
        ASSERT_TRUE(session.press(Key::ofCharacter(U'é')).ok());
        ASSERT_TRUE(session.press(Key::control()).ok());
    }
    EXPECT_THAT(kb->log, ElementsAreArray({"press Control", "press Control", "click x", "release Control", "press é",
                                           "press Control", "release Control", "release é"}));
    EXPECT_TRUE(kb->down.empty());
}

TEST(KeySimulator, AReleaseThatFailedIsRetriedWhenDropped) {
    auto kb = std::make_shared<FakeKeyboard>();
    kb->failAtStep = 2;
    {
        KeySimulator session(std::make_unique<FakeKeyInjector>(kb));
        ASSERT_TRUE(session.press(Key::control()).ok());
        ASSERT_FALSE(session.release(Key::control()).ok());
        EXPECT_EQ(session.held().size(), 1u);
    }
    EXPECT_THAT(kb->log, ElementsAreArray({"press Control", "release Control FAILED", "release Control"}));
    EXPECT_TRUE(kb->down.empty());
}

}  // namespace
}  // namespace verbastra
