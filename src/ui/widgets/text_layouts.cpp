#include "ui/widgets/text_layouts.h"

#include <algorithm>
#include <iterator>

namespace feldora {

namespace {
// Frames a layout may go unused before it is dropped: three seconds of animation, in which a
// board's elapsed times have been drawn anew three times.
constexpr unsigned long long kKeepFrames = 180;
constexpr unsigned long long kPruneEvery = 60;
} // namespace

TextLayouts::TextLayouts(Gtk::Widget& widget) : widget_(widget) {
    widget_.signal_style_updated().connect([this] { layouts_.clear(); });
}

double TextLayouts::draw(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& markup, double x,
                         double y, double width, int maxLines, Pango::Alignment align) {
    const int pangoWidth = int(std::max(1.0, width) * PANGO_SCALE);
    std::string key = markup;
    key += '\x1f';
    key += std::to_string(pangoWidth);
    key += '\x1f';
    key += std::to_string(maxLines);
    key += '\x1f';
    key += std::to_string(int(align));
    Entry& entry = layouts_[key];
    if (!entry.layout) {
        entry.layout = widget_.create_pango_layout("");
        entry.layout->set_markup(markup);
        entry.layout->set_width(pangoWidth);
        entry.layout->set_alignment(align);
        entry.layout->set_ellipsize(Pango::ELLIPSIZE_END);
        entry.layout->set_height(maxLines > 1 ? -maxLines : -1);
        entry.layout->set_wrap(Pango::WRAP_WORD_CHAR);
    }
    entry.usedInFrame = frame_;
    cr->move_to(x, y);
    entry.layout->show_in_cairo_context(cr);
    int w = 0, h = 0;
    entry.layout->get_pixel_size(w, h);
    return h;
}

void TextLayouts::nextFrame() {
    ++frame_;
    if (frame_ % kPruneEvery == 0) {
        std::erase_if(layouts_, [&](const auto& e) { return e.second.usedInFrame + kKeepFrames < frame_; });
    }
}

} // namespace feldora
