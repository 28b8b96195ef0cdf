// The light and dark themes: neutral surfaces and the red primary colour, as CSS classes on a
// window ("feldora-dark" / "feldora-light"). Screens set their own meaning colours.
#pragma once

#include <gtkmm/window.h>

namespace feldora {

struct AppThemes {
    // Loads the style sheet and our icons once per display.
    static void install();
    static void apply(Gtk::Window& window, bool dark);
    // A dialog takes the theme of the window it belongs to.
    static void follow(Gtk::Window& dialog, Gtk::Window& parent);
    // The desktop's light/dark preference.
    static bool desktopPrefersDark();
};

} // namespace feldora
