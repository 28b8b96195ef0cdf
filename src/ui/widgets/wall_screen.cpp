#include "ui/widgets/wall_screen.h"

#include <gdkmm/cursor.h>
#include <glibmm/main.h>

namespace feldora {

WallScreen::WallScreen(Gtk::Window& window) : window_(window) {
    window_.add_events(Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
    key_ = window_.signal_key_press_event().connect([this](GdkEventKey* e) { return onKey(e); }, false);
    state_ = window_.signal_window_state_event().connect(
        [this](GdkEventWindowState* e) {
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

WallScreen::~WallScreen() {
    key_.disconnect();
    state_.disconnect();
    motion_.disconnect();
    hideTimer_.disconnect();
    showPointer();
}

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

void WallScreen::showPointer() {
    if (pointerHidden_ && window_.get_window()) {
        window_.get_window()->set_cursor();
    }
    pointerHidden_ = false;
}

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
