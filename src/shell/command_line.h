#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "features/shortcuts/shortcut_action.h"

namespace verbastra {

// What the program was asked to do by its arguments. Read before the toolkit starts, so that
// --help, --version and mistakes need no display.
struct CommandLine {
    enum class Kind {
        Start,    // start, or hand over to the running program
        Help,     // print the usage, end with 0
        Version,  // print the version, end with 0
        Invalid,  // print `error` and the usage, end with 2
    };
    Kind kind = Kind::Start;
    bool minimized = false;             // --minimized: the settings window starts hidden
    std::optional<ShortcutAction> run;  // --run ACTION: start that run as its shortcut would
    std::string error;                  // for Invalid: one line, without the program's name
};

// `args` without the program's own name.
CommandLine parseCommandLine(std::span<const std::string_view> args);

// The usage text, ending in a newline.
std::string usageText();

// The status the process ends with when the command line itself decides the outcome.
inline constexpr int kExitUsage = 2;

}  // namespace verbastra
