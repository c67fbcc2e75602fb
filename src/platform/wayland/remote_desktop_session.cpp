// The program's RemoteDesktop portal session (see remote_desktop_session.h).
//
// The session opens when the program starts, where the clipboard goes through the portal (see
// makeRemoteDesktopClipboard), else at the first keystroke: the desktop's dialog then shows when
// the user starts Verbastra rather than in the middle of a run whose selection would be lost to it.
// The restore token the portal returns is kept in the keyring, so later starts ask nothing.

#include "platform/wayland/remote_desktop_session.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "common/callback_data.h"
#include "common/glib_ptr.h"
#include "common/main_thread.h"

namespace verbastra {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kClipboardInterface = "org.freedesktop.portal.Clipboard";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

// Device types and persist modes as the portal numbers them.
constexpr guint32 kKeyboardDevice = 1;
constexpr guint32 kPersistUntilRevoked = 2;
// Response code of a request the portal failed (as opposed to the user's refusal, 1).
constexpr guint32 kResponseFailed = 2;

// The portal answers a property read from memory; being started by the bus at login takes it a
// few hundred milliseconds.
constexpr int kProbeTimeoutMs = 2000;
// CreateSession and SelectDevices ask the user nothing: the portal answers at once.
constexpr std::chrono::milliseconds kSetupAnswerLimit = 5s;
// Plain calls on an open session (keys, RequestClipboard, SetSelection) are answered at once.
constexpr int kCallTimeoutMs = 5000;
// After the user refused, the desktop is not asked again for this long: every shortcut press
// would otherwise show the dialog again.
constexpr auto kAskAgainAfterRefusal = 5min;
// After the portal failed or did not answer, the next use tries again once this has passed.
constexpr auto kRetryAfterFailure = 10s;

std::string stringResult(GVariant* results, const char* key) {
    GVariantPtr value(g_variant_lookup_value(results, key, nullptr));
    if (!value) return {};
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
        return g_variant_get_string(value.get(), nullptr);
    }
    return {};
}

}  // namespace

std::shared_ptr<RemoteDesktopSession> RemoteDesktopSession::create(Options options) {
    GObjectPtr<GDBusConnection> bus = portal::connectTo(options.busAddress);
    std::string owner;
    bool offered = false;
    bool clipboard = false;
    if (bus && portal::interfaceVersion(bus.get(), kRemoteDesktopInterface, kProbeTimeoutMs)) {
        owner = portal::ownerOf(bus.get(), portal::kBusName, kProbeTimeoutMs);
        offered = !owner.empty();
        clipboard = offered && portal::interfaceVersion(bus.get(), kClipboardInterface, kProbeTimeoutMs).has_value();
    }
    std::shared_ptr<RemoteDesktopSession> session(
        new RemoteDesktopSession(std::move(options), std::move(bus), std::move(owner)));
    session->offered_ = offered;
    session->clipboardInterface_ = clipboard;
    if (offered) session->subscribeSignals();
    return session;
}

RemoteDesktopSession::RemoteDesktopSession(Options options, GObjectPtr<GDBusConnection> bus, std::string owner)
    : options_(std::move(options)), bus_(std::move(bus)), portalOwner_(std::move(owner)) {}

