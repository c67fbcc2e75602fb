#include "platform/wayland/injected_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/wayland/shortcut_hold.h"

namespace verbastra {

namespace {

void releaseKeyboard(wl_keyboard* keyboard) {
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(keyboard);
    } else {
        wl_keyboard_destroy(keyboard);
    }
}

using KeyboardPtr = wl::ProxyPtr<wl_keyboard, releaseKeyboard>;

void onSeatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<SeatKeyboardInfo*>(data)->capabilities = capabilities;
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {&onSeatCapabilities, &onSeatName};

// Copies the keymap out of the compositor's read-only shared memory; never throws into libwayland.
void onKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) noexcept {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size != 0) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            try {
                const char* text = static_cast<const char*>(mapped);
                static_cast<SeatKeyboardInfo*>(data)->keymapText = std::string(text, strnlen(text, size));
            } catch (...) {
                // Out of memory: the layout then comes from the defaults.
            }
            munmap(mapped, size);
        }
    }
    close(fd);
}
void onEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener = {&onKeymap, &onEnter, &onLeave, &onKey, &onModifiers, &onRepeatInfo};

}  // namespace

void releaseSeat(wl_seat* seat) {
    if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(seat);
    } else {
        wl_seat_destroy(seat);
    }
}

SeatKeyboardInfo seatKeyboard(wl::Connection& connection) {
    SeatKeyboardInfo info;
    const SeatPtr seat(connection.bind<wl_seat>(&wl_seat_interface, kSeatVersion));
    if (!seat) return info;
    wl_seat_add_listener(seat.get(), &kSeatListener, &info);
    if (!connection.roundtrip() || !(info.capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) return info;
    KeyboardPtr keyboard(wl_seat_get_keyboard(seat.get()));
    wl_keyboard_add_listener(keyboard.get(), &kKeyboardListener, &info);
    connection.roundtrip();
    return info;
}

Result<xkb::KeymapPtr> userKeymap(xkb_context* context, const SeatKeyboardInfo& seat) {
    // The seat's keymap is that of the keyboard that typed last, which may be another tool's few keys.
    if (seat.keymapText) {
        auto keymap = xkb::keymapFromText(context, *seat.keymapText);
        if (keymap.ok() && xkb::Layout(keymap.value().get()).isComplete()) return std::move(keymap.value());
    }
    return xkb::keymapFromNames(context);
}

// One key request: a key and the keys to hold around it for its level. `layout` is set for
// characters, which are typed in the layout that has them.
struct InjectedKeyboard::Stroke {
    xkb_keycode_t key = 0;
    std::optional<xkb_layout_index_t> layout;
    std::vector<xkb_keycode_t> modifierKeys;
};

Status InjectedKeyboard::useKeymap(xkb::KeymapPtr keymap) {
    keymap_ = std::move(keymap);
    layout_.emplace(keymap_.get());
    state_.reset(xkb_state_new(keymap_.get()));
    if (!state_) return key_error::injectionFailed("the keyboard layout could not be prepared");
    return ok();
}

bool InjectedKeyboard::alive() {
    std::lock_guard guard(mutex_);
    if (!broken_ && !connection_->roundtrip()) broken_ = true;
    return !broken_;
}

Status InjectedKeyboard::press(const Key& key, std::vector<xkb_keycode_t>& held) {
    std::lock_guard guard(mutex_);
    auto stroke = resolve(key);
    if (!stroke.ok()) return Error{stroke.error()};
    if (stroke.value().layout) {
        if (auto s = selectLayout(*stroke.value().layout); !s.ok()) return s;
    }
    for (xkb_keycode_t modifier : stroke.value().modifierKeys) {
        if (isDown(modifier)) continue;
        if (auto s = sendTracked(modifier, true, held); !s.ok()) return s;
    }
    return sendTracked(stroke.value().key, true, held);
}

Status InjectedKeyboard::release(const Key& key, std::vector<xkb_keycode_t>& held) {
    std::lock_guard guard(mutex_);
    auto stroke = resolve(key);
    if (!stroke.ok()) return Error{stroke.error()};
    if (auto s = sendTracked(stroke.value().key, false, held); !s.ok()) return s;
    const auto& modifiers = stroke.value().modifierKeys;
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        if (!isDown(*it)) continue;
        if (auto s = sendTracked(*it, false, held); !s.ok()) return s;
    }
    return ok();
}

Status InjectedKeyboard::click(const Key& key, std::vector<xkb_keycode_t>& held) {
    std::lock_guard guard(mutex_);
    auto stroke = resolve(key);
    if (!stroke.ok()) return Error{stroke.error()};
    if (stroke.value().layout) {
        if (auto s = selectLayout(*stroke.value().layout); !s.ok()) return s;
    }
    std::vector<xkb_keycode_t> pressedHere;
    for (xkb_keycode_t modifier : stroke.value().modifierKeys) {
        if (isDown(modifier)) continue;
        if (auto s = sendTracked(modifier, true, held); !s.ok()) return s;
        pressedHere.push_back(modifier);
    }
    if (auto s = sendTracked(stroke.value().key, true, held); !s.ok()) return s;
    if (auto s = sendTracked(stroke.value().key, false, held); !s.ok()) return s;
    for (auto it = pressedHere.rbegin(); it != pressedHere.rend(); ++it) {
        if (auto s = sendTracked(*it, false, held); !s.ok()) return s;
    }
    return ok();
}

void InjectedKeyboard::releaseAll(std::vector<xkb_keycode_t>& held) {
    std::lock_guard guard(mutex_);
    while (!held.empty()) {
        if (!sendTracked(held.back(), false, held).ok()) break;
    }
}

Result<InjectedKeyboard::Stroke> InjectedKeyboard::resolve(const Key& key) const {
    switch (key.kind) {
        case Key::Kind::Control:
            if (auto code = layout_->controlKey()) return Stroke{*code, std::nullopt, {}};
            return key_error::injectionFailed("the keyboard layout has no Control key");
        case Key::Kind::Shift:
            if (auto code = layout_->shiftKey()) return Stroke{*code, std::nullopt, {}};
            return key_error::injectionFailed("the keyboard layout has no Shift key");
        case Key::Kind::Insert:
            if (auto code = layout_->insertKey()) return Stroke{*code, std::nullopt, {}};
            return key_error::injectionFailed("the keyboard layout has no Insert key");
        case Key::Kind::Character:
            break;
    }
    auto found = layout_->keyFor(key.character);
    if (!found) return key_error::noKeyForCharacter();
    return Stroke{found->keycode, found->layout, std::move(found->modifierKeys)};
}

bool InjectedKeyboard::isDown(xkb_keycode_t code) const {
    return std::find(down_.begin(), down_.end(), code) != down_.end();
}

Status InjectedKeyboard::sendTracked(xkb_keycode_t code, bool down, std::vector<xkb_keycode_t>& held) {
    if (broken_) return brokenError();
    const xkb_state_component changed = xkb_state_update_key(state_.get(), code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    sendKey(code, down, changed);
    if (down) {
        down_.push_back(code);
        held.push_back(code);  // listed before the check: a failed press may still have landed
    } else {
        std::erase(down_, code);
        std::erase(held, code);
    }
    return sync();
}

Status InjectedKeyboard::sync() {
    if (!broken_ && connection_->roundtrip()) return ok();
    broken_ = true;
    return brokenError();
}

Error InjectedKeyboard::brokenError() const {
    return key_error::injectionFailed("the Wayland compositor ended " + what_ + ": " + connection_->errorText());
}

Result<bool> InjectedKeyboardInjector::anyKeyDown() { return shortcutHeld(); }

}  // namespace verbastra
