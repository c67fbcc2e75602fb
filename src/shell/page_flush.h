#pragma once

#include <chrono>
#include <functional>

namespace verbastra {

class PageView;

// Asks a page to write the settings change its auto-save still holds back (the page side is
// frontend/src/state/exitFlush.ts) and calls `then` once: when the page has answered, when it
// cannot answer (a page without the hook answers at once), or after `limit`. Main thread.
void flushPageThen(PageView& page, std::chrono::milliseconds limit, std::function<void()> then);

}  // namespace verbastra
