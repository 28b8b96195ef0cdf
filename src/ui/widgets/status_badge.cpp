#include "ui/widgets/status_badge.h"

#include "ui/theme/colours.h"

#include <cmath>
#include <string>

namespace feldora {

StatusBadge::StatusBadge(FmsStatus status, double radius, std::uint32_t fill)
    : status_(status), radius_(radius), fill_(fill) {
    set_size_request(int(2 * radius) + 2, int(2 * radius) + 2);
    set_valign(Gtk::ALIGN_CENTER);
}

bool StatusBadge::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = get_allocated_width(), h = get_allocated_height();
    cr->arc(w / 2, h / 2, radius_, 0, 2 * M_PI);
    setSourceColour(cr, fill_, double((fill_ >> 24) & 0xFF) / 255.0);
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    cr->select_font_face("Sans", Cairo::FONT_SLANT_NORMAL, Cairo::FONT_WEIGHT_BOLD);
    cr->set_font_size(radius_ * 0.95);
    const std::string text = std::to_string(fmsNumber(status_));
    Cairo::TextExtents ext;
    cr->get_text_extents(text, ext);
    cr->move_to(w / 2 - ext.width / 2 - ext.x_bearing, h / 2 - ext.height / 2 - ext.y_bearing);
    cr->show_text(text);
    return true;
}

} // namespace feldora
