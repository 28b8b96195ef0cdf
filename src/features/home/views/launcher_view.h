// The master window's home: the brand and four large buttons, each opening an independent window
// of its type seeded with the master's complete state. When the database cannot be opened or
// written, a page naming the file and the reason stands in their place.
//
// It is the first thing the program shows, so it is drawn with few widgets: the view itself lays
// out its children and paints the background picture and the logo; the title is a label; each
// tile is one button that paints its icon and its label (which is also its accessible name).
#pragma once

#include "features/home/views/launcher_background.h"
#include "features/home/views/launcher_tile.h"
#include "features/home/views/missed_alarms_prompt.h"
#include "ui/screen_context.h"

#include <cairomm/surface.h>
#include <gdkmm/pixbuf.h>
#include <gio/gio.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <pangomm/layout.h>
#include <sigc++/trackable.h>

#include <functional>
#include <string>
#include <vector>

namespace feldora {

class LauncherView : public Gtk::Container {
public:
    explicit LauncherView(ScreenContext context);
    ~LauncherView() override;

    // The pictures of its first frame (logo and tile icons), to be read ahead while the window
    // is made.
    // The logo's file: the copy rendered at build time, unless "images/logo.png" is newer.
    static std::string logoPath();
    static std::vector<std::string> pictures();

    // Asks window 0 for a window of `type` with the full snapshot; completes with the answer.
    Task<void> _openIndependentWindow(std::string type);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
    void on_add(Gtk::Widget* child) override;
    void on_remove(Gtk::Widget* child) override;
    GType child_type_vfunc() const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    // The header row (logo, then the title) and the block below it: the tiles in rows that wrap,
    // or the database failure page.
    struct Layout {
        Gdk::Rectangle logo;
        Gdk::Rectangle title;
        std::vector<Gdk::Rectangle> body; // one per body child
        int height = 0;                   // what it needs
    };
    Layout layout(int width, int height) const;
    int headerHeight() const;
    int titleLeft() const;
    std::vector<Gtk::Widget*> body() const; // the visible children below the header row
    static void cellSize(const std::vector<Gtk::Widget*>& body, int& width, int& height);

    // In place of the tiles when the database cannot be used: which file, and why.
    // A page in place of the tiles: a heading and lines of selectable text.
    Gtk::Box& makeMessagePage(const char* name, const std::string& heading,
                              const std::vector<std::string>& lines);
    Gtk::Widget& makeDatabaseFailure(const std::string& path, const std::string& reason);
    // Another program is master of this database: this one says so and opens nothing.
    Gtk::Widget& makeAlreadyRunning(const std::string& path);
    // Asks the program that holds the database (its note in the lock) to present its launcher,
    // and says so under the message when it did.
    Task<void> bringHolderToFront(std::string holder, Gtk::Label& handedOver);

    struct Tile {
        const char* iconName;
        const char* label;
        const char* type;
    };
    static const Tile kTiles[4];
    static std::string iconPath(const std::string& iconName);

    ScreenContext context_;
    std::vector<Gtk::Widget*> children_; // the title first, then the body
    LauncherBackground background_;
    Cairo::RefPtr<Cairo::Surface> logo_; // drawn 50 pixels high (40 for the stand-in icon)
    int logoWidth_ = 0;
    int logoHeight_ = 0;
    Gtk::Label title_;
    Layout placed_;
    // Asks about timed alarms missed while the program was closed (master only).
    std::unique_ptr<MissedAlarmsPrompt> missed_;
    LifetimeToken alive_;
};

} // namespace feldora
