/*
 * Builds a modal dialog with one check button per offered unit and keeps the ids of the ticked
 * ones. The constructor lays everything out once from the look it is given: the heading, the
 * intro, then either the empty text or the list. From then on each check button reports to
 * toggled(), which updates the selection before it tells the listeners. The dialog does not show
 * itself; that is left to the caller.
 */
#include "ui/widgets/unit_picker_dialog.h"

#include "ui/theme/app_themes.h"
#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <glibmm/markup.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <memory>

namespace feldora {

UnitPickerDialog::UnitPickerDialog(const std::string& title, Gtk::Window& parent, std::vector<Unit> offered,
                                   UnitPickerLook look, std::vector<std::string> ticked)
    : Gtk::Dialog(title, parent, true), offered_(std::move(offered)) {
    set_name(look.name);
    AppThemes::follow(*this, parent);
    if (!look.scrolls) {
        set_default_size(look.width, -1);
    }
    auto* area = get_content_area();
    addDialogHeading(*this);
    area->set_spacing(8);
    area->set_border_width(14);
    if (!look.intro.empty()) {
        Gtk::Label* intro = makeLabel(look.intro, {"muted"});
        intro->set_line_wrap(true);
        intro->set_max_width_chars(55);
        area->pack_start(*intro, Gtk::PACK_SHRINK);
    }
    if (offered_.empty()) {
        auto* none = Gtk::manage(new Gtk::Label());
        none->set_markup(look.emptyMarkup);
        none->set_name("empty-text");
        if (look.emptyMuted) {
            none->get_style_context()->add_class("muted");
        }
        area->pack_start(*none, Gtk::PACK_SHRINK);
    }
    // Held by a unique_ptr because the list is packed only at the end, and not at all when no unit
    // is offered. release() with Gtk::manage then hands it to its container.
    auto list = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    for (const Unit& u : offered_) {
        auto* check = Gtk::manage(new Gtk::CheckButton());
        setAccessibleName(*check, u.callsign());
        if (!look.tooltip.empty()) {
            check->set_tooltip_text(look.tooltip);
        }
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
        if (look.statusIcon) {
            auto* icon = Gtk::manage(new Gtk::Image());
            icon->set_from_icon_name("feldora-emergency-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
            icon->override_color(toRgba(fmsColor(u.currentStatus())));
            row->pack_start(*icon, Gtk::PACK_SHRINK);
        }
        auto* texts = Gtk::manage(new Gtk::Label());
        // Both lines are escaped because they go into Pango markup, where a bare "&" or "<" in a
        // call sign would break the whole label. Without a detail function the second line is the
        // vehicle type.
        texts->set_markup("<b>" + Glib::Markup::escape_text(u.callsign()) + "</b>\n" +
                          Glib::Markup::escape_text(look.detail ? look.detail(u) : u.vehicleType()));
        texts->set_xalign(0);
        texts->set_line_wrap(true);
        row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
        check->add(*row);
        // Set before the handler is connected, so the ticks given at the start neither reach
        // toggled() nor emit the signal.
        check->set_active(std::find(ticked.begin(), ticked.end(), u.id()) != ticked.end());
        check->signal_toggled().connect([this, check, id = u.id()] { toggled(id, check->get_active()); });
        list->pack_start(*check, Gtk::PACK_SHRINK);
        if (!firstUnit_) {
            firstUnit_ = check;
        }
    }
    // The outer loop runs over `ticked`, not over the offered units, to keep the given order, and
    // drops ids that are not offered: with A, B, C offered and C, X, A ticked, the selection
    // becomes C, A.
    for (const std::string& id : ticked) {
        if (std::any_of(offered_.begin(), offered_.end(), [&](const Unit& u) { return u.id() == id; })) {
            selection_.push_back(id);
        }
    }
    if (offered_.empty()) {
        return; // the empty text stands in the list's place; `list` goes with this scope
    }
    if (look.scrolls) {
        auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
        // No sideways scrolling, so the list's own minimum width still counts. The natural height
        // is passed on, so a short list takes only what it needs and scrolling starts above 300
        // pixels.
        scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        scroller->set_max_content_height(300);
        scroller->set_propagate_natural_height(true);
        scroller->set_size_request(look.width, -1);
        scroller->add(*Gtk::manage(list.release()));
        area->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    } else {
        area->pack_start(*Gtk::manage(list.release()), Gtk::PACK_SHRINK);
    }
}

void UnitPickerDialog::focusFirstUnit() {
    if (firstUnit_) {
        firstUnit_->grab_focus();
    }
}

// A newly ticked unit goes to the end, so unticking and ticking it again moves it behind the
// others. The searches keep an id from being added twice here.
void UnitPickerDialog::toggled(const std::string& unitId, bool ticked) {
    auto it = std::find(selection_.begin(), selection_.end(), unitId);
    if (ticked && it == selection_.end()) {
        selection_.push_back(unitId);
    } else if (!ticked && it != selection_.end()) {
        selection_.erase(it);
    }
    // Emitted last, so a listener that reads selection() already sees the change.
    toggled_.emit(unitId, ticked);
}

} // namespace feldora
