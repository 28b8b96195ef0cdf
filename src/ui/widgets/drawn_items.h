// Accessible objects for what a widget draws itself: each drawn item (a card, a marker) becomes
// an accessible child of the widget with its own name, its place on the screen and the states of
// something shown, so screen readers, magnifiers and the screen tests read the drawing as they
// read any other widget. The widget keeps the list in step with what it draws.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

// What a drawn item is to an assistive technology.
enum class DrawnRole { label, panel };

struct DrawnItem {
    std::string name;        // what a screen reader says for the item
    std::string description; // more about it (may be empty)
    DrawnRole role = DrawnRole::label;
    // The texts drawn within the item, each named by its full text (children of the item).
    std::vector<DrawnItem> parts = {};
};

// Where item `index` is drawn now, in the widget's coordinates; none while it is not drawn (off
// the widget, or no room for it). Asked whenever an assistive technology wants to know.
struct DrawnArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
using DrawnAreaOf = std::function<std::optional<DrawnArea>(size_t index)>;
// Where part `part` of item `index` is drawn now, in the widget's coordinates.
using DrawnPartAreaOf = std::function<std::optional<DrawnArea>(size_t index, size_t part)>;

// Makes the widget's accessible one that has the drawn items as children. Call in the widget's
// constructor, before anything asks for its accessible; the widget needs a type of its own
// (construct its ObjectBase with a type name).
void exposeDrawnItems(Gtk::Widget& widget, DrawnAreaOf areaOf, DrawnPartAreaOf partAreaOf = {});

// Replaces the drawn items (names are updated in place; added or removed items are announced).
void setDrawnItems(Gtk::Widget& widget, const std::vector<DrawnItem>& items);

// The names of the widget's accessible children, in order (for the screen tests).
std::vector<std::string> accessibleChildNames(Gtk::Widget& widget);

} // namespace feldora
