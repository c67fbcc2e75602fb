#include "shell/app_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace verbastra {

GdkPixbuf* loadAppIcon() {
    const std::string_view png = appIconPng();
    GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    return pixbuf;
}

}  // namespace verbastra
