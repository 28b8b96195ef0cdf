// A scrollable list of cards that shows a centred grey text when it is empty. Screens rebuild it
// whole on every redraw: clear(), append() each card, finish().
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include <memory>
#include <string>
#include <vector>

namespace feldora {

class CardList : public Gtk::Stack {
public:
    explicit CardList(const std::string& emptyText);
    void clear();
    // Takes ownership of the card.
    void append(Gtk::Widget* card);
    void finish();

private:
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    Gtk::Label empty_;
    std::vector<std::unique_ptr<Gtk::Widget>> cards_;
};

} // namespace feldora
