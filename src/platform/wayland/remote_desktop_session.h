#pragma once

// The program's session with the desktop's RemoteDesktop portal (GNOME, KDE): the way to send
// keystrokes, and with the portal's Clipboard interface the way to reach the clipboard, on a
// desktop whose compositor offers a client neither a virtual keyboard nor data control.
// Internal to the Wayland platform code; the public query is remoteDesktopState() in
// wayland_platform.h.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/glib_ptr.h"
#include "common/result.h"
#include "platform/secret_store.h"
#include "platform/wayland/portal_request.h"
#include "platform/wayland/wayland_platform.h"

namespace verbastra {

// Where the restore token lives in the keyring: a store id of the program's own, which no
// settings file uses (theirs are random UUIDs), so the API key vault never reads or removes it.
inline const SecretKey kRemoteDesktopTokenKey{kProgramSecretsStore, "remote-desktop-restore-token"};

// Texts a user reads when keystrokes or the clipboard cannot go through the portal.
namespace remote_desktop_text {
inline constexpr const char* kDenied = "The desktop refused Verbastra permission to type keys";
inline constexpr const char* kNoClipboardInterface =
    "This desktop lets Verbastra type keys but not read the clipboard: xdg-desktop-portal 1.18 or newer is needed";
inline constexpr const char* kClipboardNotGranted =
    "The desktop did not give Verbastra access to the clipboard in its remote desktop session";
inline constexpr const char* kNoPrimary =
    "This desktop's clipboard portal has no primary selection: Verbastra cannot offer text for Shift+Insert";
}  // namespace remote_desktop_text

// One RemoteDesktop session for the program's life: CreateSession, RequestClipboard (where the
// portal has the Clipboard interface), SelectDevices with the keyboard and a restore token kept in
// the keyring, then Start, which shows the desktop's dialog unless the token still holds. It is
// opened again when the desktop closes it.
//
// Thread rule: opening blocks (portal round trips, the user's dialog, the keyring), so it runs on
// a thread of its own (openInBackground) or on the calling worker thread (awaitOpen), never on
// the GTK main thread. The portal's signals (Session.Closed and the Clipboard signals) are
// dispatched on the GTK main loop. state(), handle() and the clipboard fields are safe from any
// thread.
class RemoteDesktopSession {
public:
    struct Options {
        std::string busAddress;
        std::shared_ptr<SecretStore> secrets;
        // How long the user gets to answer the desktop's dialog.
        std::chrono::milliseconds answerLimit{std::chrono::seconds(60)};
        // A session the desktop closes sooner than this after it opened is reopened on its next
        // use, not at once: a desktop that keeps closing it is not asked again and again.
        std::chrono::milliseconds reopenAtOnceAfter{std::chrono::seconds(10)};
    };

    // What the clipboard hears from the portal, on the GTK main loop.
    struct ClipboardEvents {
        // SelectionOwnerChanged: the text types the new owner offers, and whether that is us.
        std::function<void(std::vector<std::string> mimeTypes, bool ownedBySession)> ownerChanged;
        // SelectionTransfer: another program asks for the offered text.
        std::function<void(std::string mimeType, std::uint32_t serial)> transferRequested;
        // The session went away: whatever was offered is gone.
        std::function<void()> sessionEnded;
    };

    // Asks the bus whether the portal offers RemoteDesktop (and Clipboard), within a bounded
    // time; nothing is opened yet.
    static std::shared_ptr<RemoteDesktopSession> create(Options options);
    ~RemoteDesktopSession();
    RemoteDesktopSession(const RemoteDesktopSession&) = delete;
    RemoteDesktopSession& operator=(const RemoteDesktopSession&) = delete;

    bool offered() const { return offered_; }
    bool clipboardInterfaceOffered() const { return clipboardInterface_; }
    RemoteDesktopState state() const;

