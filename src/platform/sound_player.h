#pragma once

#include <string_view>

namespace verbastra {

// Plays short event sounds of the desktop's sound theme by their freedesktop names
// ("dialog-information", "complete", "dialog-error", "bell"). `play` returns at once, never
// waits for the sound and never fails: a sound that cannot be played is skipped silently.
// Thread-safe.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(std::string_view eventId) noexcept = 0;
};

// The desktop's player (libcanberra on Linux), created on first use and kept for the process.
SoundPlayer& systemSoundPlayer();

}  // namespace verbastra
