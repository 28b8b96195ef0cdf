// Renders symbolic SVG icons as white PNGs of one size, at build time: the launcher's first frame
// shows its tiles from these instead of loading the SVG renderer and the icon theme for them.
//
//   feldora_render_icons [--colour] <output folder> <size in pixels> <icon.svg or .png>...
//
// Each icon becomes <output folder>/<its name without .svg>.png: its shape in white, with the
// shape's coverage kept as the alpha channel (a symbolic icon is one colour on transparency).
// With --colour the pictures keep their colours (the logo, at the size it is shown).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const bool colour = argc > 1 && std::string(argv[1]) == "--colour";
    if (colour) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "Aufruf: %s [--colour] <Ausgabeordner> <Größe> <Symbol.svg>...\n", argv[0]);
        return 2;
    }
    const std::string outDir = argv[1];
    const int size = std::atoi(argv[2]);
    if (size <= 0) {
        std::fprintf(stderr, "Ungültige Größe: %s\n", argv[2]);
        return 2;
    }
    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        GError* error = nullptr;
        GdkPixbuf* loaded = gdk_pixbuf_new_from_file_at_size(argv[i], size, size, &error);
        if (!loaded) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error->message);
            g_error_free(error);
            ++failures;
            continue;
        }
        GdkPixbuf* icon = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
        g_object_unref(loaded);
        const int width = gdk_pixbuf_get_width(icon);
        const int height = gdk_pixbuf_get_height(icon);
        const int stride = gdk_pixbuf_get_rowstride(icon);
        guchar* pixels = gdk_pixbuf_get_pixels(icon);
        for (int y = 0; y < height && !colour; ++y) {
            for (int x = 0; x < width; ++x) {
                guchar* p = pixels + y * stride + x * 4;
                p[0] = p[1] = p[2] = 255;
            }
        }
        gchar* base = g_path_get_basename(argv[i]);
        std::string name = base;
        g_free(base);
        if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".svg") == 0 ||
                                name.compare(name.size() - 4, 4, ".png") == 0)) {
            name.resize(name.size() - 4);
        }
        const std::string out = outDir + "/" + name + ".png";
        if (!gdk_pixbuf_save(icon, out.c_str(), "png", &error, nullptr)) {
            std::fprintf(stderr, "%s: %s\n", out.c_str(), error->message);
            g_error_free(error);
            ++failures;
        }
        g_object_unref(icon);
    }
    return failures == 0 ? 0 : 1;
}