    // Starts opening on a thread of the session's own unless it is open, being opened, or was
    // refused a short while ago. Returns at once; any thread.
    void openInBackground();
    // Opens the session unless it is open (waiting for an opening under way); the session handle,
    // or why there is none. A refusal is answered from memory for a while, without asking the
    // desktop again. Worker threads only.
    Result<std::string> awaitOpen();
    // Runs `done` on the GTK main loop once the opening under way (or started now) has ended;
    // at once (posted) when the session is open or cannot be opened now.
    void whenOpened(std::function<void()> done);

    // The handle of the open session, or nothing.
    std::optional<std::string> handle() const;
    // Whether the open session has the clipboard.
    bool clipboardGranted() const;

    // NotifyKeyboardKeysym on the open session; checked before it returns. Worker threads.
    Status notifyKeysym(std::uint32_t keysym, bool pressed);

    void setClipboardEvents(ClipboardEvents events);

    // Writes `text` to stderr unless this session wrote it already: what the desktop lacks is said
    // once for the program's life (its one session), however many clipboards are made.
    void reportOnce(const std::string& text);

    // A call to the portal's Clipboard interface on the open session, answered on the GTK main
    // loop with the reply and the descriptors it carries.
    using ReplyCallback = std::function<void(Result<std::pair<GVariantPtr, GObjectPtr<GUnixFDList>>>)>;
    void callClipboard(const char* method, GVariant* parameters, const char* replyType, ReplyCallback done);
    // SetSelection with these types; a short call made on the GTK main thread.
    Status setSelection(const std::vector<std::string>& mimeTypes);

private:
    enum class Phase { NotYetAsked, Opening, Open, Denied, Failed };

    RemoteDesktopSession(Options options, GObjectPtr<GDBusConnection> bus, std::string owner);

    // How one attempt to open ended, when it did not.
    struct OpenFailure {
        bool refusedByUser = false;
        bool tokenRejected = false;  // the portal failed a request that carried the restore token
        std::string text;
    };
    struct Opened {
        std::string handle;
        bool clipboard = false;
    };

    Result<std::string> open();
    std::optional<Opened> openOnce(const std::optional<std::string>& token, OpenFailure& failure);
    Result<std::string> createSession();
    void closeSession(const std::string& handle);
    void keepToken(const std::optional<std::string>& token);
    void subscribeSignals();
    static void onSignal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                         const gchar* name, GVariant* parameters, gpointer data);
    void handleSignal(const gchar* path, const gchar* interface, const gchar* name, GVariant* parameters);
    bool refusedRecently() const;  // mutex_ held

    Options options_;
    GObjectPtr<GDBusConnection> bus_;
    std::string portalOwner_;  // unique name of the portal when the session was made
    bool offered_ = false;
    bool clipboardInterface_ = false;
    std::vector<guint> subscriptions_;

    std::mutex openMutex_;      // one opening at a time
    mutable std::mutex mutex_;  // everything below
    Phase phase_ = Phase::NotYetAsked;
    std::string reason_;  // why the session is not open (Denied, Failed)
    std::chrono::steady_clock::time_point refusedAt_;
    std::chrono::steady_clock::time_point openedAt_;
    std::string handle_;
    bool clipboardGranted_ = false;
    bool tokenKept_ = false;  // the keyring holds a restore token: reopening asks the user nothing
    std::thread opener_;
    std::vector<std::function<void()>> waiters_;
    ClipboardEvents clipboardEvents_;  // main thread only
    std::set<std::string> reported_;
};

// The program's session on the user's session bus, made on first use (nothing is opened then).
std::shared_ptr<RemoteDesktopSession> sharedRemoteDesktopSession();

// The KeyInjector over `session`, once it is open (opened now if need be: the desktop's dialog
// may show). Keys go out as keysyms. Worker threads.
Result<std::unique_ptr<KeyInjector>> openRemoteDesktopInjector(std::shared_ptr<RemoteDesktopSession> session);
// The Clipboard over `session`'s Clipboard interface, or one whose every call fails with the text
// saying what the desktop lacks (also written to stderr once).
std::unique_ptr<Clipboard> makePortalClipboard(std::shared_ptr<RemoteDesktopSession> session);

// The keysym a key is sent as; std::nullopt for a character with none.
std::optional<std::uint32_t> keysymFor(const Key& key);

}  // namespace verbastra
