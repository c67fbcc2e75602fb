/*
 * Builds the commands that show and hide the settings, popup and loading windows. Each one is a
 * body wrapped by onMainThread, which carries the call to the main thread and brings the result
 * back to the caller. A show command creates its window if the label does not exist yet and
 * otherwise reuses it, while the hide commands share one helper. The window host is the only state
 * they share, and it is held by reference.
 */
#include "features/windows/window_commands.h"

#include <cmath>
#include <limits>

#include "common/main_thread.h"

namespace verbastra {

namespace {

using Step = std::function<CommandResult(WindowHost&)>;

Command onMainThread(std::string name, std::vector<ArgSpec> args, WindowHost& host,
                     std::function<CommandResult(WindowHost&, const Json&)> body) {
    return Command{std::move(name), std::move(args), [&host, body = std::move(body)](const Json& args) {
                       CommandResult result = Json(nullptr);
                       // The lambda captures result and args by reference, which works only
                       // because this call returns after the body has run.
                       main_thread::runAndWait([&] { result = body(host, args); });
                       return result;
                   }};
}

// Adapts a host call's Status to a command's answer: success becomes JSON null, a failure keeps
// its error text.
CommandResult nullOr(const Status& status) {
    if (!status) return fail(status.error());
    return Json(nullptr);
}

Command hideCommand(std::string name, std::string label, WindowHost& host) {
    return onMainThread(std::move(name), {}, host,
                        [label = std::move(label)](WindowHost& windows, const Json&) -> CommandResult {
                            if (!windows.exists(label)) return Json(nullptr);  // nothing to hide is no error
                            return nullOr(windows.hide(label));
                        });
}

std::optional<double> numberArg(const Json& args, const char* key) {
    // The order of the tests matters: operator[] on a const object must not be given a missing
    // key, so contains comes first.
    if (!args.is_object() || !args.contains(key) || !args[key].is_number()) return std::nullopt;
    return args[key].get<double>();
}

}  // namespace

// Converting a double outside int's range is undefined behaviour, so the limits are handled before
// the cast; infinities end there too. NaN compares false with both limits and therefore needs its
// own test first. For example, -3.7 gives -3 and 1e12 gives 2147483647.
int toWindowCoordinate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(value));
}

std::vector<Command> windowCommands(WindowHost& host) {
    std::vector<Command> commands;

    commands.push_back(
        onMainThread("show_settings_window", {}, host, [](WindowHost& windows, const Json&) -> CommandResult {
            const std::string label = "settings";
            // Inside these lambdas "windows" is the host parameter, yet "windows::" still finds
            // the namespace, because a name before "::" is looked up only among namespaces and
            // types. When the window has to be created, the result of create is the whole answer
            // and the steps below are skipped.
            if (!windows.exists(label)) return nullOr(windows.create(windows::settingsRecreated()));
            (void)windows.unminimize(label);  // a window that is not minimised is fine as it is
            if (Status shown = windows.show(label); !shown) return fail(shown.error());
            return nullOr(windows.focus(label));
        }));
    commands.push_back(hideCommand("hide_settings_window", "settings", host));

    commands.push_back(onMainThread("show_popup", {}, host, [](WindowHost& windows, const Json&) -> CommandResult {
        const std::string label = "popup";
        if (!windows.exists(label)) return nullOr(windows.create(windows::popup()));
        if (Status shown = windows.show(label); !shown) return fail(shown.error());
        return nullOr(windows.focus(label));
    }));
    commands.push_back(hideCommand("hide_popup", "popup", host));

    commands.push_back(onMainThread("show_loading", {{"x", ArgType::Number, true}, {"y", ArgType::Number, true}}, host,
                                    [](WindowHost& windows, const Json& args) -> CommandResult {
                                        const std::string label = "loading";
                                        const auto x = numberArg(args, "x");
                                        const auto y = numberArg(args, "y");
                                        if (!windows.exists(label)) {
                                            WindowSpec spec = windows::loading();
                                            // A position counts only when both coordinates are
                                            // numbers; otherwise the spec keeps the placement it
                                            // came with.
                                            if (x && y) {
                                                spec.x = toWindowCoordinate(*x);
                                                spec.y = toWindowCoordinate(*y);
                                            }
                                            return nullOr(windows.create(spec));
                                        }
                                        // Moved before it is shown, so that a reused window does
                                        // not first appear at its old place. A failed move is
                                        // ignored, but a failed show is reported. Unlike the other
                                        // two windows, this one is not given the focus here.
                                        if (x && y)
                                            (void)windows.moveTo(label, toWindowCoordinate(*x),
                                                                 toWindowCoordinate(*y));  // best effort
                                        if (Status shown = windows.show(label); !shown) return fail(shown.error());
                                        (void)windows.setAlwaysOnTop(label, true);  // best effort
                                        return Json(nullptr);
                                    }));
    commands.push_back(hideCommand("hide_loading", "loading", host));

    return commands;
}

}  // namespace verbastra
