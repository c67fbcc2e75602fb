#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace verbastra {

enum class ArgType { String, Number };

struct ArgSpec {
    std::string name;
    ArgType type;
    bool optional = false;  // optional arguments may be absent or null
};

using CommandResult = Result<Json>;

// One application command. `run` is called on a worker thread of the task pool with the
// arguments already checked against `args`; it must not throw.
struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    std::function<CommandResult(const Json& args)> run;
};

// The application commands that pages may invoke by exact, case-sensitive name.
class CommandRegistry {
public:
    CommandRegistry() = default;
    // Every command of every group, added in one step.
    explicit CommandRegistry(std::initializer_list<std::vector<Command>> groups);

    void add(Command command);
    const Command* find(const std::string& name) const;

    // Checks the arguments a page sent against the command's declaration; the error text is the
    // rejection the page gets ("invalid args `x` for command `y`: ...").
    static Status checkArgs(const Command& command, const Json& args);

private:
    std::map<std::string, Command> commands_;
};

}  // namespace verbastra
