/*
 * Turns the arguments into a CommandLine in one pass from left to right. Help, version and the
 * first mistake end the pass at once, so what follows them goes unread; --minimized and --run add
 * to the result and let it continue. Mistakes go through invalid, which starts a new CommandLine
 * and so drops options read before.
 */
#include "shell/command_line.h"

namespace verbastra {
namespace {

constexpr std::string_view kRunOption = "--run";

std::string actionList() {
    std::string list;
    // Commas between names and "or" before the last: A, B and C give "A, B or C".
    for (std::size_t i = 0; i < kShortcutActionNames.size(); ++i) {
        if (i > 0) list += i + 1 == kShortcutActionNames.size() ? " or " : ", ";
        list += kShortcutActionNames[i];
    }
    return list;
}

CommandLine invalid(std::string error) {
    CommandLine line;
    line.kind = CommandLine::Kind::Invalid;
    line.error = std::move(error);
    return line;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> args) {
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.kind = CommandLine::Kind::Help;
            return line;
        }
        if (arg == "--version") {
            line.kind = CommandLine::Kind::Version;
            return line;
        }
        if (arg == "--minimized") {
            line.minimized = true;
            continue;
        }
        std::optional<std::string_view> action;
        if (arg == kRunOption) {
            if (i + 1 == args.size()) return invalid("--run needs an action: " + actionList());
            // Steps past the action too, so the loop does not read it as an argument of its own,
            // even if it begins with a dash.
            action = args[++i];
        } else if (arg.starts_with(std::string(kRunOption) + "=")) {
            // For "--run=popup" this cuts at 5 + 1 = 6 and leaves "popup"; "--run=" leaves an
            // empty action, which still goes to the parser.
            action = arg.substr(kRunOption.size() + 1);
        }
        if (action) {
            // A later --run replaces an earlier one.
            line.run = parseShortcutAction(*action);
            if (!line.run) return invalid("unknown action \"" + std::string(*action) + "\" (use " + actionList() + ")");
            continue;
        }
        if (arg.starts_with("-")) return invalid("unknown option " + std::string(arg));
        return invalid("unexpected argument \"" + std::string(arg) + "\"");
    }
    return line;
}

std::string usageText() {
    return "Usage: verbastra [--minimized] [--run ACTION]\n"
           "Translates the text selected in any application.\n"
           "\n"
           "  --minimized    start with the settings window hidden (the tray shows it)\n"
           "  --run ACTION   start a run in the running program, as its shortcut would;\n"
           "                 starts the program first when it is not running.\n"
           "                 ACTION: translate (replace the selection with its translation),\n"
           "                 popup (show the translation in the popup window),\n"
           "                 enhance (replace the selection with an improved version)\n"
           "  --version      print the version and end\n"
           "  --help         print this help and end\n"
           "\n"
           "Bind \"verbastra --run translate\" to a key in your desktop's shortcut settings.\n";
}

}  // namespace verbastra
