#pragma once

#include <memory>

#include "bridge/facility.h"
#include "platform/hotkey_registrar.h"

namespace verbastra {

// "global-shortcut": system-wide accelerators for the pages.
//   register {shortcuts: [text...], handler: channel} -> null
//     refuses an accelerator without Control, Alt or Super (F1-F24 alone excepted), which
//     would take a key from the user's typing, and Control+Alt+Delete
//   register_cancel_key {handler: channel} -> null
//     Escape alone, the key that cancels a run while the loading window shows it
//   unregister {shortcuts: [text...]} -> null
//   is_registered {shortcut} -> bool
//   unregister_all {} -> null
// An accelerator has one owner at a time. Registering one that is held already (by this page
// or another) moves it to the new channel: the page that registered it last receives its
// presses, and the grab stays as it was. A registration whose page
// has gone away counts as free and is taken over silently; the cancel key held by a page that
// went away goes back to the desktop within a quarter of a second. Every press and every release
// reaches the owner's channel once as {shortcut, id, state: "Pressed" | "Released"}, where
// `shortcut` is the text as registered and `id` a number fixed per key combination.
// Thread rule: lives and is invoked on the GTK main thread.
std::unique_ptr<Facility> makeGlobalShortcutFacility();
std::unique_ptr<Facility> makeGlobalShortcutFacility(std::unique_ptr<HotkeyRegistrar> registrar);

}  // namespace verbastra
