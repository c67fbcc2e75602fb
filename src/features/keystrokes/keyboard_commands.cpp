#include "features/keystrokes/keyboard_commands.h"

#include <thread>
#include <utility>

namespace verbastra {

namespace {

// Opens one session for a command and waits for the user's keys to come up before the first
// keystroke. The session is dropped (releasing whatever it holds) when the command returns.
Result<std::unique_ptr<KeySimulator>> openSession(const KeystrokeEnvironment& env) {
    auto injector = env.openInjector();
    if (!injector.ok()) return Error{injector.error()};
    auto session = std::make_unique<KeySimulator>(std::move(injector.value()));
    if (!session->waitForKeysUp(env.sleep, kKeysUpPollInterval, kKeysUpTimeout)) return Error{kKeysStillHeld};
    return session;
}

// Control down, a click of the key, Control up; the first failing step ends the chord.
Status controlChord(KeySimulator& session, const Key& key) {
    if (auto s = session.press(Key::control()); !s.ok()) return s;
    if (auto s = session.click(key); !s.ok()) return s;
    return session.release(Key::control());
}

// One command that is a single Control chord: copy with C or Insert, paste with V.
Status controlChordCommand(const KeystrokeEnvironment& env, const Key& key) {
    auto session = openSession(env);
    if (!session.ok()) return Error{session.error()};
    return controlChord(*session.value(), key);
}

Command nullCommand(const char* name, Status (*run)(const KeystrokeEnvironment&), KeystrokeEnvironment env) {
    return Command{name, {}, [run, env = std::move(env)](const Json&) -> CommandResult {
                       Status result = run(env);
                       if (!result.ok()) return Error{result.error()};
                       return Json(nullptr);
                   }};
}

}  // namespace

KeystrokeEnvironment systemKeystrokeEnvironment() {
    return KeystrokeEnvironment{
        [] { return openKeyInjector(); },
        [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); },
    };
}

Status simulateCopy(const KeystrokeEnvironment& env) { return controlChordCommand(env, Key::ofCharacter(U'c')); }

Status simulateTerminalSafeCopy(const KeystrokeEnvironment& env) { return controlChordCommand(env, Key::insert()); }

Status simulatePaste(const KeystrokeEnvironment& env) { return controlChordCommand(env, Key::ofCharacter(U'v')); }

Status simulateTerminalReplace(const KeystrokeEnvironment& env) {
    auto session = openSession(env);
    if (!session.ok()) return Error{session.error()};
    KeySimulator& keys = *session.value();
    if (auto s = keys.press(Key::shift()); !s.ok()) return s;
    if (auto s = keys.click(Key::insert()); !s.ok()) return s;
    return keys.release(Key::shift());
}

std::vector<Command> keyboardCommands() { return keyboardCommands(systemKeystrokeEnvironment()); }

std::vector<Command> keyboardCommands(const KeystrokeEnvironment& env) {
    return {
        nullCommand("simulate_copy", &simulateCopy, env),
        nullCommand("simulate_terminal_safe_copy", &simulateTerminalSafeCopy, env),
        nullCommand("simulate_paste", &simulatePaste, env),
        nullCommand("simulate_terminal_replace", &simulateTerminalReplace, env),
    };
}

}  // namespace verbastra
