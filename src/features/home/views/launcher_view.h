// The master window's home: the brand and four large buttons, each opening an independent window
// of its type seeded with the master's complete state. When the database cannot be opened or
// written, a page naming the file and the reason stands in their place.
#pragma once

#include "ui/screen_context.h"

#include <cairomm/surface.h>
#include <gdkmm/pixbuf.h>
#include <gio/gio.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

namespace feldora {

class LauncherView : public Gtk::Overlay {
public:
    explicit LauncherView(ScreenContext context);

    // Asks window 0 for a window of `type` with the full snapshot; completes with the answer.
    Task<void> _openIndependentWindow(std::string type);

private:
    // The picture behind the tiles. It is decoded on a worker thread (the first frame needs no
    // wait for it: the dark ground shows until it arrives) and scaled once per size.
    class Background : public Gtk::DrawingArea {
    public:
        explicit Background(const std::string& imagePath);
        ~Background() override;

    protected:
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

    private:
        static void onDecoded(GObject* source, GAsyncResult* result, gpointer self);

        GCancellable* cancellable_ = nullptr;
        Glib::RefPtr<Gdk::Pixbuf> image_;
        Cairo::RefPtr<Cairo::ImageSurface> scaled_; // the image at the last drawn size
    };

    // In place of the tiles when the database cannot be used: which file, and why.
    Gtk::Widget& makeDatabaseFailure(const std::string& path, const std::string& reason);
    Gtk::Widget& makeTile(const std::string& iconName, const std::string& label, const std::string& type);

    ScreenContext context_;
    Background background_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 14};
    Gtk::Image logo_;
    Gtk::Label title_;
    Gtk::FlowBox tiles_;
};

} // namespace feldora
