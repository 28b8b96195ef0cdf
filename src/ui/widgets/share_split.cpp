/*
 * Divides a row between two panes by letting them span columns of equal width in a grid. setPanes
 * and setShares store their values and call place(), which brings the grid in line with them. The
 * handle sits in the first pane's cell and emits signals during a drag; it changes no shares
 * itself, so the panes move when the owner answers with setShares.
 */
#include "ui/widgets/share_split.h"

#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/viewport.h>

#include <algorithm>

namespace feldora {

ShareSplit::ShareSplit(const std::string& handleName) {
    // Equal columns turn spans into proportions: shares 2 and 3 make five columns, of which the
    // first pane gets 40 % of the width.
    set_column_homogeneous(true);
    // EXTERNAL lets the pane be narrower than its content without showing a scrollbar; NEVER makes
    // the height follow the content.
    firstClip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    firstClip_.set_shadow_type(Gtk::SHADOW_NONE);
    firstCell_.pack_start(firstClip_, Gtk::PACK_EXPAND_WIDGET);
    firstCell_.pack_start(handle_, Gtk::PACK_SHRINK);

    handle_.set_name("drag-handle");
    handle_.set_size_request(6, -1);
    setAccessibleName(handle_, handleName);
    addWidgetCss(handle_, "eventbox { background-color: rgba(128,128,128,0.35); }");
    handle_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    // The cursor belongs to the GdkWindow, which does not exist before the handle is realized.
    handle_.signal_realize().connect(
        [this] { handle_.get_window()->set_cursor(Gdk::Cursor::create(get_display(), "col-resize")); });
    handle_.signal_button_press_event().connect([this](GdkEventButton* e) {
        // Root coordinates, because the handle itself moves during the drag and would shift
        // positions measured from it.
        dragStartX_ = e->x_root;
        dragStarted_.emit();
        return true;
    });
    handle_.signal_button_release_event().connect([this](GdkEventButton*) {
        dragStartX_.reset();
        return true;
    });
    handle_.signal_motion_notify_event().connect([this](GdkEventMotion* e) {
        // Motion also arrives with no button held. After a press at 500, moves to 530 and 520 emit
        // 30 and 20, not steps from the last event.
        if (dragStartX_) {
            dragged_.emit(e->x_root - *dragStartX_);
        }
        return true;
    });
}

void ShareSplit::setPanes(Gtk::Widget& first, Gtk::Widget* second) {
    if (first_) {
        // A child that cannot scroll was wrapped in a viewport by add(); this takes out both.
        firstClip_.remove_with_viewport();
    }
    // The old second pane is dereferenced here, so it must still exist when it is replaced. It is
    // removed only while this grid is still its parent.
    if (second_ && second_ != second && second_->get_parent() == this) {
        remove(*second_);
    }
    first_ = &first;
    second_ = second;
    firstClip_.add(first);
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(firstClip_.get_child())) {
        viewport->set_shadow_type(Gtk::SHADOW_NONE);
    }
    place();
}

void ShareSplit::setShares(int first, int second) {
    // A grid child must span at least one column.
    firstShare_ = std::max(1, first);
    secondShare_ = std::max(1, second);
    place();
}

void ShareSplit::place() {
    // The panes stay where they are and only their spans change: taking them off and putting them
    // back during a drag would unrealize the handle and end the pointer's grab on it.
    const auto attached = [this](Gtk::Widget& w) {
        return w.get_parent() == this;
    };
    // get_children() returns a separate list, so removing children inside the loop is fine.
    for (Gtk::Widget* child : get_children()) {
        if (child != &firstCell_ && child != second_) {
            remove(*child);
        }
    }
    if (!attached(firstCell_)) {
        attach(firstCell_, 0, 0, firstShare_, 1);
    }
    gtk_container_child_set(GTK_CONTAINER(gobj()), GTK_WIDGET(firstCell_.gobj()), "width", firstShare_,
                            nullptr);
    if (second_) {
        if (!attached(*second_)) {
            attach(*second_, firstShare_, 0, secondShare_, 1);
        }
        // With shares 2 and 3 the second pane starts at column 2 and spans three. Both values are
        // set together, since a change of the first share moves the second pane's start.
        gtk_container_child_set(GTK_CONTAINER(gobj()), GTK_WIDGET(second_->gobj()), "left-attach",
                                firstShare_, "width", secondShare_, nullptr);
    }
    show_all();
}

} // namespace feldora
