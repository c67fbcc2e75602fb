#include "shell/page_view.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "bridge/dispatcher.h"
#include "common/callback_data.h"
#include "common/glib_ptr.h"
#include "common/main_thread.h"
#include "common/outside_json.h"
#include "shell/app_scheme.h"

namespace verbastra {

namespace {

constexpr const char* kHandlerName = "verbastra";
// The page-side receiver of channel messages (frontend/src/bridge/transport.ts).
constexpr const char* kDeliverScript = "window.__verbastraDeliver(id, payload);";

std::atomic<std::uint64_t> gNextPageId{1};

bool consoleToStdout() {
    const char* value = std::getenv("VERBASTRA_LOG_CONSOLE");
    return value && std::string(value) == "1";
}

}  // namespace

// Where one invocation's answer goes: the page's reply and the JavaScript context its message came
// in, both held until the answer has been given. The dispatcher releases them on the main thread.
struct ReplyTarget {
    struct ReplyUnref {
        void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
    };

    ReplyTarget(WebKitScriptMessageReply* r, JSCContext* c)
        : context(refObject(c)), reply(webkit_script_message_reply_ref(r)) {}

    // In this order, so that the reply goes before the context it was built in.
    GObjectPtr<JSCContext> context;
    std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
};

// Channel messages for one page instance; a reload or a closed window makes it dead, so a
// late message never reaches a page that did not ask for it.
class PageChannels : public ChannelTarget, public std::enable_shared_from_this<PageChannels> {
public:
    explicit PageChannels(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
    ~PageChannels() override { g_weak_ref_clear(&view_); }

    void kill() { alive_ = false; }
    bool alive() const override { return alive_; }

    bool send(std::int64_t channelId, const Json& payload) override {
        if (!alive_) return false;
        main_thread::post(
            [self = shared_from_this(), channelId, text = toJsonText(payload)] { self->deliver(channelId, text); });
        return true;
    }

private:
    void deliver(std::int64_t channelId, const std::string& payload) {
        if (!alive_) return;
        const GObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(g_weak_ref_get(&view_)));
        if (!view) return;
        // The payload travels as a function argument, never as script text.
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(channelId)));
        g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
        webkit_web_view_call_async_javascript_function(view.get(), kDeliverScript, -1, g_variant_builder_end(&args),
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    GWeakRef view_;
    std::atomic<bool> alive_{true};
};

PageView::PageView(std::string label, WebKitWebContext* context, WebKitWebView* related, Dispatcher& dispatcher)
    : label_(std::move(label)), dispatcher_(dispatcher) {
    const GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), consoleToStdout());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    // Composited drawing keeps a layer tree and GPU-sized buffers per page: about twice the web
    // process's memory for pages this small, which the CPU draws smoothly.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // The pages' content policy belongs to the view: WebKit applies it to everything the view
    // loads as if each response carried it (it does not enforce a custom scheme's own headers).
    gpointer view = nullptr;
    if (related) {
        view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", manager.get(),
                            "settings", settings.get(), "default-content-security-policy", kAppContentSecurityPolicy,
                            nullptr);
    } else {
        view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager.get(),
                            "settings", settings.get(), "default-content-security-policy", kAppContentSecurityPolicy,
                            nullptr);
    }
    // A widget starts with a floating reference: the page view takes it as its own.
    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));

    g_signal_connect(manager.get(), "script-message-with-reply-received::verbastra", G_CALLBACK(onMessage), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), kHandlerName, nullptr);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    channels_ = std::make_shared<PageChannels>(view_.get());
    pageId_ = gNextPageId++;
}

PageView::~PageView() {
    channels_->kill();
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_.get());
    g_signal_handlers_disconnect_by_data(manager, this);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void PageView::load(const std::string& route) {
    webkit_web_view_load_uri(view_.get(), (std::string(kAppOrigin) + route).c_str());
}

int PageView::onMessage(void*, void* valuePtr, void* replyPtr, void* selfPtr) {
    const std::int64_t arrived = g_get_monotonic_time();
    auto* self = static_cast<PageView*>(selfPtr);
    auto* value = static_cast<JSCValue*>(valuePtr);
    auto* reply = static_cast<WebKitScriptMessageReply*>(replyPtr);
    // The answer is built in the context the message came in: WebKit's own. A second JavaScript VM
    // of the program's next to it made WebKit's heap checks fail in long runs and with large replies.
    auto target = std::make_shared<ReplyTarget>(reply, jsc_value_get_context(value));
    auto answer = [target](Result<Json> result) {
        WebKitScriptMessageReply* reply = target->reply.get();
        // Runs inside a GLib callback: nothing may escape it, and the page hears either way.
        std::string text;
        std::string error = result.ok() ? "" : result.error();
        if (result.ok()) {
            try {
                text = toJsonText(result.value());
            } catch (...) {
                error = "the answer could not be sent to the page";
            }
        }
        if (error.empty()) {
            const GObjectPtr<JSCValue> json(jsc_value_new_from_json(target->context.get(), text.c_str()));
            webkit_script_message_reply_return_value(reply, json.get());
        } else {
            webkit_script_message_reply_return_error_message(reply, error.c_str());
        }
    };

    // Only the program's own pages may call the back end.
    const char* uri = webkit_web_view_get_uri(self->view_.get());
    if (!uri || !isAppUri(uri)) {
        answer(fail("invocations are only accepted from the program's own pages"));
        return TRUE;
    }
    if (!jsc_value_is_string(value)) {
        answer(fail("invalid invocation: expected a JSON text"));
        return TRUE;
    }
    // Taken with its length: a C string would end at an embedded NUL and run a cut message.
    const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &length));
    std::string text(data ? data : "", data ? length : 0);
#ifdef VERBASTRA_TEST_HOOKS
    recordArrivalForBenchmark(arrived, text);
#else
    (void)arrived;
#endif
    Caller caller{self->label_, self->pageId_, self->channels_};
    self->dispatcher_.dispatch(text, caller, answer);
    return TRUE;
}

int PageView::onDecidePolicy(void*, void* decisionPtr, int type, void*) {
    auto* decision = static_cast<WebKitPolicyDecision*>(decisionPtr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // default handling
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);  // external links go through the URL-open facility
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || !isAppUri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void PageView::onLoadChanged(void*, int event, void* selfPtr) {
    auto* self = static_cast<PageView*>(selfPtr);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // A new document is a new page instance: its channels start empty.
    self->channels_->kill();
    self->channels_ = std::make_shared<PageChannels>(self->view_.get());
    self->pageId_ = gNextPageId++;
}

void PageView::setCorsAllowlist(const std::vector<std::string>& patterns) {
    std::vector<const gchar*> list;
    list.reserve(patterns.size() + 1);
    for (const std::string& pattern : patterns) list.push_back(pattern.c_str());
    list.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(view_.get(), patterns.empty() ? nullptr : list.data());
}

void PageView::evaluate(const std::string& script, std::function<void(Result<Json>)> done) {
    const AsyncReady ready = onceReady([finish = std::move(done)](GObject* object, GAsyncResult* result) {
        GError* rawError = nullptr;
        const GObjectPtr<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &rawError));
        const GErrorPtr error(rawError);
        if (!value) return finish(fail(error ? error->message : "script failed"));
        const GPtr<char> json(jsc_value_to_json(value.get(), 0));
        auto parsed = json ? parseOutsideJson(json.get()) : Result<Json>(Json());
        finish(parsed ? std::move(parsed.value()) : Json());
    });
    webkit_web_view_call_async_javascript_function(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   ready.callback, ready.data);
}

}  // namespace verbastra
