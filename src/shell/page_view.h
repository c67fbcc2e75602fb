#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/facility.h"
#include "common/glib_ptr.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace verbastra {

class Dispatcher;
class PageChannels;

#ifdef VERBASTRA_TEST_HOOKS
// Test builds: when each invocation reached the back end (monotonic microseconds), so a benchmark
// can time page -> back end -> page round trips on the native side. Main thread.
void recordArrivalForBenchmark(std::int64_t monotonicMicros, const std::string& message);
Json takeArrivalsForBenchmark();
#endif

// One window's web view: loads the app's page, answers its invocations through the dispatcher,
// delivers channel messages to it, and refuses navigation away from the app's own pages.
class PageView {
public:
    // `related` (may be null) is a living view whose web process the new view shares.
    PageView(std::string label, WebKitWebContext* context, WebKitWebView* related, Dispatcher& dispatcher);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    WebKitWebView* widget() const { return view_.get(); }
    const std::string& label() const { return label_; }
    void load(const std::string& route);

    // Requests to addresses matching `patterns` skip the CORS checks; an empty list ends that.
    void setCorsAllowlist(const std::vector<std::string>& patterns);

    // Runs `script` (the body of an async function) in the page; for test drivers.
    void evaluate(const std::string& script, std::function<void(Result<Json>)> done);

private:
    static int onMessage(void* manager, void* value, void* reply, void* self);
    static int onDecidePolicy(void* view, void* decision, int type, void* self);
    static void onLoadChanged(void* view, int event, void* self);

    std::string label_;
    GObjectPtr<WebKitWebView> view_;
    Dispatcher& dispatcher_;
    std::shared_ptr<PageChannels> channels_;
    std::uint64_t pageId_ = 0;
};

}  // namespace verbastra
