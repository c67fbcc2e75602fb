#include "platform/linux/x11_platform.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {

// Until data control is spoken: GTK's clipboard, which reaches others only while focused.
std::unique_ptr<Clipboard> makeDataControlClipboard() { return makeX11Clipboard(); }

}  // namespace verbastra
