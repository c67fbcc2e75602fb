// Renders the application icon's SVG source to a square PNG of one size (run at build time):
//   render_icon SOURCE.svg SIZE OUTPUT.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon SOURCE.svg SIZE OUTPUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (image && !gdk_pixbuf_save(image, argv[3], "png", &error, nullptr)) g_clear_object(&image);
    if (!image) {
        std::fprintf(stderr, "render_icon: %s\n", error ? error->message : "cannot render");
        return 1;
    }
    g_object_unref(image);
    return 0;
}