RemoteDesktopSession::~RemoteDesktopSession() {
    std::thread opener;
    {
        std::lock_guard guard(mutex_);
        opener = std::move(opener_);
    }
    if (opener.joinable()) opener.join();
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
    if (!handle_.empty()) {
        g_dbus_connection_call(bus_.get(), portalOwner_.c_str(), handle_.c_str(), kSessionInterface, "Close", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    // Queued sends must leave before the connection goes, or the Close is lost.
    if (bus_) g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void RemoteDesktopSession::subscribeSignals() {
    // Dispatched on the GTK main loop whichever thread made the session.
    g_main_context_push_thread_default(g_main_context_default());
    for (const char* interface : {kSessionInterface, kClipboardInterface}) {
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(bus_.get(), portalOwner_.c_str(), interface,
                                                                    nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                    onSignal, this, nullptr));
    }
    g_main_context_pop_thread_default(g_main_context_default());
}

RemoteDesktopState RemoteDesktopSession::state() const {
    std::lock_guard guard(mutex_);
    RemoteDesktopState state;
    state.clipboardOffered = clipboardInterface_;
    if (!offered_) return state;
    switch (phase_) {
        case Phase::NotYetAsked:
            state.kind = RemoteDesktopState::Kind::NotYetAsked;
            break;
        case Phase::Opening:
            state.kind = RemoteDesktopState::Kind::Asking;
            break;
        case Phase::Open:
            state.kind = RemoteDesktopState::Kind::Granted;
            state.clipboardGranted = clipboardGranted_;
            break;
        case Phase::Denied:
            state.kind = RemoteDesktopState::Kind::Denied;
            state.reason = reason_;
            break;
        case Phase::Failed:
            state.kind = RemoteDesktopState::Kind::Failed;
            state.reason = reason_;
            break;
    }
    return state;
}

bool RemoteDesktopSession::refusedRecently() const {
    const auto since = std::chrono::steady_clock::now() - refusedAt_;
    if (phase_ == Phase::Denied) return since < kAskAgainAfterRefusal;
    if (phase_ == Phase::Failed) return since < kRetryAfterFailure;
    return false;
}

void RemoteDesktopSession::openInBackground() {
    std::thread previous;
    {
        std::lock_guard guard(mutex_);
        if (!offered_ || phase_ == Phase::Open || phase_ == Phase::Opening || refusedRecently()) return;
        phase_ = Phase::Opening;
        previous = std::move(opener_);
        opener_ = std::thread([this] { (void)awaitOpen(); });
    }
    // The earlier opener has ended its opening; only its last steps may still run.
    if (previous.joinable()) previous.join();
}

Result<std::string> RemoteDesktopSession::awaitOpen() {
    g_assert(!main_thread::isCurrent());
    std::lock_guard opening(openMutex_);  // an opening under way ends first
    {
        std::lock_guard guard(mutex_);
        if (!offered_) return fail("this desktop offers no remote desktop portal");
        if (phase_ == Phase::Open) return handle_;
        // An opening announced by openInBackground is this one (or ended before we got here).
        if (phase_ != Phase::Opening && refusedRecently()) return fail(reason_);
        phase_ = Phase::Opening;
    }
    Result<std::string> outcome = open();
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard guard(mutex_);
        waiters = std::move(waiters_);
        waiters_.clear();
    }
    for (auto& waiter : waiters) main_thread::post(std::move(waiter));
    return outcome;
}

void RemoteDesktopSession::whenOpened(std::function<void()> done) {
    openInBackground();
    {
        std::lock_guard guard(mutex_);
        if (phase_ == Phase::Opening) {
            waiters_.push_back(std::move(done));
            return;
        }
    }
    main_thread::post(std::move(done));
}

std::optional<std::string> RemoteDesktopSession::handle() const {
    std::lock_guard guard(mutex_);
    if (phase_ != Phase::Open) return std::nullopt;
    return handle_;
}

bool RemoteDesktopSession::clipboardGranted() const {
    std::lock_guard guard(mutex_);
    return phase_ == Phase::Open && clipboardGranted_;
}

// Runs with openMutex_ held; records the outcome under mutex_.
Result<std::string> RemoteDesktopSession::open() {
    std::optional<std::string> token;
    if (options_.secrets) {
        auto found = options_.secrets->lookup(kRemoteDesktopTokenKey);
        if (found) {
            token = std::move(found.value());
        } else {
            // The dialog shows again; the keyring's text never holds the token itself.
            std::fprintf(stderr, "verbastra: the remote desktop permission could not be read from the keyring: %s\n",
                         found.error().c_str());
        }
    }

    OpenFailure failure;
    std::optional<Opened> opened = openOnce(token, failure);
    if (!opened && failure.tokenRejected) {
        // A token the portal no longer takes (a changed desktop, a revoked permission): dropped,
        // and the user is asked once without it.
        keepToken(std::nullopt);
        failure = OpenFailure{};
        opened = openOnce(std::nullopt, failure);
    }

    std::lock_guard guard(mutex_);
    if (opened) {
        phase_ = Phase::Open;
        handle_ = opened->handle;
        clipboardGranted_ = opened->clipboard;
        reason_.clear();
        openedAt_ = std::chrono::steady_clock::now();
        return handle_;
    }
    phase_ = failure.refusedByUser ? Phase::Denied : Phase::Failed;
    reason_ = failure.text;
    refusedAt_ = std::chrono::steady_clock::now();
    handle_.clear();
    clipboardGranted_ = false;
    return fail(reason_);
}

Result<std::string> RemoteDesktopSession::createSession() {
    const std::string token = portal::newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
    auto answer = portal::callAndAwaitResponse(bus_.get(), portalOwner_, kRemoteDesktopInterface, "CreateSession",
                                               g_variant_new("(a{sv})", &options), token, kSetupAnswerLimit);
    if (!answer) return fail(answer.error());
    if (answer.value().code != portal::kResponseSuccess) {
        return fail("the desktop's remote desktop portal could not open a session");
    }
    // An object path by the documentation; portals before 1.18 send it as a string.
    std::string handle = stringResult(answer.value().results.get(), "session_handle");
    if (handle.empty() || !g_variant_is_object_path(handle.c_str())) {
        return fail("the desktop's remote desktop portal opened a session without a handle");
    }
    return handle;
}

void RemoteDesktopSession::closeSession(const std::string& handle) {
    g_dbus_connection_call(bus_.get(), portalOwner_.c_str(), handle.c_str(), kSessionInterface, "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// The token from Start replaces the one used: the portal takes each token once only.
void RemoteDesktopSession::keepToken(const std::optional<std::string>& token) {
    if (!options_.secrets) return;
    const Status kept = token ? options_.secrets->store(kRemoteDesktopTokenKey, *token)
                              : options_.secrets->remove(kRemoteDesktopTokenKey);
    {
        std::lock_guard guard(mutex_);
        tokenKept_ = kept && token.has_value();
    }
    if (!kept) {
        std::fprintf(stderr, "verbastra: the remote desktop permission could not be kept in the keyring: %s\n",
                     kept.error().c_str());
    }
}

std::optional<RemoteDesktopSession::Opened> RemoteDesktopSession::openOnce(const std::optional<std::string>& token,
                                                                           OpenFailure& failure) {
    auto created = createSession();
    if (!created) {
        failure.text = created.error();
        return std::nullopt;
    }
    const std::string handle = created.value();
    auto abandon = [&](std::string text) -> std::optional<Opened> {
        closeSession(handle);
        failure.text = std::move(text);
        return std::nullopt;
    };

    // Asked before Start, as the Clipboard interface wants; a refusal only leaves it out.
    bool clipboardRequested = false;
    if (clipboardInterface_) {
        GError* rawError = nullptr;
        GVariantPtr reply(g_dbus_connection_call_sync(
            bus_.get(), portalOwner_.c_str(), portal::kObjectPath, kClipboardInterface, "RequestClipboard",
            g_variant_new("(o@a{sv})", handle.c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
            nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &rawError));
        GErrorPtr error(rawError);
        clipboardRequested = static_cast<bool>(reply);
        if (!reply) {
            std::fprintf(stderr, "verbastra: the desktop's clipboard portal refused RequestClipboard: %s\n",
                         error->message);
        }
    }

    {
        const std::string requestToken = portal::newToken();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(requestToken.c_str()));
        g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
        g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
        if (token) g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(token->c_str()));
        auto answer = portal::callAndAwaitResponse(bus_.get(), portalOwner_, kRemoteDesktopInterface, "SelectDevices",
                                                   g_variant_new("(oa{sv})", handle.c_str(), &options), requestToken,
                                                   kSetupAnswerLimit);
        if (!answer) return abandon(answer.error());
        if (answer.value().code == portal::kResponseCancelled) {
            failure.refusedByUser = true;
            return abandon(remote_desktop_text::kDenied);
        }
        if (answer.value().code != portal::kResponseSuccess) {
            failure.tokenRejected = token.has_value();
            return abandon("the desktop's remote desktop portal refused to give Verbastra a keyboard");
        }
    }

    const std::string requestToken = portal::newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(requestToken.c_str()));
    // The desktop's dialog, unless the restore token still holds.
    auto answer = portal::callAndAwaitResponse(bus_.get(), portalOwner_, kRemoteDesktopInterface, "Start",
                                               g_variant_new("(osa{sv})", handle.c_str(), "", &options), requestToken,
                                               options_.answerLimit);
    if (!answer) return abandon(answer.error());
    if (answer.value().code == portal::kResponseCancelled) {
        failure.refusedByUser = true;
        return abandon(remote_desktop_text::kDenied);
    }
    if (answer.value().code != portal::kResponseSuccess) {
        failure.tokenRejected = token.has_value() && answer.value().code == kResponseFailed;
        return abandon("the desktop's remote desktop portal could not start the session");
    }
    GVariant* results = answer.value().results.get();
    guint32 devices = 0;
    if (!g_variant_lookup(results, "devices", "u", &devices) || (devices & kKeyboardDevice) == 0) {
        keepToken(std::nullopt);
        failure.refusedByUser = true;
        return abandon("The desktop gave Verbastra no keyboard: it cannot type keys");
    }
    gboolean clipboardEnabled = FALSE;
    if (!g_variant_lookup(results, "clipboard_enabled", "b", &clipboardEnabled)) clipboardEnabled = FALSE;
    const std::string newToken = stringResult(results, "restore_token");
    keepToken(newToken.empty() ? std::nullopt : std::optional<std::string>(newToken));
    return Opened{handle, clipboardRequested && clipboardEnabled};
}

Status RemoteDesktopSession::notifyKeysym(std::uint32_t keysym, bool pressed) {
    const auto session = handle();
    if (!session) {
        const RemoteDesktopState now = state();
        return fail(now.reason.empty() ? "the remote desktop session is not open" : now.reason);
    }
    GError* rawError = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), portalOwner_.c_str(), portal::kObjectPath, kRemoteDesktopInterface, "NotifyKeyboardKeysym",
        g_variant_new("(o@a{sv}iu)", session->c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0),
                      static_cast<gint32>(keysym), pressed ? 1u : 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &rawError));
    GErrorPtr error(rawError);
    if (!reply) return fail(std::string("the desktop's remote desktop portal refused the key: ") + error->message);
    return ok();
}

