#include "features/sounds/sound_command.h"

#include <array>
#include <utility>

#include "features/sounds/queued_sound_player.h"

namespace verbastra {

namespace {

// Four distinct, short sounds of the freedesktop theme.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSoundEventByType = {{
    {"start", "dialog-information"},
    {"success", "complete"},
    {"error", "dialog-error"},
}};
constexpr std::string_view kDefaultSoundEvent = "bell";

}  // namespace

std::string_view soundEventFor(std::string_view soundType) {
    for (const auto& [type, event] : kSoundEventByType) {
        if (type == soundType) return event;
    }
    return kDefaultSoundEvent;
}

Command playSoundCommand() {
    // Off the command's thread: the run awaits this command, and a sound server may never answer.
    static QueuedSoundPlayer queued(systemSoundPlayer());
    return playSoundCommand(queued);
}

Command playSoundCommand(SoundPlayer& player) {
    return Command{"play_sound", {ArgSpec{"soundType", ArgType::String}}, [&player](const Json& args) -> CommandResult {
                       // The registry has checked that soundType is a string; nothing here may throw.
                       const auto found = args.is_object() ? args.find("soundType") : args.end();
                       // Both branches are views: a std::string branch would make the view dangle.
                       const std::string_view type = found != args.end() && found->is_string()
                                                         ? std::string_view(found->get_ref<const std::string&>())
                                                         : std::string_view();
                       player.play(soundEventFor(type));
                       return Json(nullptr);
                   }};
}

}  // namespace verbastra
