// The launcher's background picture, scaled to cover the area.
#pragma once

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/pixbuf.h>
#include <gio/gio.h>
#include <sigc++/trackable.h>

#include <functional>
#include <string>

namespace feldora {

// The picture behind everything, scaled to cover the area. Decoding and scaling run on a
// worker thread, started after the first frame: the dark ground shows until the picture
// arrives, and a new size is scaled again on the worker from the decoded picture.
class LauncherBackground : public sigc::trackable {
public:
    LauncherBackground(std::string imagePath, std::function<void()> redraw);
    ~LauncherBackground();
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

private:
    void startScaling(int width, int height);
    static void onScaled(GObject* source, GAsyncResult* result, gpointer self);

    std::string imagePath_;
    std::function<void()> redraw_;
    GCancellable* cancellable_ = nullptr;
    bool working_ = false;
    bool unreadable_ = false;
    Glib::RefPtr<Gdk::Pixbuf> image_;           // decoded once
    Cairo::RefPtr<Cairo::ImageSurface> scaled_; // the picture at the size last asked for
};

} // namespace feldora