void RemoteDesktopSession::reportOnce(const std::string& text) {
    {
        std::lock_guard guard(mutex_);
        if (!reported_.insert(text).second) return;
    }
    std::fprintf(stderr, "verbastra: %s\n", text.c_str());
}

void RemoteDesktopSession::setClipboardEvents(ClipboardEvents events) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    clipboardEvents_ = std::move(events);
}

namespace {

void onClipboardReply(GObject* source, GAsyncResult* result, const RemoteDesktopSession::ReplyCallback& done) {
    GUnixFDList* rawFds = nullptr;
    GError* rawError = nullptr;
    GVariantPtr reply(
        g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &rawFds, result, &rawError));
    GErrorPtr error(rawError);
    GObjectPtr<GUnixFDList> fds(rawFds);
    try {
        if (!reply) {
            done(fail(std::string("the desktop's clipboard portal refused: ") + error->message));
            return;
        }
        done(std::make_pair(std::move(reply), std::move(fds)));
    } catch (...) {
        // Nothing may cross GLib's dispatch; the caller's callback owns its failures.
        std::fprintf(stderr, "verbastra: a clipboard portal reply could not be handled\n");
    }
}

}  // namespace

void RemoteDesktopSession::callClipboard(const char* method, GVariant* parameters, const char* replyType,
                                         ReplyCallback done) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    GVariantPtr owned(g_variant_ref_sink(parameters));
    // Answered on the thread-default context of now: the GTK main loop.
    const AsyncReady ready = onceReady(
        [done = std::move(done)](GObject* source, GAsyncResult* result) { onClipboardReply(source, result, done); });
    g_dbus_connection_call_with_unix_fd_list(bus_.get(), portalOwner_.c_str(), portal::kObjectPath, kClipboardInterface,
                                             method, owned.get(), G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                             kCallTimeoutMs, nullptr, nullptr, ready.callback, ready.data);
}

