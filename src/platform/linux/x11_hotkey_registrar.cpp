// System-wide shortcuts on X11: passive key grabs on the root window of a connection of our
// own, whose events are read on the GTK main loop.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/main_thread.h"
#include "platform/hotkey_press_tracker.h"
#include "platform/hotkey_registrar.h"
#include "platform/linux/x11_client.h"

namespace verbastra {
namespace {

// The map comes from Xlib and has to go back through XFreeModifiermap; plain delete would not
// match how it was allocated.
struct ModifierMapFree {
    void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

// The modifier bit that a key such as Num_Lock or Alt_L sets in this keyboard's mapping.
unsigned modifierMaskOf(Display* display, KeySym keysym, unsigned fallback) {
    std::unique_ptr<XModifierKeymap, ModifierMapFree> map(XGetModifierMapping(display));
    if (!map) return fallback;
    // The table holds eight rows, one per modifier bit, each max_keypermod key codes long. With
    // max_keypermod 4, row 3 is entries 12 to 15, and a match there returns 1 << 3 = 8, which is
    // Mod1Mask.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            // Rows are padded with zero, which is no key code.
            if (code == 0) continue;
            if (XkbKeycodeToKeysym(display, code, 0, 0) == keysym ||
                XkbKeycodeToKeysym(display, code, 0, 1) == keysym) {
                return 1u << modifier;
            }
        }
    }
    return fallback;
}

class X11HotkeyRegistrar;

// The GSource must stay the first member, because GLib hands its callbacks a GSource pointer that
// they cast back to this struct. GLib allocates the memory and runs no constructor, so keep the
// fields plain.
struct XEventSource {
    GSource base;
    X11HotkeyRegistrar* owner;
    gpointer fdTag;
};

// Holds each requested combination in grabs_ while the server grants it, or in lost_ after a
// keyboard change took it away, never in both. Key events reach the listener through onPress and
// onRelease, with tracker_ pairing the two; grab and ungrab belong on the main thread, as does the
// source that reads the events.
class X11HotkeyRegistrar final : public HotkeyRegistrar {
public:
    X11HotkeyRegistrar() {
        auto opened = xclient::openDisplay();
        // Without a display the object still exists: grab() then reports the failure, ungrab()
        // finds nothing to release, and the destructor returns early.
        if (!opened) return;
        display_ = std::move(opened.value());
        Display* display = display_.get();
        root_ = DefaultRootWindow(display);
        // Held keys then repeat as presses only; without it, repeats are release+press pairs
        // with one time stamp, which processEvents folds away.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
        detectableRepeat_ = supported;
        readModifierMasks();
        attachSource();
    }

    // The source goes before the members do, so the main loop cannot call into a dead owner or
    // read a closed connection. Destroying it detaches it from the loop; the unref drops the
    // reference that g_source_new gave.
    ~X11HotkeyRegistrar() override {
        if (!display_) return;
        for (const auto& [combo, grab] : grabs_) releaseGrab(grab);
        XFlush(display_.get());
        g_source_destroy(&source_->base);
        g_source_unref(&source_->base);
    }

    Status grab(const HotkeyCombo& combo) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        if (!display_) return fail("global shortcuts need an X11 display, and none could be opened");
        if (grabs_.contains(combo)) return ok();
        auto grab = takeGrab(combo);
        if (!grab) return fail(grab.error());
        // Only a successful grab ends the lost state; after a failure the combination stays in
        // lost_ and is tried again at the next mapping change.
        lost_.erase(combo);
        grabs_.emplace(combo, grab.value());
        return ok();
    }

    void ungrab(const HotkeyCombo& combo) override {
        VERBASTRA_ASSERT_MAIN_THREAD();
        // Done even when no grab is held, or the next mapping change would grab a combination
        // nobody wants any more.
        lost_.erase(combo);
        auto it = grabs_.find(combo);
        if (it == grabs_.end()) return;
        releaseGrab(it->second);
        grabs_.erase(it);
        tracker_.forget(combo);
    }

    void setListener(Listener listener) override { listener_ = std::move(listener); }
    void setGrabListener(GrabListener listener) override { grabListener_ = std::move(listener); }

    void processEvents() {
        Display* display = display_.get();
        // Drains everything, since XPending also reads what waits on the socket. Listeners run
        // inside this loop.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
                case KeyPress:
                    onPress(event.xkey);
                    break;
                case KeyRelease:
                    if (!detectableRepeat_ && isRepeatRelease(event.xkey)) break;
                    onRelease(event.xkey);
                    break;
                case MappingNotify:
                    onMappingChanged(event.xmapping);
                    break;
                default:
                    break;
            }
        }
    }

    Display* display() const { return display_.get(); }

