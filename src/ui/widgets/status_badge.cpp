/*
 * Draws a status either as a number in a filled circle or as text on a rounded pill, chosen by the
 * constructor used. The circle computes its text position while drawing, from its radius. The pill
 * keeps a Pango layout: measureChip builds it and requests the size, and drawChip paints it, so
 * measuring has to come first and is repeated when the style changes.
 */
#include "ui/widgets/status_badge.h"

#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <glibmm/markup.h>

#include <cmath>

namespace feldora {

namespace {

// Space in pixels around the chip's text on each side: text of 60 by 17 requests 80 by 21.
constexpr int kChipPadX = 10;
constexpr int kChipPadY = 2;
constexpr double kChipCorner = 10;

} // namespace

// The opacity comes from the top byte of the ARGB fill: 0x80 is 128, and 128 / 255 is about 0.5.
StatusBadge::StatusBadge(FmsStatus status, double radius, std::uint32_t fill)
    : round_(true), text_(std::to_string(fmsNumber(status))), radius_(radius), fill_(fill),
      opacity_(double((fill >> 24) & 0xFF) / 255.0) {
    // Leaves a pixel around the circle for its smoothed edge: radius 10 requests 22 by 22.
    set_size_request(int(2 * radius) + 2, int(2 * radius) + 2);
    set_valign(Gtk::ALIGN_CENTER);
    setAccessibleText(*this, "Status " + text_);
}

StatusBadge::StatusBadge(std::string text, std::uint32_t colour, double opacity)
    : round_(false), text_(std::move(text)), fill_(colour), opacity_(opacity) {
    set_name("status-chip");
    set_valign(Gtk::ALIGN_CENTER);
    setAccessibleText(*this, text_);
    measureChip();
}

StatusBadge* StatusBadge::unitChip(FmsStatus status) {
    // Managed, so the container it is added to deletes it.
    return Gtk::manage(new StatusBadge(std::string(fmsLabel(status)), fmsColor(status)));
}

void StatusBadge::measureChip() {
    // A new layout picks up the widget's current font.
    layout_ = create_pango_layout("");
    layout_->set_markup("<b>" + Glib::Markup::escape_text(text_) + "</b>");
    int width = 0, height = 0;
    layout_->get_pixel_size(width, height);
    set_size_request(width + 2 * kChipPadX, height + 2 * kChipPadY);
}

void StatusBadge::on_style_updated() {
    Gtk::DrawingArea::on_style_updated();
    // The round badge sets its own font from its radius, so a style change does not affect its
    // size.
    if (!round_) {
        measureChip(); // the font may have changed
    }
}

bool StatusBadge::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (!round_) {
        drawChip(cr);
        return true;
    }
    const double w = get_allocated_width(), h = get_allocated_height();
    cr->arc(w / 2, h / 2, radius_, 0, 2 * M_PI);
    setSourceColour(cr, fill_, opacity_);
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    cr->select_font_face("Sans", Cairo::FONT_SLANT_NORMAL, Cairo::FONT_WEIGHT_BOLD);
    cr->set_font_size(radius_ * 0.95);
    Cairo::TextExtents ext;
    cr->get_text_extents(text_, ext);
    // Centres the inked shape, not the text origin. With w = 22, a digit 6 wide and a bearing of
    // 1, the origin is 11 - 3 - 1 = 7 and the ink runs from 8 to 14.
    cr->move_to(w / 2 - ext.width / 2 - ext.x_bearing, h / 2 - ext.height / 2 - ext.y_bearing);
    cr->show_text(text_);
    return true;
}

void StatusBadge::drawChip(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = get_allocated_width(), h = get_allocated_height();
    // Caps the corner at half the height so that the arcs cannot overlap: a height of 16 gives 8,
    // a height of 30 gives 10.
    const double r = std::min(kChipCorner, h / 2);
    // Four corner arcs, clockwise from the top right; cairo joins them with straight edges.
    cr->begin_new_sub_path();
    cr->arc(w - r, r, r, -M_PI / 2, 0);
    cr->arc(w - r, h - r, r, 0, M_PI / 2);
    cr->arc(r, h - r, r, M_PI / 2, M_PI);
    cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    setSourceColour(cr, fill_, opacity_);
    cr->fill();
    int textWidth = 0, textHeight = 0;
    layout_->get_pixel_size(textWidth, textHeight);
    cr->set_source_rgb(1, 1, 1);
    // The allocation can be larger than the requested size, so the text is centred in what was
    // given.
    cr->move_to((w - textWidth) / 2, (h - textHeight) / 2);
    layout_->show_in_cairo_context(cr);
}

} // namespace feldora
