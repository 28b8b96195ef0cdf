// Our own pictures (icon, background, logos, rendered tile icons) are PNGs. They are decoded by
// the PNG loader directly: finding a file's type otherwise loads the system's MIME database, once
// per process and behind a lock that every other thread decoding a picture then waits for — on the
// way to the first frame.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdkmm/pixbuf.h>

#include <string>

namespace feldora {

// A new pixbuf, or nullptr with `error` set. Safe on any thread.
GdkPixbuf* decodePng(const std::string& path, GError** error);

// The picture, or null when the file cannot be read or decoded.
Glib::RefPtr<Gdk::Pixbuf> loadPng(const std::string& path);

} // namespace feldora
