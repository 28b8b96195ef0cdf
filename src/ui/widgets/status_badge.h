// A round badge with a radio status number (1 to 6) in small bold white.
#pragma once

#include "core/records/unit.h"

#include <gtkmm/drawingarea.h>

#include <cstdint>

namespace feldora {

class StatusBadge : public Gtk::DrawingArea {
public:
    StatusBadge(FmsStatus status, double radius, std::uint32_t fill);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    FmsStatus status_;
    double radius_;
    std::uint32_t fill_;
};

} // namespace feldora
