#include "features/incidents/views/workspace_dialogs.h"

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
    return kAllFmsStatuses[size_t(digit - 1)];
}

FmsStatusDialog::FmsStatusDialog(Gtk::Window& parent, const Unit& unit)
    : Gtk::Dialog("Funkmeldesystem: " + unit.callsign(), parent, true) {
    set_name("fms-status-dialog");
    AppThemes::follow(*this, parent);
    set_default_size(360, -1);
    auto* area = get_content_area();
    area->set_spacing(8);
    area->set_border_width(14);
    for (FmsStatus status : kAllFmsStatuses) {
        auto* option = Gtk::manage(new Gtk::Button());
        option->set_name("fms-option");
        setAccessibleName(*option, std::string(fmsLabel(status)));
        option->set_tooltip_text("Status " + std::to_string(fmsNumber(status)) + ": " +
                                 std::string(fmsLabel(status)));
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
        option->signal_clicked().connect([this, status] {
            hide();
            chosen_.emit(status);
        });
        area->pack_start(*option, Gtk::PACK_SHRINK);
    }
    // The digits work here as on the unit's row.
    signal_key_press_event().connect(
        [this](GdkEventKey* e) {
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

RequestUnitsDialog::RequestUnitsDialog(Gtk::Window& parent, std::vector<Unit> offered)
    : Gtk::Dialog("Kräfte nachfordern (" + std::to_string(offered.size()) + " verfügbar)", parent, true),
      offered_(std::move(offered)) {
    set_name("request-units-dialog");
    AppThemes::follow(*this, parent);
    auto* area = get_content_area();
    area->set_spacing(8);
    area->set_border_width(14);
    if (offered_.empty()) {
        auto* none = makeLabel("Aktuell keine freien Kräfte im Status 1 oder 2 verfügbar.", {"muted"});
        none->set_name("empty-text");
        area->pack_start(*none, Gtk::PACK_SHRINK);
    } else {
        auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
        scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        scroller->set_max_content_height(300);
        scroller->set_propagate_natural_height(true);
        scroller->set_size_request(400, -1);
        auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
        for (const Unit& u : offered_) {
            auto* check = Gtk::manage(new Gtk::CheckButton());
            setAccessibleName(*check, u.callsign());
            auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
            auto* icon = Gtk::manage(new Gtk::Image());
            icon->set_from_icon_name("feldora-emergency-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
            icon->override_color(toRgba(fmsColor(u.currentStatus())));
            row->pack_start(*icon, Gtk::PACK_SHRINK);
            auto* texts = Gtk::manage(new Gtk::Label());
            texts->set_markup(
                "<b>" + Glib::Markup::escape_text(u.callsign()) + "</b>\n" +
                Glib::Markup::escape_text("Aktueller Status: " + std::string(fmsLabel(u.currentStatus()))));
            texts->set_xalign(0);
            row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
            check->add(*row);
            check->signal_toggled().connect([this, check, id = u.id()] { toggled(id, check->get_active()); });
            list->pack_start(*check, Gtk::PACK_SHRINK);
        }
        scroller->add(*list);
        area->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    }
    Gtk::Button* cancel = add_button("ABBRECHEN", Gtk::RESPONSE_CANCEL);
    cancel->get_style_context()->add_class("cancel");
    cancel->set_relief(Gtk::RELIEF_NONE);
    if (!offered_.empty()) {
        requestButton_ = add_button("NACHFORDERN (0)", Gtk::RESPONSE_OK);
        requestButton_->get_style_context()->add_class("danger");
        requestButton_->set_sensitive(false);
    }
    signal_response().connect([this](int response) {
        hide();
        if (response == Gtk::RESPONSE_OK && !selection_.empty()) {
            confirmed_.emit(selection_);
        }
    });
    show_all_children();
}

void RequestUnitsDialog::toggled(const std::string& unitId, bool ticked) {
    auto it = std::find(selection_.begin(), selection_.end(), unitId);
    if (ticked && it == selection_.end()) {
        selection_.push_back(unitId);
    } else if (!ticked && it != selection_.end()) {
        selection_.erase(it);
    }
    if (requestButton_) {
        requestButton_->set_label("NACHFORDERN (" + std::to_string(selection_.size()) + ")");
        requestButton_->set_sensitive(!selection_.empty());
    }
}

} // namespace feldora
