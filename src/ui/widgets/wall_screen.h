// A window shown on a TV on the wall: F11 toggles full screen, Escape leaves it, and in full
// screen the mouse pointer hides after 3 s without movement.
#pragma once

#include <gtkmm/window.h>
#include <sigc++/connection.h>

namespace feldora {

// How much larger a wall screen draws than at 1280 × 720: the smaller of its window's two ratios
// to that size, never below 1 (a smaller window keeps the layouts as they are). Screens lay out at
// the window's size divided by it and draw scaled by it.
double wallScale(const Gtk::Widget& widget);

// Text of the widget and everything in it grows with wallScale of its window (a style of its own,
// changed when the window's size changes the scale).
void scaleTextWithWindow(Gtk::Widget& widget);

class WallScreen {
public:
    static constexpr unsigned kPointerHideMs = 3000;

    explicit WallScreen(Gtk::Window& window);
    ~WallScreen();
    WallScreen(const WallScreen&) = delete;
    WallScreen& operator=(const WallScreen&) = delete;

    // Full screen as last asked for with F11 / Escape, or as the window manager last reported it
    // (its word wins: a desktop without a window manager never reports one).
    bool isFullscreen() const { return fullscreen_; }
    bool pointerHidden() const { return pointerHidden_; }

private:
    bool onKey(GdkEventKey* event);
    void showPointer();
    void hidePointerLater();

    Gtk::Window& window_;
    bool fullscreen_ = false;
    bool pointerHidden_ = false;
    sigc::connection key_;
    sigc::connection state_;
    sigc::connection motion_;
    sigc::connection hideTimer_;
};

} // namespace feldora
