#include "features/sounds/queued_sound_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "features/sounds/sound_command.h"

namespace verbastra {
namespace {

// Far beyond anything that does not hang: these waits only tell "returned" from "stuck".
constexpr std::chrono::seconds kNoHang(20);

// A player whose first cue blocks until released, as a sound server that never answers.
class StuckPlayer final : public SoundPlayer {
public:
    void play(std::string_view eventId) noexcept override {
        std::unique_lock lock(mutex_);
        started_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        played.emplace_back(eventId);
    }
    void waitStarted() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> played;  // read once the player is idle

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool released_ = false;
};

TEST(QueuedSoundPlayer, AStuckSoundServerHoldsNoCommandAndDropsCuesBeyondTheQueue) {
    StuckPlayer stuck;
    QueuedSoundPlayer queued(stuck);
    Command command = playSoundCommand(queued);

    // The first cue gets stuck in the server; the commands still return, each one.
    auto commands = std::async(std::launch::async, [&] {
        bool allOk = true;
        for (const char* type : {"start", "success", "error", "start", "success", "error", "other"}) {
            allOk = command.run({{"soundType", type}}).ok() && allOk;
            if (std::string(type) == "start" && stuck.played.empty()) stuck.waitStarted();
        }
        return allOk;
    });
    ASSERT_EQ(commands.wait_for(kNoHang), std::future_status::ready) << "a stuck sound held the command";
    EXPECT_TRUE(commands.get());

    // Once the server answers, the stuck cue and the ones that found room in the queue play, in order.
    stuck.release();
    ASSERT_TRUE(queued.waitIdle(kNoHang));
    EXPECT_EQ(stuck.played, (std::vector<std::string>{"dialog-information", "complete", "dialog-error",
                                                      "dialog-information", "complete"}));
    ASSERT_EQ(stuck.played.size(), 1 + QueuedSoundPlayer::kMaxWaitingCues);
}

}  // namespace
}  // namespace verbastra