private:
    // Keeps the exact masks that were requested, so releaseGrab can undo them even after
    // readModifierMasks has changed the Alt, Super or NumLock bits.
    struct Grab {
        KeyCode keycode = 0;
        std::vector<unsigned> masks;  // every Lock/NumLock variant of the modifiers
    };

    void readModifierMasks() {
        Display* display = display_.get();
        altMask_ = modifierMaskOf(display, XK_Alt_L, Mod1Mask);
        superMask_ = modifierMaskOf(display, XK_Super_L, Mod4Mask);
        // Zero means that no modifier carries Num_Lock; takeGrab then leaves out the NumLock
        // variants.
        numLockMask_ = modifierMaskOf(display, XK_Num_Lock, 0);
    }

    unsigned xModifiers(std::uint32_t modifiers) const {
        unsigned mask = 0;
        if (modifiers & kHotkeyControl) mask |= ControlMask;
        if (modifiers & kHotkeyShift) mask |= ShiftMask;
        if (modifiers & kHotkeyAlt) mask |= altMask_;
        if (modifiers & kHotkeySuper) mask |= superMask_;
        return mask;
    }

    // The modifiers that tell combinations apart; lock keys do not.
    unsigned significantMask() const { return ControlMask | ShiftMask | altMask_ | superMask_; }

    // Takes all variants of a combination or none. It changes neither grabs_ nor lost_; the
    // callers record the outcome.
    Result<Grab> takeGrab(const HotkeyCombo& combo) {
        Display* display = display_.get();
        Grab grab;
        grab.keycode = XKeysymToKeycode(display, combo.keysym);
        if (grab.keycode == 0) return fail("the keyboard has no key for it");
        const unsigned base = xModifiers(combo.modifiers);
        // A grab matches the modifier state exactly, so each lock state needs its own. Control is
        // 4 and Lock is 2; with NumLock on Mod2 (16), Control alone gives the masks 4, 6, 20 and
        // 22.
        grab.masks = {base, base | LockMask};
        if (numLockMask_ != 0) {
            grab.masks.push_back(base | numLockMask_);
            grab.masks.push_back(base | numLockMask_ | LockMask);
        }
        // A key another client grabbed gives BadAccess, which Xlib's default handler would make fatal.
        xclient::XErrorTrap trap(display);
        for (unsigned mask : grab.masks) {
            XGrabKey(display, grab.keycode, mask, root_, False, GrabModeAsync, GrabModeAsync);
        }
        const int error = trap.check();
        if (error == 0) return grab;
        // The single check does not tell which variants went through, so all are released.
        // Ungrabbing touches only this connection's grabs, not those of the program that holds the
        // key.
        for (unsigned mask : grab.masks) XUngrabKey(display, grab.keycode, mask, root_);
        if (error == BadAccess) return fail("the key combination is already taken by another program");
        return fail("the X server refused it (X error " + std::to_string(error) + ")");
    }

    void releaseGrab(const Grab& grab) {
        Display* display = display_.get();
        // Nothing to undo when the server refuses: the trap drops its error.
        const xclient::XErrorTrap trap(display);
        for (unsigned mask : grab.masks) XUngrabKey(display, grab.keycode, mask, root_);
    }

    void onPress(const XKeyEvent& key) {
        // Drops Lock, NumLock and the mouse button bits. With the default masks, a state of 22
        // (Control, Lock, Mod2) and a significant mask of 77 leave 4, plain Control.
        const unsigned modifiers = key.state & significantMask();
        for (const auto& [combo, grab] : grabs_) {
            if (grab.keycode != key.keycode || xModifiers(combo.modifiers) != modifiers) continue;
            // A copy, because the listener may ungrab this combination, which erases the map entry
            // that combo refers to. Returning right after the call keeps the loop off a changed
            // map.
            const HotkeyCombo pressed = combo;
            if (tracker_.press(key.keycode, pressed) && listener_) listener_(pressed, HotkeyState::Pressed);
            return;
        }
    }

    void onRelease(const XKeyEvent& key) {
        // Looked up by key code alone: the user may let go of the modifiers before the key, so the
        // state at release need not match the combination.
        if (auto combo = tracker_.release(key.keycode); combo && listener_) listener_(*combo, HotkeyState::Released);
    }

    // Without detectable auto-repeat a held key sends release+press pairs with one time stamp.
    bool isRepeatRelease(const XKeyEvent& key) {
        Display* display = display_.get();
        // XPeekEvent blocks on an empty queue, hence this test first. If the matching press has
        // not arrived yet, the release counts as a real one.
        if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
        XEvent next;
        XPeekEvent(display, &next);
        return next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time;
    }

    // A new keyboard layout moves keys and modifiers: grab the same combinations again. One the
    // new layout cannot give is kept as lost and tried again at the next change (the user may
    // switch back).
    void onMappingChanged(XMappingEvent& mapping) {
        // Refreshes Xlib's cached keyboard tables, which the key code lookups in takeGrab and
        // readModifierMasks depend on, so it comes before them.
        XRefreshKeyboardMapping(&mapping);
        if (mapping.request != MappingKeyboard && mapping.request != MappingModifier) return;
        for (const auto& [combo, grab] : grabs_) releaseGrab(grab);
        tracker_.clear();
        readModifierMasks();
        std::vector<std::pair<HotkeyCombo, Status>> changes;
        // Set aside so that the second loop retries only combinations lost earlier, not those the
        // first loop is about to add. The clear() is needed because a moved-from set has no
        // specified content.
        std::set<HotkeyCombo> lostBefore = std::move(lost_);
        lost_.clear();
        for (auto it = grabs_.begin(); it != grabs_.end();) {
            auto grab = takeGrab(it->first);
            if (grab) {
                it->second = grab.value();
                ++it;
                continue;
            }
            g_warning("Global shortcut lost after a keyboard change: %s", grab.error().c_str());
            // Both copies of the key are made before the erase below destroys it.
            changes.emplace_back(it->first, fail(grab.error()));
            lost_.insert(it->first);
            it = grabs_.erase(it);
        }
        for (const HotkeyCombo& combo : lostBefore) {
            auto grab = takeGrab(combo);
            if (!grab) {
                // Still lost, so nothing is reported: the grab listener hears only of changes from
                // held to lost or back.
                lost_.insert(combo);
                continue;
            }
            grabs_.emplace(combo, grab.value());
            changes.emplace_back(combo, ok());
        }
        // Told last: the listener may grab or release combinations itself.
        for (const auto& [combo, status] : changes) {
            if (grabListener_) grabListener_(combo, status);
        }
    }

    // Hooks the connection into the GLib main loop. The three callbacks are prepare, check and
    // dispatch, in that order.
    void attachSource() {
        static GSourceFuncs funcs = {
            [](GSource* source, gint* timeout) -> gboolean {
                *timeout = -1;
                auto* self = reinterpret_cast<XEventSource*>(source);
                // Events that Xlib has already read into its queue no longer make the socket
                // readable. Without this test the loop could sleep while they wait.
                return XEventsQueued(self->owner->display(), QueuedAlready) > 0;
            },
            [](GSource* source) -> gboolean {
                auto* self = reinterpret_cast<XEventSource*>(source);
                return XEventsQueued(self->owner->display(), QueuedAlready) > 0 ||
                       (g_source_query_unix_fd(source, self->fdTag) & G_IO_IN) != 0;
            },
            [](GSource* source, GSourceFunc, gpointer) -> gboolean {
                reinterpret_cast<XEventSource*>(source)->owner->processEvents();
                return G_SOURCE_CONTINUE;
            },
            nullptr,
            nullptr,
            nullptr,
        };
        source_ = reinterpret_cast<XEventSource*>(g_source_new(&funcs, sizeof(XEventSource)));
        source_->owner = this;
        // The tag lets the check callback ask whether this descriptor became readable.
        source_->fdTag = g_source_add_unix_fd(&source_->base, ConnectionNumber(display_.get()), G_IO_IN);
        g_source_set_name(&source_->base, "verbastra-hotkeys");
        g_source_attach(&source_->base, nullptr);
        // The callbacks test the queue with QueuedAlready, which sends nothing, so requests still
        // buffered here are pushed out now.
        XFlush(display_.get());
    }

    xclient::DisplayPtr display_;
    Window root_ = 0;
    bool detectableRepeat_ = false;
    unsigned altMask_ = Mod1Mask;
    unsigned superMask_ = Mod4Mask;
    unsigned numLockMask_ = 0;
    // Our own reference, given back in the destructor; null when no display was opened.
    XEventSource* source_ = nullptr;
    std::map<HotkeyCombo, Grab> grabs_;
    std::set<HotkeyCombo> lost_;  // held, but the keyboard has no way to press them now
    HotkeyPressTracker tracker_;
    Listener listener_;
    GrabListener grabListener_;
};

}  // namespace

std::unique_ptr<HotkeyRegistrar> makeX11HotkeyRegistrar() { return std::make_unique<X11HotkeyRegistrar>(); }

}  // namespace verbastra
