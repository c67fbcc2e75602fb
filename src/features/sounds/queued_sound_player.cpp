#include "features/sounds/queued_sound_player.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace verbastra {

struct QueuedSoundPlayer::Shared {
    explicit Shared(SoundPlayer& player) : inner(player) {}

    SoundPlayer& inner;
    std::mutex mutex;  // guards everything below
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::string> waiting;
    bool playing = false;
    bool stopping = false;
};

namespace {

// The thread's loop. It holds the shared state itself, so the player may go while it plays.
void playCues(const std::shared_ptr<QueuedSoundPlayer::Shared>& shared);

}  // namespace

QueuedSoundPlayer::QueuedSoundPlayer(SoundPlayer& inner) : shared_(std::make_shared<Shared>(inner)) {
    // Detached: a thread stuck on a silent sound server must not keep the program from ending.
    std::thread([shared = shared_] { playCues(shared); }).detach();
}

QueuedSoundPlayer::~QueuedSoundPlayer() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->waiting.clear();
    shared_->wake.notify_all();
}

void QueuedSoundPlayer::play(std::string_view eventId) noexcept {
    try {
        std::lock_guard lock(shared_->mutex);
        if (shared_->waiting.size() >= kMaxWaitingCues) return;
        shared_->waiting.emplace_back(eventId);
        shared_->wake.notify_all();
    } catch (...) {
        // Out of memory or a broken mutex: the cue is skipped, as the interface allows.
    }
}

bool QueuedSoundPlayer::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, limit, [this] { return shared_->waiting.empty() && !shared_->playing; });
}

namespace {

void playCues(const std::shared_ptr<QueuedSoundPlayer::Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    while (true) {
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->waiting.empty(); });
        if (shared->stopping) return;
        const std::string cue = std::move(shared->waiting.front());
        shared->waiting.pop_front();
        shared->playing = true;
        lock.unlock();
        shared->inner.play(cue);
        lock.lock();
        shared->playing = false;
        shared->idle.notify_all();
    }
}

}  // namespace

}  // namespace verbastra
