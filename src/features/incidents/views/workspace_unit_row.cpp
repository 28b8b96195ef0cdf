#include "features/incidents/views/workspace_unit_row.h"

#include "features/incidents/views/workspace_dialogs.h"
#include "ui/theme/colours.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <algorithm>

namespace feldora {

namespace {

constexpr const char* kRowHelp = "Klick oder Enter: Status wählen · Tasten 1–6: Status direkt setzen · "
                                 "lange drücken: aus dem Einsatz entlassen";

} // namespace

WorkspaceUnitRow::WorkspaceUnitRow(Unit unit) : unit_(std::move(unit)) {
    set_name("unit-row");
    set_relief(Gtk::RELIEF_NONE);
    setAccessibleName(*this, unit_.callsign());
    set_tooltip_text(kRowHelp);
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    // The call sign is never cut: units of one brigade differ in its last characters. It wraps
    // instead, beside a chip that keeps its size.
    auto* name = Gtk::manage(new Gtk::Label(unit_.callsign()));
    name->set_name("unit-callsign");
    name->set_xalign(0);
    name->set_line_wrap(true);
    name->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    name->set_max_width_chars(1); // its width comes from the row, not from the text
    box->pack_start(*name, Gtk::PACK_EXPAND_WIDGET);
    box->pack_start(*StatusBadge::unitChip(unit_.currentStatus()), Gtk::PACK_SHRINK);
    add(*box);

    // A long press releases the unit; the tap that ends it then opens nothing.
    longPress_ = Gtk::GestureLongPress::create(*this);
    longPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
    longPress_->signal_pressed().connect([this](double, double) {
        pressedLong_ = true;
        releaseAsked_.emit();
    });
    signal_clicked().connect([this] {
        if (std::exchange(pressedLong_, false)) {
            return;
        }
        statusAsked_.emit();
    });
    // The row with the keyboard focus is marked as clearly as the one under the pointer.
    addWidgetCss(*this, "button:focus { background-image: none; background-color: rgba(52, 152, 219, 0.22); "
                        "box-shadow: inset 3px 0 0 #3498DB; outline: 1px dashed rgba(255, 255, 255, 0.6); }");
}

void WorkspaceUnitRow::focusNeighbour(int step) {
    auto* list = dynamic_cast<Gtk::Container*>(get_parent());
    if (!list) {
        return;
    }
    std::vector<Gtk::Widget*> rows;
    for (Gtk::Widget* child : list->get_children()) {
        if (dynamic_cast<WorkspaceUnitRow*>(child)) {
            rows.push_back(child);
        }
    }
    auto at = std::find(rows.begin(), rows.end(), this);
    const long to = long(at - rows.begin()) + step;
    if (at != rows.end() && to >= 0 && to < long(rows.size())) {
        rows[size_t(to)]->grab_focus();
    }
}

bool WorkspaceUnitRow::on_key_press_event(GdkEventKey* e) {
    if (e->keyval == GDK_KEY_Up || e->keyval == GDK_KEY_KP_Up) {
        focusNeighbour(-1);
        return true;
    }
    if (e->keyval == GDK_KEY_Down || e->keyval == GDK_KEY_KP_Down) {
        focusNeighbour(+1);
        return true;
    }
    if (const std::optional<FmsStatus> status = fmsStatusOfKey(e->keyval)) {
        statusKey_.emit(*status);
        return true;
    }
    return Gtk::Button::on_key_press_event(e);
}

} // namespace feldora
