// Two panes side by side whose widths are shares of a row of equal columns, with a handle at the
// end of the first pane. Dragging the handle reports how far it moved since the press; the owner
// turns that into new shares (with its own limits) and gives them back.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>

#include <sigc++/signal.h>

#include <optional>
#include <string>

namespace feldora {

class ShareSplit : public Gtk::Grid {
public:
    explicit ShareSplit(const std::string& handleName);

    // `second` may be null: the first pane then fills the row.
    void setPanes(Gtk::Widget& first, Gtk::Widget* second);
    void setShares(int first, int second);
    Gtk::EventBox& handle() { return handle_; }
    // At a press on the handle; then for each move, the distance in pixels since the press.
    sigc::signal<void()>& signalDragStarted() { return dragStarted_; }
    sigc::signal<void(double)>& signalDragged() { return dragged_; }

private:
    void place();

    Gtk::Box firstCell_{Gtk::ORIENTATION_HORIZONTAL, 0};
    // The first pane's own minimum width never widens the row: at a small share it is clipped.
    Gtk::ScrolledWindow firstClip_;
    Gtk::EventBox handle_;
    Gtk::Widget* first_ = nullptr;
    Gtk::Widget* second_ = nullptr;
    int firstShare_ = 1;
    int secondShare_ = 1;
    std::optional<double> dragStartX_;
    sigc::signal<void()> dragStarted_;
    sigc::signal<void(double)> dragged_;
};

} // namespace feldora
