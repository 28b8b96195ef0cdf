// A label that wraps only between words and never inside one: where its widest word is wider
// than the width the label is given, its text is drawn smaller (down to half its size) so that the
// word fits whole. Only a word wider than that even at half its size is broken inside. For the wall screens,
// where a word cut in two ("Windgeschwindigke-it") is read wrong from across the hall.
#pragma once

#include <gtkmm/label.h>

namespace feldora {

class WholeWordsLabel : public Gtk::Label {
public:
    static constexpr double kMinScale = 0.5;
    // The most the label asks for as its least width, in pixels.
    static constexpr int kMostMinimum = 240;

    WholeWordsLabel();
    explicit WholeWordsLabel(const Glib::ustring& text);

    // The size the text is drawn at now, of its own size.
    double textScale() const { return scale_; }
    // The width of the widest word at the text's own size, in pixels.
    int widestWord() const;
    // The scale the text takes in `width` pixels.
    double scaleFor(int width) const;

protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    Glib::RefPtr<Pango::Layout> measuringLayout(double scale) const;
    // Whether the widest word fits `width` at the smallest size.
    bool wordFits(int width) const;
    double scale_ = 1;
};

} // namespace feldora
