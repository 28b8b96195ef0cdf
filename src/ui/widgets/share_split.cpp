#include "ui/widgets/share_split.h"

#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <algorithm>

namespace feldora {

ShareSplit::ShareSplit(const std::string& handleName) {
    set_column_homogeneous(true);
    handle_.set_name("drag-handle");
    handle_.set_size_request(6, -1);
    setAccessibleName(handle_, handleName);
    addWidgetCss(handle_, "eventbox { background-color: rgba(128,128,128,0.35); }");
    handle_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    handle_.signal_realize().connect(
        [this] { handle_.get_window()->set_cursor(Gdk::Cursor::create(get_display(), "col-resize")); });
    handle_.signal_button_press_event().connect([this](GdkEventButton* e) {
        dragStartX_ = e->x_root;
        dragStarted_.emit();
        return true;
    });
    handle_.signal_button_release_event().connect([this](GdkEventButton*) {
        dragStartX_.reset();
        return true;
    });
    handle_.signal_motion_notify_event().connect([this](GdkEventMotion* e) {
        if (dragStartX_) {
            dragged_.emit(e->x_root - *dragStartX_);
        }
        return true;
    });
}

void ShareSplit::setPanes(Gtk::Widget& first, Gtk::Widget* second) {
    if (first_) {
        firstCell_.remove(*first_);
        firstCell_.remove(handle_);
    }
    first_ = &first;
    second_ = second;
    firstCell_.pack_start(first, Gtk::PACK_EXPAND_WIDGET);
    firstCell_.pack_start(handle_, Gtk::PACK_SHRINK);
    place();
}

void ShareSplit::setShares(int first, int second) {
    firstShare_ = std::max(1, first);
    secondShare_ = std::max(1, second);
    place();
}

void ShareSplit::place() {
    for (Gtk::Widget* child : get_children()) {
        remove(*child);
    }
    attach(firstCell_, 0, 0, firstShare_, 1);
    if (second_) {
        attach(*second_, firstShare_, 0, secondShare_, 1);
    }
    show_all();
}

} // namespace feldora
