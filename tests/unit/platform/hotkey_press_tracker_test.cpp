/*
 * Feeds presses and releases to a tracker that reduces a held key to one press and one release.
 * The tracker remembers which combo a key code was pressed with, so a release needs the key code
 * alone.
 */
#include <gtest/gtest.h>

#include "platform/hotkey_press_tracker.h"

namespace verbastra {
namespace {

const HotkeyCombo kCtrlAltT{kHotkeyControl | kHotkeyAlt, 't'};
const HotkeyCombo kCtrlAltP{kHotkeyControl | kHotkeyAlt, 'p'};
constexpr unsigned kKeyT = 28;
constexpr unsigned kKeyP = 33;

TEST(HotkeyPressTrackerTest, HeldKeyReportsOnePressAndOneRelease) {
    HotkeyPressTracker tracker;
    EXPECT_TRUE(tracker.press(kKeyT, kCtrlAltT));
    EXPECT_FALSE(tracker.press(kKeyT, kCtrlAltT));  // auto-repeat
    EXPECT_FALSE(tracker.press(kKeyT, kCtrlAltT));
    EXPECT_EQ(tracker.release(kKeyT), kCtrlAltT);
    EXPECT_EQ(tracker.release(kKeyT), std::nullopt);  // no second release
    EXPECT_TRUE(tracker.press(kKeyT, kCtrlAltT));     // the next press counts again
}

TEST(HotkeyPressTrackerTest, ReleaseMatchesByKeyEvenAfterModifiersWereLetGo) {
    HotkeyPressTracker tracker;
    ASSERT_TRUE(tracker.press(kKeyT, kCtrlAltT));
    ASSERT_TRUE(tracker.press(kKeyP, kCtrlAltP));
    // Keys are let go in the opposite order to the presses, and each still returns its own combo.
    EXPECT_EQ(tracker.release(kKeyP), kCtrlAltP);
    EXPECT_EQ(tracker.release(kKeyT), kCtrlAltT);
}

TEST(HotkeyPressTrackerTest, ForgottenComboNeitherReleasesNorBlocksTheNextPress) {
    HotkeyPressTracker tracker;
    ASSERT_TRUE(tracker.press(kKeyT, kCtrlAltT));
    // Forgetting also clears the held state; otherwise the press below would pass for auto-repeat
    // and return false.
    tracker.forget(kCtrlAltT);
    EXPECT_EQ(tracker.release(kKeyT), std::nullopt);
    EXPECT_TRUE(tracker.press(kKeyT, kCtrlAltT));
}

}  // namespace
}  // namespace verbastra
