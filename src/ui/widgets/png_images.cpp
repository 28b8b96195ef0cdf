#include "ui/widgets/png_images.h"

namespace feldora {

GdkPixbuf* decodePng(const std::string& path, GError** error) {
    gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &bytes, &length, error)) {
        return nullptr;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", error);
    GdkPixbuf* picture = nullptr;
    if (loader) {
        const bool written =
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes), length, error);
        // Closed in any case; its error only counts when writing went well.
        const bool closed = gdk_pixbuf_loader_close(loader, written ? error : nullptr);
        if (written && closed) {
            if (GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader)) {
                picture = GDK_PIXBUF(g_object_ref(decoded));
            }
        }
        g_object_unref(loader);
    }
    g_free(bytes);
    if (!picture && error && !*error) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Kein PNG-Bild: %s",
                    path.c_str());
    }
    return picture;
}

Cairo::RefPtr<Cairo::ImageSurface> loadPngSurface(const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    return Cairo::RefPtr<Cairo::ImageSurface>(new Cairo::ImageSurface(surface, true));
}

} // namespace feldora
