/*
 * Decodes the embedded PNG into a pixbuf through an in-memory stream that reads the bytes in
 * place, without copying or freeing them.
 */
#include "shell/app_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "common/glib_ptr.h"

namespace verbastra {

GdkPixbuf* loadAppIcon() {
    const std::string_view png = appIconPng();
    const GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
    return gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr);
}

}  // namespace verbastra
