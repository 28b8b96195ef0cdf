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

#include <string>
#include <vector>

namespace feldora {

class LauncherView : public Gtk::Overlay {
public:
    explicit LauncherView(ScreenContext context);

    // The pictures of its first frame (logo and tile icons), to be read ahead while the window
    // is made.
    static std::vector<std::string> pictures();

    // Asks window 0 for a window of `type` with the full snapshot; completes with the answer.
    Task<void> _openIndependentWindow(std::string type);

private:
    // The picture behind the tiles, scaled to cover the area. Decoding and scaling run on a worker
    // thread, started after the first frame: the dark ground shows until the picture arrives, and
    // a new size is scaled again on the worker from the decoded picture.
    class Background : public Gtk::DrawingArea {
    public:
        explicit Background(std::string imagePath);
        ~Background() override;

    protected:
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

    private:
        void startScaling(int width, int height);
        static void onScaled(GObject* source, GAsyncResult* result, gpointer self);

        std::string imagePath_;
        GCancellable* cancellable_ = nullptr;
        bool working_ = false;
        bool unreadable_ = false;
        Glib::RefPtr<Gdk::Pixbuf> image_;           // decoded once
        Cairo::RefPtr<Cairo::ImageSurface> scaled_; // the picture at the size last asked for
    };

    // In place of the tiles when the database cannot be used: which file, and why.
    Gtk::Widget& makeDatabaseFailure(const std::string& path, const std::string& reason);

    struct Tile {
        const char* iconName;
        const char* label;
        const char* type;
    };
    static const Tile kTiles[4];
    static std::string logoPath();
    static std::string iconPath(const std::string& iconName);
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
