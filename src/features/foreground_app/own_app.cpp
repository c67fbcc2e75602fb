#include "features/foreground_app/own_app.h"

#include <glib.h>

#include "common/glib_ptr.h"

namespace verbastra {

bool isOwnApp(std::string_view name) {
    // Process names need not be valid UTF-8; invalid bytes become U+FFFD first, since
    // g_utf8_strdown expects valid text. It then maps the whole of Unicode, not just ASCII.
    GPtr<gchar> valid(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())));
    GPtr<gchar> lower(g_utf8_strdown(valid.get(), -1));
    const std::string_view folded(lower.get());
    for (std::string_view marker : OWN_APP_MARKERS) {
        if (folded.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace verbastra
