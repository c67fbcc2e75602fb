#pragma once

// Private to the Wayland keystroke injectors and the route that picks one (key_injector_route.cpp):
// what each injector needs of the compositor, and the words for its absence.

#include <memory>
#include <string>

#include "common/result.h"
#include "platform/key_injector.h"

#include "platform/wayland/wayland_client.h"

namespace verbastra {

// The injectors on a connection already open (the route's own), which the program's keyboard
// then keeps; nullptr opens a new one. A keyboard that is already there is used instead.
Result<std::unique_ptr<KeyInjector>> openVirtualKeyboardInjectorOn(std::unique_ptr<wl::Connection> connection);
Result<std::unique_ptr<KeyInjector>> openFakeInputInjectorOn(std::unique_ptr<wl::Connection> connection);

bool offersVirtualKeyboard(const wl::Connection& connection);
std::string virtualKeyboardRefusal();

// True only for a fake input that takes keystrokes (version 4).
bool offersFakeInputKeys(const wl::Connection& connection);
std::string fakeInputRefusal(const wl::Connection& connection);

}  // namespace verbastra
