/*
 * Adapts a window to a large screen in two independent ways. wallScale derives a factor from the
 * window's size, and scaleTextWithWindow turns it into a font size that follows the window.
 * WallScreen listens to the window's key, state and motion events: they keep the full screen flag
 * up to date, and that flag decides whether the hide timer is started. Leaving full screen stops
 * the timer and brings the pointer back.
 */
#include "ui/widgets/wall_screen.h"

#include <gdkmm/cursor.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <sigc++/adaptors/track_obj.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace feldora {

// A widget that is not in a realized window yet gets 1. Otherwise the tighter direction decides:
// 2560 × 1080 gives ratios 2.0 and 1.5, so 1.5, and 1024 × 768 gives 0.8 and 1.07, which is raised
// to 1.
double wallScale(const Gtk::Widget& widget) {
    const auto* window = dynamic_cast<const Gtk::Window*>(widget.get_toplevel());
    if (!window || !window->get_realized()) {
        return 1.0;
    }
    const double width = window->get_allocated_width(), height = window->get_allocated_height();
    return std::max(1.0, std::min(width / 1280.0, height / 720.0));
}

void scaleTextWithWindow(Gtk::Widget& widget) {
    auto provider = Gtk::CssProvider::create();
    widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The percentage applied last, shared by all calls of the handler. It starts at 100, so a
    // window that never grows past the base size never loads a style.
    auto percent = std::make_shared<int>(100);
    widget.signal_size_allocate().connect([&widget, provider, percent](Gtk::Allocation&) {
        // In steps of 5 %, so that a size that moves by a pixel does not restyle the screen.
        const int now = int(std::lround(wallScale(widget) * 20.0)) * 5;
        // A scale of 1.52 gives 30.4, rounded to 30 and so 150 %; 1.53 gives 30.6, so 31 and 155
        // %. Stopping on an equal value also ends the cycle in which the new font size causes
        // another allocation.
        if (now == *percent) {
            return;
        }
        *percent = now;
        // Changed after this allocation: a style change inside it would start a new layout now.
        // (The slot goes with the widget.)
        Glib::signal_idle().connect_once(sigc::track_obj(
            [&widget, provider, now] {
                provider->load_from_data("* { font-size: " + std::to_string(now) + "%; }");
                // Every text below measures itself again with the new size.
                widget.reset_style();
            },
            widget));
    });
}

WallScreen::WallScreen(Gtk::Window& window) : window_(window) {
    window_.add_events(Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
    // Connected ahead of the window's default handler, so F11 and Escape are seen before the
    // focused widget gets them.
    key_ = window_.signal_key_press_event().connect([this](GdkEventKey* e) { return onKey(e); }, false);
    state_ = window_.signal_window_state_event().connect(
        [this](GdkEventWindowState* e) {
            // Also catches changes that did not come from onKey, such as full screen ended by the
            // window manager.
            fullscreen_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            if (fullscreen_) {
                hidePointerLater();
            } else {
                hideTimer_.disconnect();
                showPointer();
            }
            return false;
        },
        false);
    motion_ = window_.signal_motion_notify_event().connect(
        [this](GdkEventMotion*) {
            showPointer();
            if (fullscreen_) {
                hidePointerLater();
            }
            return false;
        },
        false);
}

// The handlers capture `this`, so they must go before the object does. The window has to outlive
// this object, since showPointer() still uses it here.
WallScreen::~WallScreen() {
    key_.disconnect();
    state_.disconnect();
    motion_.disconnect();
    hideTimer_.disconnect();
    showPointer();
}

// Sets the flag at once instead of waiting for a state event. Returning true consumes the key;
// Escape outside full screen is passed on, so that it keeps its usual meaning there.
bool WallScreen::onKey(GdkEventKey* event) {
    if (event->keyval == GDK_KEY_F11) {
        fullscreen_ = !fullscreen_;
        if (fullscreen_) {
            window_.fullscreen();
            hidePointerLater();
        } else {
            window_.unfullscreen();
            hideTimer_.disconnect();
            showPointer();
        }
        return true;
    }
    if (event->keyval == GDK_KEY_Escape && fullscreen_) {
        fullscreen_ = false;
        window_.unfullscreen();
        hideTimer_.disconnect();
        showPointer();
        return true;
    }
    return false;
}

// set_cursor() without an argument drops the window's own cursor, so the inherited one shows
// again. It is called only after a hide, not on every mouse movement.
void WallScreen::showPointer() {
    if (pointerHidden_ && window_.get_window()) {
        window_.get_window()->set_cursor();
    }
    pointerHidden_ = false;
}

// Replaces a running timer, so the wait counts from the latest call. The callback checks full
// screen again when it fires, and returns false to run once.
void WallScreen::hidePointerLater() {
    hideTimer_.disconnect();
    hideTimer_ = Glib::signal_timeout().connect(
        [this] {
            if (fullscreen_ && window_.get_window()) {
                window_.get_window()->set_cursor(Gdk::Cursor::create(window_.get_display(), "none"));
                pointerHidden_ = true;
            }
            return false;
        },
        kPointerHideMs);
}

} // namespace feldora
