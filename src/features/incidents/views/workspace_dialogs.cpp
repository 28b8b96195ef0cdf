/*
 * Turns digit keys into radio statuses and builds the two choosing dialogs of the workspace. Both
 * dialogs hide themselves before they emit, so a handler runs with the dialog already off the
 * screen and can open something else. In the status dialog a click and a digit key end in the same
 * two steps. The request dialog leaves list and selection to its base class and only keeps its
 * confirm button in step with that selection.
 */
#include "features/incidents/views/workspace_dialogs.h"

#include "ui/widgets/shortcuts.h"

#include "ui/theme/app_themes.h"
#include "ui/theme/colours.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/widgets.h"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>

namespace feldora {

// Zero means no match, as the accepted digits start at 1. Key values within a range are
// consecutive, so the distance from its first key gives the digit: GDK_KEY_KP_3 lies two above
// GDK_KEY_KP_1 and yields 3. With Num Lock off the keypad sends other key values, which fall in
// neither range.
std::optional<FmsStatus> fmsStatusOfKey(guint keyval) {
    int digit = 0;
    if (keyval >= GDK_KEY_1 && keyval <= GDK_KEY_6) {
        digit = int(keyval - GDK_KEY_1) + 1;
    } else if (keyval >= GDK_KEY_KP_1 && keyval <= GDK_KEY_KP_6) {
        digit = int(keyval - GDK_KEY_KP_1) + 1;
    }
    if (digit == 0) {
        return std::nullopt;
    }
    // The digit is used as a position, so kAllFmsStatuses must list the statuses 1 to 6 in that
    // order; key 3 takes the entry at index 2.
    return kAllFmsStatuses[size_t(digit - 1)];
}

FmsStatusDialog::FmsStatusDialog(Gtk::Window& parent, const Unit& unit)
    : Gtk::Dialog("Funkmeldesystem: " + unit.callsign(), parent, true) {
    set_name("fms-status-dialog");
    AppThemes::follow(*this, parent);
    set_default_size(360, -1);
    auto* area = get_content_area();
    addDialogHeading(*this);
    area->set_spacing(8);
    area->set_border_width(14);
    for (FmsStatus status : kAllFmsStatuses) {
        auto* option = Gtk::manage(new Gtk::Button());
        option->set_name("fms-option");
        setAccessibleName(*option, std::string(fmsLabel(status)));
        option->set_tooltip_text("Status " + std::to_string(fmsNumber(status)) + ": " +
                                 std::string(fmsLabel(status)));
        // The theme's button image would be painted over the background colour, so it is switched
        // off first.
        addWidgetCss(*option, "button { background-image: none; background-color: " +
                                  cssColour(fmsColor(status), 0.15) + "; border: 1.5px solid " +
                                  cssColour(fmsColor(status)) + "; border-radius: 6px; padding: 8px 12px; }");
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_markup("<b>" + Glib::Markup::escape_text(std::string(fmsLabel(status))) + "</b>");
        label->set_xalign(0);
        row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
        row->pack_start(*Gtk::manage(new StatusBadge(status, 12, fmsColor(status))), Gtk::PACK_SHRINK);
        option->add(*row);
        // The status is captured by value: the loop variable is gone by the time a click arrives.
        option->signal_clicked().connect([this, status] {
            hide();
            chosen_.emit(status);
        });
        area->pack_start(*option, Gtk::PACK_SHRINK);
    }
    // The digits work here as on the unit's row.
    signal_key_press_event().connect(
        [this](GdkEventKey* e) {
            // Connected with after = false, this runs ahead of the dialog's own key handling. A
            // digit ends here; any other key returns false and goes on, so Escape and Tab keep
            // working.
            const std::optional<FmsStatus> status = fmsStatusOfKey(e->keyval);
            if (!status) {
                return false;
            }
            hide();
            chosen_.emit(*status);
            return true;
        },
        false);
    show_all_children();
}

// The list is handed on without std::move because the title reads its size in the same call, and
// the order in which arguments are evaluated is not fixed.
RequestUnitsDialog::RequestUnitsDialog(Gtk::Window& parent, std::vector<Unit> offered)
    : UnitPickerDialog("Kräfte nachfordern (" + std::to_string(offered.size()) + " verfügbar)", parent,
                       offered,
                       {.name = "request-units-dialog",
                        .emptyMarkup = "Aktuell keine freien Kräfte im Status 1 oder 2 verfügbar.",
                        .emptyMuted = true,
                        .scrolls = true,
                        .statusIcon = true,
                        .detail = [](const Unit& u) {
                            return "Aktueller Status: " + std::string(fmsLabel(u.currentStatus()));
                        }}) {
    Gtk::Button* cancel = add_button("ABBRECHEN", Gtk::RESPONSE_CANCEL);
    cancel->get_style_context()->add_class("cancel");
    cancel->set_relief(Gtk::RELIEF_NONE);
    // Written with this-> because the constructor's parameter hides the base class method. Without
    // offered units there is no confirm button and requestButton_ stays null.
    if (!this->offered().empty()) {
        requestButton_ = add_button("NACHFORDERN (0)", Gtk::RESPONSE_OK);
        requestButton_->get_style_context()->add_class("danger");
        requestButton_->set_sensitive(false);
        // Confirmed by key as the first-unit dialog is: Ctrl+Enter anywhere, Enter where no unit's
        // check box has the keyboard (there Enter ticks, as Space does); Escape cancels.
        confirmWithKeys(*this, *requestButton_, Gtk::RESPONSE_OK);
    }
    // Uses requestButton_ unchecked: a toggle needs an offered unit, and with one the button
    // exists. Two ticked units give "NACHFORDERN (2)"; unticking both gives 0 and disables it.
    signalToggled().connect([this](const std::string&, bool) {
        requestButton_->set_label("NACHFORDERN (" + std::to_string(selection().size()) + ")");
        requestButton_->set_sensitive(!selection().empty());
    });
    // Whatever the response, the dialog closes. The selection is tested again, so an OK with
    // nothing ticked emits nothing.
    signal_response().connect([this](int response) {
        hide();
        if (response == Gtk::RESPONSE_OK && !selection().empty()) {
            confirmed_.emit(selection());
        }
    });
    show_all_children();
}

} // namespace feldora
