#pragma once

#include <string>
#include <string_view>

typedef struct _GdkPixbuf GdkPixbuf;

namespace verbastra {

// The application icon as PNG bytes, compiled into the program.
std::string_view appIconPng();

// The icon as a pixbuf (a new reference), or null when it cannot be decoded.
GdkPixbuf* loadAppIcon();

}  // namespace verbastra