Status RemoteDesktopSession::setSelection(const std::vector<std::string>& mimeTypes) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    const auto session = handle();
    if (!session) return fail("the remote desktop session is not open");
    GVariantBuilder types;
    g_variant_builder_init(&types, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& type : mimeTypes) g_variant_builder_add(&types, "s", type.c_str());
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "mime_types", g_variant_builder_end(&types));
    GError* rawError = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(bus_.get(), portalOwner_.c_str(), portal::kObjectPath,
                                                  kClipboardInterface, "SetSelection",
                                                  g_variant_new("(oa{sv})", session->c_str(), &options), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &rawError));
    GErrorPtr error(rawError);
    if (!reply) return fail(std::string("the desktop's clipboard portal refused the text: ") + error->message);
    return ok();
}

void RemoteDesktopSession::onSignal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                                    const gchar* name, GVariant* parameters, gpointer data) {
    auto* self = static_cast<RemoteDesktopSession*>(data);
    // Only the portal speaks for the desktop: another client of the bus could send the same
    // signals to read or replace what the program offers.
    if (!sender || self->portalOwner_ != sender) return;
    try {
        self->handleSignal(path, interface, name, parameters);
    } catch (...) {
        // Nothing may cross GLib's dispatch.
        std::fprintf(stderr, "verbastra: a signal of the remote desktop portal could not be handled\n");
    }
}

