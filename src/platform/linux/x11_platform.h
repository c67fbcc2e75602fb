#pragma once

// The X11 implementations of the platform interfaces; platform_selection.cpp installs them in an
// X11 session (and under XWayland when the user asks GDK for X11).

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/clipboard.h"
#include "platform/foreground_app.h"
#include "platform/hotkey_registrar.h"
#include "platform/key_injector.h"

namespace verbastra {

Result<std::unique_ptr<KeyInjector>> openXTestKeyInjector();
std::unique_ptr<Clipboard> makeX11Clipboard();
std::unique_ptr<ForegroundAppSource> makeX11ForegroundAppSource();
void watchX11ForegroundApp(const std::function<void(const std::string&)>& onChange);
std::unique_ptr<HotkeyRegistrar> makeX11HotkeyRegistrar();

}  // namespace verbastra
