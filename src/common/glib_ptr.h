#pragma once

#include <glib.h>

#include <memory>

namespace verbastra {

// Owners for what GLib hands out: memory to release with g_free, and errors.
struct GFree {
    void operator()(void* p) const { g_free(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GFree>;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace verbastra