void RemoteDesktopSession::handleSignal(const gchar* path, const gchar* interface, const gchar* name,
                                        GVariant* parameters) {
    const std::string_view iface(interface);
    const std::string_view member(name);
    const auto current = handle();
    if (!current) return;

    if (iface == kSessionInterface && member == "Closed") {
        if (*current != path) return;
        bool reopen = false;
        {
            std::lock_guard guard(mutex_);
            handle_.clear();
            clipboardGranted_ = false;
            phase_ = Phase::NotYetAsked;
            reopen = tokenKept_ && std::chrono::steady_clock::now() - openedAt_ >= options_.reopenAtOnceAfter;
        }
        if (clipboardEvents_.sessionEnded) clipboardEvents_.sessionEnded();
        // Silent with the restore token, so the clipboard is back before the next run. Without
        // one it would put the dialog in front of a user who just stopped the session: it waits
        // for the next use, as does a session closed soon after it opened.
        if (reopen) openInBackground();
        return;
    }
    if (iface != kClipboardInterface) return;
    if (member == "SelectionOwnerChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sv})"))) {
        const gchar* session = nullptr;
        GVariant* rawOptions = nullptr;
        g_variant_get(parameters, "(&o@a{sv})", &session, &rawOptions);
        GVariantPtr options(rawOptions);
        if (*current != session) return;
        std::vector<std::string> types;
        if (GVariantPtr listed{g_variant_lookup_value(options.get(), "mime_types", G_VARIANT_TYPE_STRING_ARRAY)}) {
            gsize count = 0;
            // The container is ours, the strings in it the variant's.
            const GPtr<const gchar*> strings(g_variant_get_strv(listed.get(), &count));
            for (gsize i = 0; i < count; ++i) types.emplace_back(strings.get()[i]);
        }
        gboolean owned = FALSE;
        if (!g_variant_lookup(options.get(), "session_is_owner", "b", &owned)) owned = FALSE;
        if (clipboardEvents_.ownerChanged) clipboardEvents_.ownerChanged(std::move(types), owned);
    } else if (member == "SelectionTransfer" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osu)"))) {
        const gchar* session = nullptr;
        const gchar* mimeType = nullptr;
        guint32 serial = 0;
        g_variant_get(parameters, "(&o&su)", &session, &mimeType, &serial);
        if (*current != session) return;
        if (clipboardEvents_.transferRequested) clipboardEvents_.transferRequested(mimeType, serial);
    }
}

std::shared_ptr<RemoteDesktopSession> sharedRemoteDesktopSession() {
    static std::once_flag made;
    // Never destroyed: an opening may be waiting for the user's dialog when the program exits.
    static std::shared_ptr<RemoteDesktopSession>* shared = nullptr;
    std::call_once(made, [] {
        RemoteDesktopSession::Options options;
        options.busAddress = portal::sessionBusAddress().value_or("");
        options.secrets = makeSystemSecretStore();
        shared = new std::shared_ptr<RemoteDesktopSession>(RemoteDesktopSession::create(std::move(options)));
    });
    return *shared;
}

RemoteDesktopState remoteDesktopState() { return sharedRemoteDesktopSession()->state(); }

const char* remoteDesktopStateName(RemoteDesktopState::Kind kind) {
    switch (kind) {
        case RemoteDesktopState::Kind::NotOffered:
            return "not-offered";
        case RemoteDesktopState::Kind::NotYetAsked:
            return "not-yet-asked";
        case RemoteDesktopState::Kind::Asking:
            return "asking";
        case RemoteDesktopState::Kind::Granted:
            return "granted";
        case RemoteDesktopState::Kind::Denied:
            return "denied";
        case RemoteDesktopState::Kind::Failed:
            return "failed";
    }
    return "not-offered";
}

}  // namespace verbastra
