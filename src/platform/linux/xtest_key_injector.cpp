// Keystrokes through the XTEST extension, on a connection of the injector's own.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <optional>
#include <vector>

#include "platform/key_injector.h"
#include "platform/linux/x11_client.h"

namespace verbastra {

namespace {

using xclient::DisplayPtr;

// The keysym that stands for a character: Latin-1 keysyms equal their code point, every other
// character has the Unicode keysym 0x01000000 + code point.
KeySym keysymFor(char32_t c) {
    const auto code = static_cast<unsigned long>(c);
    if ((code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xFF)) return code;
    return 0x01000000UL | code;
}

struct KeyStroke {
    KeyCode code = 0;
    bool shifted = false;  // the character sits on the Shift level of its key
};

class XTestKeyInjector final : public KeyInjector {
public:
    explicit XTestKeyInjector(DisplayPtr display) : display_(std::move(display)) {}

    // Whatever this injector pressed and did not release goes up with it, Shift included.
    ~XTestKeyInjector() override {
        for (auto it = down_.rbegin(); it != down_.rend(); ++it) {
            XTestFakeKeyEvent(display_.get(), *it, False, CurrentTime);
        }
        if (!down_.empty()) XSync(display_.get(), False);
    }

    Status press(const Key& key) override {
        auto stroke = resolve(key);
        if (!stroke.ok()) return Error{stroke.error()};
        std::vector<std::pair<KeyCode, bool>> events;
        if (stroke.value().shifted) events.push_back({shiftCode(), true});
        events.push_back({stroke.value().code, true});
        return send(events);
    }

    Status release(const Key& key) override {
        auto stroke = resolve(key);
        if (!stroke.ok()) return Error{stroke.error()};
        std::vector<std::pair<KeyCode, bool>> events{{stroke.value().code, false}};
        if (stroke.value().shifted) events.push_back({shiftCode(), false});
        return send(events);
    }

    Status click(const Key& key) override {
        auto stroke = resolve(key);
        if (!stroke.ok()) return Error{stroke.error()};
        const KeyStroke s = stroke.value();
        std::vector<std::pair<KeyCode, bool>> events;
        if (s.shifted) events.push_back({shiftCode(), true});
        events.push_back({s.code, true});
        events.push_back({s.code, false});
        if (s.shifted) events.push_back({shiftCode(), false});
        return send(events);
    }

    Result<bool> anyKeyDown() override {
        char keys[32] = {};
        XQueryKeymap(display_.get(), keys);
        for (char byte : keys) {
            if (byte != 0) return true;
        }
        return false;
    }

private:
    KeyCode shiftCode() { return XKeysymToKeycode(display_.get(), XK_Shift_L); }

    Result<KeyStroke> resolve(const Key& key) {
        Display* dpy = display_.get();
        if (key.kind == Key::Kind::Control) {
            KeyCode code = XKeysymToKeycode(dpy, XK_Control_L);
            if (code == 0) code = XKeysymToKeycode(dpy, XK_Control_R);
            if (code == 0) return key_error::injectionFailed("the keyboard has no Control key");
            return KeyStroke{code, false};
        }
        if (key.kind == Key::Kind::Shift) {
            KeyCode code = shiftCode();
            if (code == 0) return key_error::injectionFailed("the keyboard has no Shift key");
            return KeyStroke{code, false};
        }
        if (key.kind == Key::Kind::Insert) {
            KeyCode code = XKeysymToKeycode(dpy, XK_Insert);
            if (code == 0) code = XKeysymToKeycode(dpy, XK_KP_Insert);
            if (code == 0) return key_error::injectionFailed("the keyboard has no Insert key");
            return KeyStroke{code, false};
        }
        const KeySym wanted = keysymFor(key.character);
        // The layout in use right now first; then the user's other layouts, whose key for the
        // letter still gives Control+letter in the applications (they match shortcuts across
        // layouts by key).
        if (auto found = findInGroup(wanted, activeGroup())) return *found;
        for (int group = 0; group < XkbNumKbdGroups; ++group) {
            if (auto found = findInGroup(wanted, group)) return *found;
        }
        return key_error::noKeyForCharacter();
    }

    int activeGroup() {
        XkbStateRec state{};
        if (XkbGetState(display_.get(), XkbUseCoreKbd, &state) != Success) return 0;
        return state.group;
    }

    // The key whose first level types the keysym in that layout, or else whose Shift level does.
    std::optional<KeyStroke> findInGroup(KeySym wanted, int group) {
        Display* dpy = display_.get();
        int minCode = 0;
        int maxCode = 0;
        XDisplayKeycodes(dpy, &minCode, &maxCode);
        for (int level = 0; level < 2; ++level) {
            for (int code = minCode; code <= maxCode; ++code) {
                if (XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(code), group, level) == wanted) {
                    return KeyStroke{static_cast<KeyCode>(code), level == 1};
                }
            }
        }
        return std::nullopt;
    }

    // Sends the events as one request batch and waits for the server to take them, so that a
    // refusal is known before the next step. Keys go into `down_` as they go down.
    Status send(const std::vector<std::pair<KeyCode, bool>>& events) {
        Display* dpy = display_.get();
        xclient::XErrorTrap trap(dpy);
        for (const auto& [code, isPress] : events) {
            if (code == 0) return key_error::injectionFailed("the keyboard has no key for Shift");
            if (!XTestFakeKeyEvent(dpy, code, isPress ? True : False, CurrentTime)) {
                return key_error::injectionFailed("the X server refused the XTEST key event");
            }
            if (isPress) {
                down_.push_back(code);
            } else {
                std::erase(down_, code);
            }
        }
        if (int code = trap.check(); code != 0) {
            return key_error::injectionFailed("the X server rejected the key event: " + xclient::errorText(dpy, code));
        }
        return ok();
    }

    DisplayPtr display_;
    std::vector<KeyCode> down_;  // keys this injector pressed and did not release, in order
};

}  // namespace

Result<std::unique_ptr<KeyInjector>> openXTestKeyInjector() {
    auto display = xclient::openDisplay();
    if (!display.ok()) return key_error::injectionFailed(display.error());
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display.value().get(), &eventBase, &errorBase, &major, &minor)) {
        return key_error::injectionFailed("the X server does not offer the XTEST extension");
    }
    return std::unique_ptr<KeyInjector>(std::make_unique<XTestKeyInjector>(std::move(display.value())));
}

}  // namespace verbastra
