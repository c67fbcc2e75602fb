#pragma once

namespace verbastra {

// The kind of desktop session the program runs in. It decides which implementations of the
// platform interfaces are installed: X11 (XTest, XGrabKey, the X selections) or Wayland (the
// compositor's protocols and the desktop portals).
enum class SessionKind { X11, Wayland };

namespace session {

// What the environment says before the toolkit starts: Wayland when WAYLAND_DISPLAY names a
// compositor and GDK_BACKEND does not ask for X11 (nor the other way round). `waylandDisplay`
// and `gdkBackend` are the variables' values, or null when unset.
SessionKind fromEnvironment(const char* waylandDisplay, const char* gdkBackend);

// The session the running program was started in. Set once by main() from GDK's display after
// the toolkit started; X11 until then. Any thread may read it.
SessionKind current();
void setCurrent(SessionKind kind);

const char* name(SessionKind kind);  // "X11" or "Wayland", for logs and the settings window

}  // namespace session
}  // namespace verbastra
