// Accessible objects for what a widget draws itself: each drawn item (a card, a marker) becomes
// an accessible child of the widget with its own name, so screen readers and the screen tests
// read the drawing as they read any other widget. The widget keeps the list in step with what it
// draws.
#pragma once

#include <gtkmm/widget.h>

#include <string>
#include <vector>

namespace feldora {

struct DrawnItem {
    std::string name;        // what a screen reader says for the item
    std::string description; // more about it (may be empty)
};

// Makes the widget's accessible one that has the drawn items as children. Call in the widget's
// constructor, before anything asks for its accessible; the widget needs a type of its own
// (construct its ObjectBase with a type name).
void exposeDrawnItems(Gtk::Widget& widget);

// Replaces the drawn items (names are updated in place; added or removed items are announced).
void setDrawnItems(Gtk::Widget& widget, const std::vector<DrawnItem>& items);

// The names of the widget's accessible children, in order (for the screen tests).
std::vector<std::string> accessibleChildNames(Gtk::Widget& widget);

} // namespace feldora
