#include "ui/widgets/whole_words_label.h"

#include <pangomm/attrlist.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace feldora {

// A type of its own, so that GTK asks this class for its sizes.
WholeWordsLabel::WholeWordsLabel() : Glib::ObjectBase("FeldoraWholeWordsLabel") {
    set_line_wrap(true);
    set_line_wrap_mode(Pango::WRAP_WORD);
}

WholeWordsLabel::WholeWordsLabel(const Glib::ustring& text) : WholeWordsLabel() {
    set_text(text);
}

Glib::RefPtr<Pango::Layout> WholeWordsLabel::measuringLayout(double scale) const {
    auto layout = const_cast<WholeWordsLabel*>(this)->create_pango_layout("");
    if (get_use_markup()) {
        layout->set_markup(get_label());
    } else {
        layout->set_text(get_text());
    }
    Pango::AttrList attributes = layout->get_attributes();
    if (!attributes.gobj()) {
        attributes = Pango::AttrList();
    }
    if (scale < 1) {
        Pango::Attribute smaller = Pango::Attribute::create_attr_scale(scale);
        attributes.insert(smaller);
    }
    layout->set_attributes(attributes);
    layout->set_wrap(Pango::WRAP_WORD);
    return layout;
}

bool WholeWordsLabel::wordFits(int width) const {
    return width >= std::ceil(widestWord() * kMinScale);
}

int WholeWordsLabel::widestWord() const {
    // At a width of one unit every word stands on a line of its own, whole (words are not broken).
    auto layout = measuringLayout(1);
    layout->set_width(1);
    int width = 0, height = 0;
    layout->get_pixel_size(width, height);
    return width;
}

double WholeWordsLabel::scaleFor(int width) const {
    const int widest = widestWord();
    if (widest <= 0 || width >= widest) {
        return 1;
    }
    // From the ratio down until the widest word, measured at that size (fonts do not scale
    // exactly), fits.
    for (double scale = std::floor(double(width) / widest * 100) / 100; scale > kMinScale; scale -= 0.02) {
        auto layout = measuringLayout(scale);
        layout->set_width(1);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        if (w <= width) {
            return scale;
        }
    }
    return kMinScale;
}

void WholeWordsLabel::get_preferred_width_vfunc(int& minimum, int& natural) const {
    Gtk::Label::get_preferred_width_vfunc(minimum, natural);
    // As narrow as its widest word at the smallest size; a word longer than any column is made
    // for (a keyword of two hundred letters) does not widen the window.
    minimum = std::min({minimum, int(std::ceil(widestWord() * kMinScale)) + 1, kMostMinimum});
    natural = std::max(natural, minimum);
}

void WholeWordsLabel::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    // A box lays its children out by width for their height too: the same least width there.
    get_preferred_width_vfunc(minimum, natural);
}

void WholeWordsLabel::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    auto layout = measuringLayout(scaleFor(width));
    layout->set_wrap(wordFits(width) ? Pango::WRAP_WORD : Pango::WRAP_WORD_CHAR);
    layout->set_width(std::max(1, width) * PANGO_SCALE);
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    // Measured at the size the text takes in that width.
    minimum = natural = std::max(h, 1);
}

void WholeWordsLabel::on_size_allocate(Gtk::Allocation& allocation) {
    // A word wider than the label even at half its size is broken inside (the only case).
    const Pango::WrapMode mode = wordFits(allocation.get_width()) ? Pango::WRAP_WORD : Pango::WRAP_WORD_CHAR;
    if (get_line_wrap_mode() != mode) {
        set_line_wrap_mode(mode);
    }
    const double scale = scaleFor(allocation.get_width());
    if (std::abs(scale - scale_) > 0.005) {
        scale_ = scale;
        Pango::AttrList attributes;
        if (scale < 1) {
            Pango::Attribute smaller = Pango::Attribute::create_attr_scale(scale);
            attributes.insert(smaller);
        }
        set_attributes(attributes);
    }
    Gtk::Label::on_size_allocate(allocation);
}

} // namespace feldora
