#include "ui/widgets/text_layouts.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace feldora {

namespace {
// Frames a layout may go unused before it is dropped: three seconds of animation, in which a
// board's elapsed times have been drawn anew three times.
constexpr unsigned long long kKeepFrames = 180;
constexpr unsigned long long kPruneEvery = 60;
// The least size a text is drawn at, of its own, where a place is too small for it at the size
// its screen asks for at least.
constexpr double kLeastScale = 0.25;
} // namespace

TextLayouts::TextLayouts(Gtk::Widget& widget) : widget_(widget) {
    // Cached layouts were made with the old font, so a style change discards them all.
    widget_.signal_style_updated().connect([this] { layouts_.clear(); });
}

double TextLayouts::draw(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& markup, double x,
                         double y, double width, int maxLines, Pango::Alignment align) {
    const int pangoWidth = int(std::max(1.0, width) * PANGO_SCALE);
    // The separators keep the parts apart, so markup ending in digits cannot run into the width
    // and match another entry.
    std::string key = markup;
    key += '\x1f';
    key += std::to_string(pangoWidth);
    key += '\x1f';
    key += std::to_string(maxLines);
    key += '\x1f';
    key += std::to_string(int(align));
    // A miss inserts an empty entry, which the null layout marks as still to be built.
    Entry& entry = layouts_[key];
    if (!entry.layout) {
        entry.layout = widget_.create_pango_layout("");
        entry.layout->set_markup(markup);
        entry.layout->set_width(pangoWidth);
        entry.layout->set_alignment(align);
        entry.layout->set_ellipsize(Pango::ELLIPSIZE_END);
        // A negative height is a number of lines per paragraph for Pango, while a positive one
        // would be a height: maxLines 3 becomes -3.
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

TextLayouts::Entry& TextLayouts::fitted(const std::string& markup, double width, double height,
                                        double minScale, Pango::Alignment align) {
    width = std::max(1.0, width);
    height = std::max(1.0, height);
    minScale = std::clamp(minScale, 0.1, 1.0);
    std::string key = markup;
    key += "\x1e";
    key += std::to_string(int(width * 64)) + ' ' + std::to_string(int(height * 64)) + ' ' +
           std::to_string(int(minScale * 100)) + ' ' + std::to_string(int(align));
    Entry& entry = layouts_[key];
    entry.usedInFrame = frame_;
    if (entry.layout) {
        return entry;
    }
    auto layout = widget_.create_pango_layout("");
    layout->set_markup(markup);
    layout->set_alignment(align);
    auto measure = [&](double scale) {
        layout->set_width(int(width / scale * PANGO_SCALE));
        Pango::Rectangle ink, logical;
        layout->get_pixel_extents(ink, logical);
        TextFit fit;
        fit.scale = scale;
        fit.lines = layout->get_line_count();
        fit.left = std::max(0, logical.get_x()) * scale;
        fit.width = logical.get_width() * scale;
        fit.height = logical.get_height() * scale;
        return fit;
    };
    // From the text's own size down in steps a reader hardly notices; between words only.
    layout->set_wrap(Pango::WRAP_WORD);
    for (double scale = 1.0; scale > minScale - 1e-9; scale -= 0.05) {
        const TextFit fit = measure(std::max(scale, minScale));
        if (fit.left + fit.width <= width + 0.5 && fit.height <= height + 0.5) {
            entry.layout = layout;
            entry.fit = fit;
            return entry;
        }
    }
    // Not even the smallest size fits: smaller still until the widest word fits the width (a
    // word is never broken inside while it can be drawn whole), and lines beyond the place's
    // height cut (a text no place on a screen is made for).
    TextFit fit;
    double scale = kLeastScale;
    std::optional<double> wordsFit; // the largest size at which every word fits the width
    for (double s = minScale; s > kLeastScale - 1e-9; s -= 0.05) {
        const TextFit at = measure(std::max(s, kLeastScale));
        if (at.left + at.width <= width + 0.5 && at.height <= height + 0.5) {
            entry.layout = layout;
            entry.fit = at;
            return entry;
        }
        if (!wordsFit && at.left + at.width <= width + 0.5) {
            wordsFit = std::max(s, kLeastScale);
        }
    }
    scale = wordsFit.value_or(kLeastScale);
    fit = measure(scale);
    if (fit.left + fit.width > width + 0.5) {
        // One word wider than the place at the least size: broken inside it.
        layout->set_wrap(Pango::WRAP_WORD_CHAR);
        fit = measure(scale);
        fit.wordsWhole = false;
    }
    if (fit.height > height + 0.5) {
        layout->set_height(int(height / scale * PANGO_SCALE));
        layout->set_ellipsize(Pango::ELLIPSIZE_END);
        const bool wordsWhole = fit.wordsWhole;
        fit = measure(scale);
        fit.wordsWhole = wordsWhole;
        fit.whole = !layout->is_ellipsized();
    }
    entry.layout = layout;
    entry.fit = fit;
    return entry;
}

TextFit TextLayouts::fit(const std::string& markup, double width, double height, double minScale,
                         Pango::Alignment align) {
    // Leaves the layout in the cache, so drawFitted with the same arguments does not search again.
    return fitted(markup, width, height, minScale, align).fit;
}

TextFit TextLayouts::drawFitted(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& markup, double x,
                                double y, double width, double height, double minScale,
                                Pango::Alignment align) {
    Entry& entry = fitted(markup, width, height, minScale, align);
    cr->save();
    // Moves before scaling, so that x and y stay in the caller's units.
    cr->translate(x, y);
    cr->scale(entry.fit.scale, entry.fit.scale);
    cr->move_to(0, 0);
    entry.layout->show_in_cairo_context(cr);
    cr->restore();
    return entry.fit;
}

void TextLayouts::nextFrame() {
    ++frame_;
    if (frame_ % kPruneEvery == 0) {
        // An entry last used in frame 100 stays at frame 240 and goes at frame 300, since 280 <
        // 300. Adding to the left side avoids an unsigned underflow in the first 180 frames.
        std::erase_if(layouts_, [&](const auto& e) { return e.second.usedInFrame + kKeepFrames < frame_; });
    }
}

} // namespace feldora
