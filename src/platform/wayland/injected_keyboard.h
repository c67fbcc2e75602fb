#pragma once

// Private to the Wayland keystroke injectors: what a keyboard the program types on keeps, whatever
// protocol carries its keys (wlroots' virtual keyboard, KWin's fake input). It resolves a Key in
// the user's layout, presses the level's modifier keys around a character, remembers which keys
// are down, and turns a broken connection into a failed keystroke. The protocol's part is sending
// one key (and, where the protocol lets the client say it, the modifiers and layout).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/key_injector.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/xkb_layout.h"

namespace verbastra {

// wl_seat 5 has the release request; nothing newer is needed.
inline constexpr std::uint32_t kSeatVersion = 5;
void releaseSeat(wl_seat* seat);
using SeatPtr = wl::ProxyPtr<wl_seat, releaseSeat>;

// What the seat tells a client about its keyboard: whether it has one, and the keymap in use.
struct SeatKeyboardInfo {
    std::uint32_t capabilities = 0;
    std::optional<std::string> keymapText;
};

// The seat's keyboard as the compositor shows it to a client. The seat is bound for this question
// alone, so no later event reaches the listener's data.
SeatKeyboardInfo seatKeyboard(wl::Connection& connection);

// The user's layout: the seat's own keymap, else the defaults and XKB_DEFAULT_* of the environment.
Result<xkb::KeymapPtr> userKeymap(xkb_context* context, const SeatKeyboardInfo& seat);

// Thread rule: every public method takes the keyboard's mutex, so commands on different worker
// threads take turns. `held` lists the keys one caller pressed and did not release.
class InjectedKeyboard {
public:
    virtual ~InjectedKeyboard() = default;
    InjectedKeyboard(const InjectedKeyboard&) = delete;
    InjectedKeyboard& operator=(const InjectedKeyboard&) = delete;

    // Whether the connection still answers; a broken one is never used again.
    bool alive();

    Status press(const Key& key, std::vector<xkb_keycode_t>& held);
    // Lets the key go, then the level keys pressed for it.
    Status release(const Key& key, std::vector<xkb_keycode_t>& held);
    // Press and release, with the level keys around it that were not down already.
    Status click(const Key& key, std::vector<xkb_keycode_t>& held);
    // Releases what a caller left down, latest first (best effort: the caller is going away).
    void releaseAll(std::vector<xkb_keycode_t>& held);

protected:
    // `what` names the device in errors ("the virtual keyboard").
    explicit InjectedKeyboard(std::string what) : what_(std::move(what)) {}

    // Takes the connection, and the keymap whose keys it sends, before the first keystroke.
    void adopt(std::unique_ptr<wl::Connection> connection) { connection_ = std::move(connection); }
    Status useKeymap(xkb::KeymapPtr keymap);
    wl::Connection& connection() { return *connection_; }
    xkb_context* context() const { return context_.get(); }
    xkb_state* state() const { return state_.get(); }
    xkb_keymap* keymap() const { return keymap_.get(); }

    // Waits until the compositor handled the requests, so a refusal belongs to this step.
    Status sync();

    // The protocol's part. One key request, its evdev code being `code` less the xkb offset;
    // the state already holds the key's effect.
    virtual void sendKey(xkb_keycode_t code, bool down, xkb_state_component changed) = 0;
    // Switches the keyboard to a character's layout (group); an error when the protocol cannot.
    virtual Status selectLayout(xkb_layout_index_t layout) = 0;

private:
    struct Stroke;
    Result<Stroke> resolve(const Key& key) const;
    bool isDown(xkb_keycode_t code) const;
    Status sendTracked(xkb_keycode_t code, bool down, std::vector<xkb_keycode_t>& held);
    Error brokenError() const;

    std::mutex mutex_;
    std::string what_;
    // Declared in the order they are made; destroyed in reverse, the connection last. A subclass's
    // protocol objects die before all of these.
    std::unique_ptr<wl::Connection> connection_;
    xkb::ContextPtr context_ = xkb::newContext();
    xkb::KeymapPtr keymap_;
    std::optional<xkb::Layout> layout_;
    xkb::StatePtr state_;
    std::vector<xkb_keycode_t> down_;  // keys down on this keyboard, in the order pressed
    bool broken_ = false;
};

// The program's one keyboard of a kind, made on first use and made again when its connection broke.
// Guarded by its own mutex; `Make` returns Result<std::shared_ptr<K>>.
template <class K, class Make>
Result<std::shared_ptr<K>> sharedKeyboard(std::mutex& mutex, std::shared_ptr<K>& kept, Make make) {
    std::lock_guard guard(mutex);
    if (kept && kept->alive()) return kept;
    kept.reset();
    auto made = make();
    if (!made.ok()) return Error{made.error()};
    kept = made.value();
    return kept;
}

// A command's handle on the program's keyboard; what it leaves down goes up when it closes.
class InjectedKeyboardInjector final : public KeyInjector {
public:
    explicit InjectedKeyboardInjector(std::shared_ptr<InjectedKeyboard> keyboard) : keyboard_(std::move(keyboard)) {}
    ~InjectedKeyboardInjector() override { keyboard_->releaseAll(held_); }

    Status press(const Key& key) override { return keyboard_->press(key, held_); }
    Status release(const Key& key) override { return keyboard_->release(key, held_); }
    Status click(const Key& key) override { return keyboard_->click(key, held_); }

    // The compositor shows a client no keyboard but its own; the portal's word that the user
    // still holds the shortcut is all there is (see shortcut_hold.h).
    Result<bool> anyKeyDown() override;

private:
    std::shared_ptr<InjectedKeyboard> keyboard_;
    std::vector<xkb_keycode_t> held_;
};

}  // namespace verbastra
