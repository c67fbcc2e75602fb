/*
 * Checks how a `soundType` argument becomes a sound event, first with a player that records what
 * it is given and then with the real one. Argument checking and running are separate steps here:
 * the tests call `checkArgs` themselves, and a refusal from it must leave the player untouched. An
 * unknown text is no refusal, as it passes the check and plays the bell.
 */
#include "features/sounds/sound_command.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace verbastra {
namespace {

class RecordingPlayer final : public SoundPlayer {
public:
    void play(std::string_view eventId) noexcept override {
        std::lock_guard lock(lock_);
        // Copies the text, because a string_view need not stay valid after the call.
        played.emplace_back(eventId);
    }
    // Tests read this without the lock, so no `play` may be running at that moment.
    std::vector<std::string> played;

private:
    std::mutex lock_;
};

TEST(PlaySound, EachSoundTypePlaysItsThemeSoundAndResolvesToNull) {
    struct Case {
        Json soundType;
        const char* event;
    };
    const Case cases[] = {
        {"start", "dialog-information"},
        {"success", "complete"},
        {"error", "dialog-error"},
        // Exact comparison: case and white space matter; anything else is the bell.
        {"Start", "bell"},
        {" start", "bell"},
        {"", "bell"},
        {"done", "bell"},
    };
    RecordingPlayer player;
    Command command = playSoundCommand(player);
    for (const auto& [type, event] : cases) {
        SCOPED_TRACE(type.dump());
        const Json args = {{"soundType", type}};
        ASSERT_TRUE(CommandRegistry::checkArgs(command, args).ok());
        auto result = command.run(args);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(result.value().is_null());
        ASSERT_FALSE(player.played.empty());
        EXPECT_EQ(player.played.back(), event);
    }
    // Seven cases must give seven cues; a type that played twice could pass the `back()` check
    // above but not this one.
    EXPECT_EQ(player.played.size(), std::size(cases));
}

TEST(PlaySound, AMissingOrNonTextSoundTypeIsRejectedBeforeAnythingPlays) {
    RecordingPlayer player;
    Command command = playSoundCommand(player);
    auto missing = CommandRegistry::checkArgs(command, Json::object());
    ASSERT_FALSE(missing.ok());
    // `rfind` with position 0 matches only at the start, so the wording after the colon is left
    // open.
    EXPECT_EQ(missing.error().rfind("invalid args `soundType` for command `play_sound`: ", 0), 0u) << missing.error();
    EXPECT_FALSE(CommandRegistry::checkArgs(command, {{"soundType", 3}}).ok());
    EXPECT_TRUE(player.played.empty());
}

// The real player on this machine: with or without a sound device it must neither fail nor
// write anything to the program's output.
TEST(SystemSoundPlayer, PlaysEveryCueWithoutNoiseOnStandardError) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    for (const char* type : {"start", "success", "error", "other"}) {
        auto result = playSoundCommand().run({{"soundType", type}});
        EXPECT_TRUE(result.ok());
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace verbastra
