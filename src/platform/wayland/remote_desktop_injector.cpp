// Keystrokes through the desktop's RemoteDesktop portal (GNOME, and KDE where fake input is not
// granted): each key goes out as a keysym, and the desktop finds the key of its own layout that
// types it. Mutter adds the level modifiers a keysym needs (Shift for 'A'), so a character is
// sent alone; the caller's Control or Shift, held around it, go out as keys of their own.

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "platform/wayland/remote_desktop_session.h"
#include "platform/wayland/shortcut_hold.h"

namespace verbastra {
namespace {

// Keys the program pressed through the portal and has not released, over every injector. The
// portal shows a client nothing of the keyboard, so this and the shortcut the GlobalShortcuts
// portal reports held are all anyKeyDown can know.
std::atomic<int> keysHeldByProgram{0};

class RemoteDesktopInjector final : public KeyInjector {
public:
    explicit RemoteDesktopInjector(std::shared_ptr<RemoteDesktopSession> session) : session_(std::move(session)) {}

    // What a command left down goes up, latest first, so no key stays stuck on the desktop.
    ~RemoteDesktopInjector() override {
        for (auto it = held_.rbegin(); it != held_.rend(); ++it) (void)send(*it, false);
        keysHeldByProgram -= static_cast<int>(held_.size());
    }

    Status press(const Key& key) override {
        const auto keysym = keysymFor(key);
        if (!keysym) return key_error::noKeyForCharacter();
        // Listed before the request: a press that failed on the way may still have reached the
        // desktop, and releasing a key that is up does nothing.
        held_.push_back(*keysym);
        ++keysHeldByProgram;
        return send(*keysym, true);
    }

    Status release(const Key& key) override {
        const auto keysym = keysymFor(key);
        if (!keysym) return key_error::noKeyForCharacter();
        Status sent = send(*keysym, false);
        // A release that failed stays listed, to be tried again when the injector closes.
        if (sent) {
            if (auto it = std::find(held_.rbegin(), held_.rend(), *keysym); it != held_.rend()) {
                held_.erase(std::next(it).base());
                --keysHeldByProgram;
            }
        }
        return sent;
    }

    // The release goes out even when the press failed: the press may have landed all the same.
    Status click(const Key& key) override {
        const auto keysym = keysymFor(key);
        if (!keysym) return key_error::noKeyForCharacter();
        Status pressed = send(*keysym, true);
        Status released = send(*keysym, false);
        return pressed ? released : pressed;
    }

    Result<bool> anyKeyDown() override { return shortcutHeld() || keysHeldByProgram.load() > 0; }

private:
    Status send(std::uint32_t keysym, bool pressed) {
        Status sent = session_->notifyKeysym(keysym, pressed);
        if (!sent) return key_error::injectionFailed(sent.error());
        return ok();
    }

    std::shared_ptr<RemoteDesktopSession> session_;
    std::vector<std::uint32_t> held_;  // keysyms pressed and not yet released, in order
};

}  // namespace

std::optional<std::uint32_t> keysymFor(const Key& key) {
    switch (key.kind) {
        case Key::Kind::Control:
            return XKB_KEY_Control_L;
        case Key::Kind::Shift:
            return XKB_KEY_Shift_L;
        case Key::Kind::Insert:
            return XKB_KEY_Insert;
        case Key::Kind::Character:
            break;
    }
    const auto c = static_cast<std::uint32_t>(key.character);
    // Not characters: older xkbcommon still makes Unicode keysyms of them.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(c);
    if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
    return keysym;
}

Result<std::unique_ptr<KeyInjector>> openRemoteDesktopInjector(std::shared_ptr<RemoteDesktopSession> session) {
    if (!session->offered()) {
        return key_error::injectionFailed(
            "this desktop offers neither a virtual keyboard nor the remote desktop portal");
    }
    auto opened = session->awaitOpen();
    if (!opened) return key_error::injectionFailed(opened.error());
    return std::unique_ptr<KeyInjector>(std::make_unique<RemoteDesktopInjector>(std::move(session)));
}

Result<std::unique_ptr<KeyInjector>> openRemoteDesktopInjector() {
    return openRemoteDesktopInjector(sharedRemoteDesktopSession());
}

}  // namespace verbastra
