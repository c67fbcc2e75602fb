#include "features/foreground_app/target_app_commands.h"

#include <algorithm>
#include <utility>

#include "features/foreground_app/own_app.h"

namespace verbastra {

PreviousApp& previousApp() {
    static PreviousApp instance;
    return instance;
}

Result<std::string> resolveTargetApp(ForegroundAppSource& source, PreviousApp& previous,
                                     const std::string& whenNoneRemembered) {
    // The lookup runs without the lock; the lock covers only the read or the replacement.
    Result<std::string> front = source.query();
    if (!front.ok()) return front;
    if (isOwnApp(front.value())) {
        std::optional<std::string> remembered = previous.get();
        if (!remembered) return fail(whenNoneRemembered);
        return *remembered;
    }
    previous.set(front.value());
    return front;
}

std::vector<Command> targetAppCommands() {
    return targetAppCommands(std::shared_ptr<ForegroundAppSource>(makeForegroundAppSource()), previousApp());
}

std::vector<Command> targetAppCommands(std::shared_ptr<ForegroundAppSource> source, PreviousApp& previous) {
    auto command = [source, &previous](const char* name, const char* whenNoneRemembered) {
        return Command{name, {}, [source, &previous, whenNoneRemembered](const Json&) -> CommandResult {
                           Result<std::string> app = resolveTargetApp(*source, previous, whenNoneRemembered);
                           if (!app.ok()) return Error{app.error()};
                           return Json(app.value());
                       }};
    };
    // The focused window's identity, or null where the session names none: a run compares it
    // before pasting with the one from before its copy.
    Command focusedWindow{"get_focused_window", {}, [source](const Json&) -> CommandResult {
                              Result<std::optional<std::string>> window = source->focusedWindow();
                              if (!window.ok()) return Error{window.error()};
                              if (!window.value()) return Json(nullptr);
                              return Json(*window.value());
                          }};
    // The focused window's class names, which a run also looks for a terminal in. Empty for a
    // window of this program's own: its class says nothing of the application the user is in.
    Command windowClass{"get_target_window_class", {}, [source](const Json&) -> CommandResult {
                            Result<std::vector<std::string>> names = source->windowClass();
                            if (!names.ok()) return Error{names.error()};
                            Json list = Json::array();
                            if (std::ranges::any_of(names.value(), isOwnApp)) return list;
                            for (const std::string& name : names.value()) list.push_back(name);
                            return list;
                        }};
    return {command("get_target_app", kNoTargetApp), command("save_active_app", kNoPreviousAppSaved),
            std::move(focusedWindow), std::move(windowClass)};
}

}  // namespace verbastra
