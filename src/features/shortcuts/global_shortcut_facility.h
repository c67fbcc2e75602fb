#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "bridge/facility.h"
#include "features/shortcuts/shortcut_action.h"
#include "platform/hotkey_registrar.h"

namespace verbastra {

// "global-shortcut": system-wide accelerators for the pages.
//   register {shortcuts: [text...], handler: channel, action?: "translate"|"popup"|"enhance"} -> null
//     refuses an accelerator without Control, Alt or Super (F1-F24 alone excepted), which
//     would take a key from the user's typing, and Control+Alt+Delete. With `action`, the one
//     accelerator listed is that binding's, and a trigger of the action reaches its channel.
//   register_cancel_key {handler: channel} -> null
//     Escape alone, the key that cancels a run while the loading window shows it
//   unregister {shortcuts: [text...]} -> null
//   is_registered {shortcut} -> bool
//   unregister_all {} -> null
// An accelerator has one owner at a time. Registering one that is held already (by this page
// or another) moves it to the new channel: the page that registered it last receives its
// presses, and the grab stays as it was. The page it came from stands by: when the owner's page
// goes away, the newest living page standing by takes the accelerator over at once (its channel
// as it registered it), and only when none is left is the accelerator free. `unregister` frees
// it for every page. The cancel key has no standby: held by a page that went away, it goes back
// to the desktop within a quarter of a second. Every press and every release
// reaches the owner's channel once as {shortcut, id, state: "Pressed" | "Released"}, where
// `shortcut` is the text as registered and `id` a number fixed per key combination.
// When a new keyboard layout takes a grab away, every page holding that accelerator gets
// {shortcut, id, state: "Lost", error}, and {shortcut, id, state: "Regained"} once a later layout
// change gives it back; registering a lost accelerator again tries the grab and, while it is
// still lost, fails with the same error (the page owns it all the same).
// A registrar that takes no keys at all (a Wayland session without a shortcuts service) still
// books every registration, without a grab: triggers reach them, presses never come.
// Thread rule: lives and is invoked on the GTK main thread.
std::unique_ptr<Facility> makeGlobalShortcutFacility();
std::unique_ptr<Facility> makeGlobalShortcutFacility(std::unique_ptr<HotkeyRegistrar> registrar);

// Starts an action's run from outside (the desktop's own shortcut settings, a script), as its
// key would: the registration of that action gets a Pressed and a Released event. `answered`
// runs once, on the main thread: ok when the events were delivered or kept for the pages still
// starting, else a one-line refusal (say, the enhance shortcut is off). Main thread only; after
// the facility is gone every trigger is refused.
using ShortcutTrigger = std::function<void(ShortcutAction action, std::function<void(Status)> answered)>;

// How long a trigger waits for the registration it needs.
struct TriggerWaits {
    // No page holds any action yet: the program is starting and its pages load the web engine,
    // which takes seconds on a cold, busy machine. Longer than this and the user has long
    // pressed again.
    std::chrono::milliseconds pagesStarting{30000};
    // The pages hold other actions but not this one: a binding renews itself (unregister, then
    // register) after every run and settings change, a matter of a few bridge round trips.
    std::chrono::milliseconds renewal{1000};
};

struct GlobalShortcuts {
    std::unique_ptr<Facility> facility;
    ShortcutTrigger trigger;
};
GlobalShortcuts makeGlobalShortcuts(std::unique_ptr<HotkeyRegistrar> registrar, TriggerWaits waits = {});

}  // namespace verbastra
