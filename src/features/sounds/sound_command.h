#pragma once

#include <string_view>

#include "bridge/command_registry.h"
#include "platform/sound_player.h"

namespace verbastra {

// The sound-theme event played for a sound type: "start", "success" and "error" have their
// own; any other text, compared exactly, plays the bell.
std::string_view soundEventFor(std::string_view soundType);

// "play_sound" with the required string argument soundType; always resolves to null.
Command playSoundCommand();
Command playSoundCommand(SoundPlayer& player);

}  // namespace verbastra
