#include <gtest/gtest.h>

#include "platform/session.h"

namespace verbastra {
namespace {

// The session the program starts in decides every platform implementation: a wrong answer sends
// X11 keystrokes into a Wayland session, where no native window receives them.
TEST(SessionKind, FollowsWaylandDisplayUnlessGdkIsAskedForX11) {
    struct Case {
        const char* waylandDisplay;
        const char* gdkBackend;
        SessionKind expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, SessionKind::X11},
        {"", nullptr, SessionKind::X11},
        {"wayland-0", nullptr, SessionKind::Wayland},
        {"wayland-0", "wayland", SessionKind::Wayland},
        {"wayland-0", "x11", SessionKind::X11},
        {"wayland-0", "x11,wayland", SessionKind::X11},
        {"wayland-0", "wayland,x11", SessionKind::Wayland},
        {"wayland-0", "broadway,x11", SessionKind::X11},  // an unknown entry is passed over
        {"wayland-0", "*", SessionKind::Wayland},
        {"wayland-0", "", SessionKind::Wayland},
        {nullptr, "wayland", SessionKind::X11},  // no compositor to speak to
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session::fromEnvironment(c.waylandDisplay, c.gdkBackend), c.expected)
            << "WAYLAND_DISPLAY=" << (c.waylandDisplay ? c.waylandDisplay : "(unset)")
            << " GDK_BACKEND=" << (c.gdkBackend ? c.gdkBackend : "(unset)");
    }
}

}  // namespace
}  // namespace verbastra
