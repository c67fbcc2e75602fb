#pragma once

// Private to the Wayland keystroke injectors and the route that picks one (key_injector_route.cpp):
// what each injector needs of the compositor, and the words for its absence.

#include <string>

#include "platform/wayland/wayland_client.h"

namespace verbastra {

bool offersVirtualKeyboard(const wl::Connection& connection);
std::string virtualKeyboardRefusal();

// True only for a fake input that takes keystrokes (version 4).
bool offersFakeInputKeys(const wl::Connection& connection);
std::string fakeInputRefusal(const wl::Connection& connection);

}  // namespace verbastra
