// Our own pictures (icon, background, logos, rendered tile icons) are PNGs. They are decoded by
// the PNG loader directly: finding a file's type otherwise loads the system's MIME database, once
// per process and behind a lock that every other thread decoding a picture then waits for — on the
// way to the first frame.
#pragma once

#include <cairomm/surface.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

namespace feldora {

// A new pixbuf, or nullptr with `error` set. Safe on any thread.
GdkPixbuf* decodePng(const std::string& path, GError** error);

// The picture as a surface, read by cairo's own PNG reader: GdkPixbuf's loader modules are not
// needed for it (the launcher's pictures on the first frame). Null when the file cannot be read
// or decoded. A picture read ahead by prefetchPngSurfaces is taken from there.
Cairo::RefPtr<Cairo::ImageSurface> loadPngSurface(const std::string& path);

// Reads the pictures on a worker thread, so that loadPngSurface finds them ready (the first
// window's pictures, read while the window is being made). loadPngSurface never waits for it: a
// picture not read yet is read again. What nobody has taken is dropped by dropPrefetchedPngSurfaces.
void prefetchPngSurfaces(std::vector<std::string> paths);
void dropPrefetchedPngSurfaces();

} // namespace feldora
