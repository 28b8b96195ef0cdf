// Status marks drawn in one place: a round badge with a radio status number (1 to 6) in small
// bold white, or a chip — a rounded pill with a status text in bold white on the status colour.
// Both are drawn by hand and are read by screen readers as labels with their text.
#pragma once

#include "core/records/unit.h"

#include <gtkmm/drawingarea.h>
#include <pangomm/layout.h>

#include <cstdint>
#include <string>

namespace feldora {

class StatusBadge : public Gtk::DrawingArea {
public:
    // The round badge of a radio status.
    StatusBadge(FmsStatus status, double radius, std::uint32_t fill);
    // The chip with a text; `opacity` applies to the colour (ARGB) beneath it.
    StatusBadge(std::string text, std::uint32_t colour, double opacity = 1.0);
    // A unit's chip: the status's label on its colour.
    static StatusBadge* unitChip(FmsStatus status);

    const std::string& text() const { return text_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_style_updated() override;

private:
    void drawChip(const Cairo::RefPtr<Cairo::Context>& cr);
    void measureChip();

    bool round_;
    std::string text_;
    double radius_ = 0;
    std::uint32_t fill_;
    double opacity_ = 1.0;
    Glib::RefPtr<Pango::Layout> layout_;
};

} // namespace feldora
