#include "ui/app_view.h"

#include <glibmm/main.h>

namespace feldora {

AppView::AppView() {
    set_name("feldora-view");
    // Never focusable itself: a focusable container keeps Tab from reaching its children.
    set_can_focus(false);
    setBackground(Gdk::RGBA("#000000"));
}

void AppView::setBackground(const Gdk::RGBA& colour) {
    override_background_color(colour, Gtk::STATE_FLAG_NORMAL);
}

void AppView::setContent(Gtk::Widget& content) {
    if (Gtk::Widget* old = get_child()) {
        remove();
        (void)old;
    }
    add(content);
    content.show();
    if (!firstFrameDone_ && !firstFramePending_) {
        firstFramePending_ = true;
        // After the current task the content's widgets exist and are laid out on first map.
        Glib::signal_idle().connect_once([this] {
            firstFramePending_ = false;
            firstFrameDone_ = true;
            firstFrame_.emit();
        });
    }
}

} // namespace feldora
