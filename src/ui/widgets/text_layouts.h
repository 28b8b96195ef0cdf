// The text layouts of a self-drawn widget, kept while their text, width and style are unchanged:
// laying text out with Pango costs far more than drawing it, and a wall screen draws the same
// texts many times a second while something on it moves.
#pragma once

#include <cairomm/context.h>
#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include <string>
#include <unordered_map>

namespace feldora {

class TextLayouts {
public:
    // Keeps `widget`'s layouts until its style changes.
    explicit TextLayouts(Gtk::Widget& widget);

    // Draws `markup` at (x, y) within `width` (at most `maxLines` lines, ellipsized); returns the
    // height it took.
    double draw(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& markup, double x, double y,
                double width, int maxLines = 1, Pango::Alignment align = Pango::ALIGN_LEFT);
    // Called once per drawn frame: layouts not used for a while go.
    void nextFrame();
    size_t size() const { return layouts_.size(); }

private:
    struct Entry {
        Glib::RefPtr<Pango::Layout> layout;
        unsigned long long usedInFrame = 0;
    };
    Gtk::Widget& widget_;
    std::unordered_map<std::string, Entry> layouts_;
    unsigned long long frame_ = 0;
};

} // namespace feldora
