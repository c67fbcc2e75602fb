#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/sound_player.h"

namespace verbastra {

// Plays cues on a thread of its own, so a sound server that never answers (libcanberra's
// PulseAudio driver waits for it without a limit) holds that thread only, never the command or
// the run that asked for the cue. Cues wait their turn in order; while the thread is stuck, more
// than kMaxWaitingCues waiting cues are dropped: a late sound means nothing to the user.
// Thread-safe.
class QueuedSoundPlayer final : public SoundPlayer {
public:
    static constexpr std::size_t kMaxWaitingCues = 4;

    // `inner` must outlive the cue it is playing when this player is destroyed.
    explicit QueuedSoundPlayer(SoundPlayer& inner);
    // Drops the waiting cues; the thread ends after the cue it is playing. Never waits for it.
    ~QueuedSoundPlayer() override;
    QueuedSoundPlayer(const QueuedSoundPlayer&) = delete;
    QueuedSoundPlayer& operator=(const QueuedSoundPlayer&) = delete;

    void play(std::string_view eventId) noexcept override;

    // Waits until no cue is waiting or playing, at most `limit`; returns whether that happened.
    bool waitIdle(std::chrono::milliseconds limit);

    struct Shared;  // the queue, shared with the thread; private to the implementation

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace verbastra
