#include "features/foreground_app/own_app.h"

#include <glib.h>

#include <memory>

namespace verbastra {

bool isOwnApp(std::string_view name) {
    // Process names need not be valid UTF-8; invalid bytes become U+FFFD first, since
    // g_utf8_strdown expects valid text. It then maps the whole of Unicode, not just ASCII.
    using GString = std::unique_ptr<gchar, decltype(&g_free)>;
    GString valid(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())), &g_free);
    GString lower(g_utf8_strdown(valid.get(), -1), &g_free);
    const std::string_view folded(lower.get());
    for (std::string_view marker : OWN_APP_MARKERS) {
        if (folded.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace verbastra
