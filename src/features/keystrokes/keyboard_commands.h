#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/command_registry.h"
#include "common/result.h"
#include "features/keystrokes/key_simulator.h"
#include "platform/key_injector.h"

namespace verbastra {

// How often, and for how long at most, a command waits for the user to let go of the keys of
// the shortcut that started it. Keys still down after that fail the command untyped: a key the
// user lets go of in the middle of the chord (Control, say) would turn Control+C into a plain
// "c" typed over the selection.
inline constexpr std::chrono::milliseconds kKeysUpPollInterval{5};
inline constexpr std::chrono::milliseconds kKeysUpTimeout{3000};
inline constexpr const char* kKeysStillHeld = "keys are still held down: let go of them and press the shortcut again";

// What the keystroke commands need from the outside world; tests put fakes here.
struct KeystrokeEnvironment {
    std::function<Result<std::unique_ptr<KeyInjector>>()> openInjector;
    Sleeper sleep;
};

// The desktop's injector and real sleeps.
KeystrokeEnvironment systemKeystrokeEnvironment();

// Control+C. It returns once the keys are sent: the caller waits for the application to take
// the clipboard (the clipboard facility's await_change), however long that application needs.
Status simulateCopy(const KeystrokeEnvironment& env);
// Control+Insert, the same way: the copy for a window that cannot be named. Text fields
// of GTK, Qt, browsers and office suites copy on it, and a terminal that does not only receives an
// escape sequence, where Control+C would interrupt its program.
Status simulateTerminalSafeCopy(const KeystrokeEnvironment& env);
// Control+V, no delay.
Status simulatePaste(const KeystrokeEnvironment& env);
// Shift+Insert: a terminal pastes the primary selection (which the caller has taken with the
// text) at its cursor. Control+C would interrupt the terminal's program, and Control+Shift+C/V
// are not copy and paste in every terminal (xterm turns the first into an interrupt and passes
// the second on as a byte), while Shift+Insert pastes the primary selection in xterm, urxvt, st,
// VTE terminals, Konsole, kitty, alacritty and foot alike.
Status simulateTerminalReplace(const KeystrokeEnvironment& env);

// "simulate_copy", "simulate_terminal_safe_copy", "simulate_paste" and "simulate_terminal_replace";
// each resolves to null.
std::vector<Command> keyboardCommands();
std::vector<Command> keyboardCommands(const KeystrokeEnvironment& env);

}  // namespace verbastra
