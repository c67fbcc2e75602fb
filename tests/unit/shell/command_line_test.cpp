/*
 * Checks how the program's arguments turn into a `CommandLine`: a start with its options, a
 * request for help or the version, or an invalid line with its error text. One test runs a table
 * of argument lists through the parser, the other holds the usage text against the options and the
 * action names.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace verbastra {
namespace {

using Kind = CommandLine::Kind;

// The defaults describe a plain start, so a row names only what differs. The fields are filled by
// position: a row that sets `error` has to spell out `run` and `minimized` first.
struct Case {
    std::vector<std::string_view> args;
    Kind kind;
    std::optional<ShortcutAction> run = std::nullopt;
    bool minimized = false;
    std::string error = "";
};

TEST(CommandLineTest, ArgumentsDecideWhatTheStartDoes) {
    const Case cases[] = {
        {{}, Kind::Start},
        {{"--minimized"}, Kind::Start, std::nullopt, true},
        {{"--help"}, Kind::Help},
        {{"-h"}, Kind::Help},
        {{"--version"}, Kind::Version},
        // Read from the left: what comes first decides.
        {{"--minimized", "--help", "--bogus"}, Kind::Help},
        {{"--bogus", "--help"}, Kind::Invalid, std::nullopt, false, "unknown option --bogus"},
        {{"--run", "translate"}, Kind::Start, ShortcutAction::Translate},
        {{"--run", "popup"}, Kind::Start, ShortcutAction::Popup},
        {{"--run=enhance"}, Kind::Start, ShortcutAction::Enhance},
        {{"--minimized", "--run", "popup"}, Kind::Start, ShortcutAction::Popup, true},
        {{"--run", "Translate"},
         Kind::Invalid,
         std::nullopt,
         false,
         "unknown action \"Translate\" (use translate, popup or enhance)"},
        {{"--run="}, Kind::Invalid, std::nullopt, false, "unknown action \"\" (use translate, popup or enhance)"},
        {{"--run"}, Kind::Invalid, std::nullopt, false, "--run needs an action: translate, popup or enhance"},
        {{"--bogus"}, Kind::Invalid, std::nullopt, false, "unknown option --bogus"},
        {{"--minimized", "-x"}, Kind::Invalid, std::nullopt, false, "unknown option -x"},
        {{"translate"}, Kind::Invalid, std::nullopt, false, "unexpected argument \"translate\""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (std::string_view arg : c.args) joined += std::string(arg) + " ";
        SCOPED_TRACE(joined);
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.error, c.error);
        // Both fields count for a start only. In "--minimized --help --bogus" the parser has
        // passed `--minimized` before help decides, and the table makes no claim about what the
        // field then holds.
        if (c.kind == Kind::Start) {
            EXPECT_EQ(line.run, c.run);
            EXPECT_EQ(line.minimized, c.minimized);
        }
    }
}

TEST(CommandLineTest, UsageListsEveryOptionAndAction) {
    const std::string usage = usageText();
    for (const char* word : {"--minimized", "--run ACTION", "--version", "--help"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    for (std::string_view action : kShortcutActionNames) {
        // The " (" ties the match to the place where the usage text explains the action, so "popup
        // (" is found but a passing mention of popup is not enough.
        EXPECT_NE(usage.find(std::string(action) + " ("), std::string::npos) << action;
    }
}

}  // namespace
}  // namespace verbastra
