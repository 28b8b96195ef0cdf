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

// How a text was laid out into its place: at `scale` of its own size, in `lines` lines, taking
// `width` × `height` pixels of the place from `left` on (the alignment's offset). `whole` is false
// only when even the smallest size did not fit the place's height and the last line was cut;
// `wordsWhole` is false only when a single word was wider than the place even at a quarter of
// its size and was broken inside.
struct TextFit {
    double scale = 1;
    int lines = 0;
    double left = 0;
    double width = 0;
    double height = 0;
    bool whole = true;
    bool wordsWhole = true;
};

class TextLayouts {
public:
    // Keeps `widget`'s layouts until its style changes.
    explicit TextLayouts(Gtk::Widget& widget);

    // Draws `markup` at (x, y) within `width` (at most `maxLines` lines, ellipsized); returns the
    // height it took.
    double draw(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& markup, double x, double y,
                double width, int maxLines = 1, Pango::Alignment align = Pango::ALIGN_LEFT);
    // Lays `markup` out into `width` × `height` without cutting it: at its own size where it fits,
    // else wrapped between words, else smaller (down to `minScale` of its size); where even that
    // does not fit, smaller still until its widest word fits the width. Inside a word it wraps
    // only where a word alone is wider than the place at a quarter of its size.
    TextFit fit(const std::string& markup, double width, double height, double minScale = 0.5,
                Pango::Alignment align = Pango::ALIGN_LEFT);
    // Draws the text as `fit` lays it out, at (x, y).
    TextFit drawFitted(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& markup, double x, double y,
                       double width, double height, double minScale = 0.5,
                       Pango::Alignment align = Pango::ALIGN_LEFT);
    // Called once per drawn frame: layouts not used for a while go.
    void nextFrame();
    size_t size() const { return layouts_.size(); }

private:
    struct Entry {
        Glib::RefPtr<Pango::Layout> layout;
        unsigned long long usedInFrame = 0;
        TextFit fit; // for a fitted text
    };
    Entry& fitted(const std::string& markup, double width, double height, double minScale,
                  Pango::Alignment align);
    Gtk::Widget& widget_;
    std::unordered_map<std::string, Entry> layouts_;
    unsigned long long frame_ = 0;
};

} // namespace feldora
