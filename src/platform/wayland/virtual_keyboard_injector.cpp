#include "platform/wayland/wayland_platform.h"

namespace verbastra {

Result<std::unique_ptr<KeyInjector>> openVirtualKeyboardInjector() {
    return key_error::injectionFailed("keystrokes cannot be sent in this Wayland session yet");
}

}  // namespace verbastra
