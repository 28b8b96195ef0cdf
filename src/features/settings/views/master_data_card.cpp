/*
 * Offers one button that leads to the vehicle fleet. Each click creates a new UnitManagementView
 * and hands its ownership to context_.pages.
 */
#include "features/settings/views/master_data_card.h"

#include "features/units/views/unit_management_view.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/image.h>

namespace feldora {

MasterDataCard::MasterDataCard(ScreenContext context)
    : SettingsCard("master_data", "feldora-list-symbolic", "Stammdaten"), context_(context) {
    setSubtitle("Fahrzeuge und Grundeinstellungen editieren");
    auto* row = Gtk::manage(new Gtk::Button());
    row->set_name("manage-units");
    row->set_relief(Gtk::RELIEF_NONE);
    // The button holds a box instead of a plain label, so its name for assistive technology is set
    // by hand.
    setAccessibleName(*row, "Fahrzeugpark verwalten");
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name("feldora-car-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    box->pack_start(*icon, Gtk::PACK_SHRINK);
    // Takes the spare width and thereby pushes the "›" to the right edge.
    box->pack_start(*cardText("Fahrzeugpark verwalten"), Gtk::PACK_EXPAND_WIDGET);
    box->pack_start(*Gtk::manage(new Gtk::Label("›")), Gtk::PACK_SHRINK);
    row->add(*box);
    row->signal_clicked().connect(
        [this] { context_.pages.push(std::make_unique<UnitManagementView>(context_)); });
    content().pack_start(*row, Gtk::PACK_SHRINK);
}

} // namespace feldora
