/*
 * Turns PNG files into pixbufs and cairo surfaces, and holds surfaces decoded ahead of time in a
 * map keyed by path. prefetchPngSurfaces reserves a null entry for a path, a worker fills it, and
 * loadPngSurface takes the surface out or decodes the file itself. The map is shared between
 * threads: its mutex is held while the map is touched, but not while a file is being decoded.
 */
#include "ui/widgets/png_images.h"

#include "platform/async/task.h"

#include <map>
#include <memory>
#include <mutex>

namespace feldora {

// The caller owns the returned pixbuf and must unref it. `error` may be null; otherwise it must
// point to a null GError, as GLib requires.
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
                // The loader owns its pixbuf, so a reference is taken before the loader is
                // released below.
                picture = GDK_PIXBUF(g_object_ref(decoded));
            }
        }
        g_object_unref(loader);
    }
    g_free(bytes);
    // Covers a loader that reports success but yields no pixbuf.
    if (!picture && error && !*error) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Kein PNG-Bild: %s",
                    path.c_str());
    }
    return picture;
}

namespace {

// Pictures read ahead: null while the worker reads it, the surface (or an error surface) after.
struct Prefetched {
    std::mutex mutex;
    std::map<std::string, cairo_surface_t*> pictures;
};
Prefetched& prefetched() {
    static Prefetched* instance = new Prefetched(); // outlives a worker still reading at exit
    return *instance;
}

// Takes a picture read ahead; null when there is none (or it is still being read).
cairo_surface_t* takePrefetched(const std::string& path) {
    Prefetched& p = prefetched();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = p.pictures.find(path);
    // A null entry stays in the map, so the worker can still fill it for a later load or a drop.
    if (it == p.pictures.end() || !it->second) {
        return nullptr;
    }
    cairo_surface_t* surface = it->second;
    p.pictures.erase(it);
    return surface;
}

} // namespace

Cairo::RefPtr<Cairo::ImageSurface> loadPngSurface(const std::string& path) {
    cairo_surface_t* surface = takePrefetched(path);
    if (!surface) {
        // Cairo reports failure through an error surface, not with null, so the one status check
        // below serves both sources.
        surface = cairo_image_surface_create_from_png(path.c_str());
    }
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    return Cairo::RefPtr<Cairo::ImageSurface>(new Cairo::ImageSurface(surface, true));
}

void prefetchPngSurfaces(std::vector<std::string> paths) {
    {
        Prefetched& p = prefetched();
        std::lock_guard<std::mutex> lock(p.mutex);
        for (const std::string& path : paths) {
            // emplace leaves an existing entry alone, so a surface already read is not overwritten
            // and leaked.
            p.pictures.emplace(path, nullptr);
        }
    }
    runOnWorkerThread([paths = std::move(paths)] {
        for (const std::string& path : paths) {
            cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
            Prefetched& p = prefetched();
            std::lock_guard<std::mutex> lock(p.mutex);
            auto it = p.pictures.find(path);
            if (it != p.pictures.end() && !it->second) {
                it->second = surface;
            } else {
                cairo_surface_destroy(surface); // read meanwhile, or dropped
            }
        }
    });
}

// Clearing the entries also reaches a worker still reading: it finds no entry for its path and
// destroys the surface itself.
void dropPrefetchedPngSurfaces() {
    Prefetched& p = prefetched();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (auto& [path, surface] : p.pictures) {
        if (surface) {
            cairo_surface_destroy(surface);
        }
    }
    p.pictures.clear();
}

} // namespace feldora
