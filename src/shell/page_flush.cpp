#include "shell/page_flush.h"

#include <glib.h>

#include <memory>

#include "common/main_thread.h"
#include "shell/page_view.h"

namespace verbastra {

namespace {

constexpr const char* kFlushScript =
    "const flush = window.__verbastraBeforeExit;"
    "if (typeof flush === 'function') await flush();"
    "return true;";

struct Pending {
    std::function<void()> then;
    guint timer = 0;
    bool done = false;

    void finish() {
        if (done) return;
        done = true;
        if (timer) g_source_remove(timer);
        timer = 0;
        then();
    }
};

}  // namespace

void flushPageThen(PageView& page, std::chrono::milliseconds limit, std::function<void()> then) {
    VERBASTRA_ASSERT_MAIN_THREAD();
    auto pending = std::make_shared<Pending>();
    pending->then = std::move(then);
    pending->timer = main_thread::postAfter(limit, [pending] {
        pending->timer = 0;  // the source ends itself
        pending->finish();
    });
    // A failed or refused script is an answer too: there is nothing more to wait for.
    page.evaluate(kFlushScript, [pending](Result<Json>) { pending->finish(); });
}

}  // namespace verbastra
