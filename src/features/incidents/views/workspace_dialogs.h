// The dialogs of the operation workspace: the radio status of a unit and the request for more
// units. Each is modal and reports the choice through its signal; it sends nothing itself.
#pragma once

#include "core/records/unit.h"

#include "ui/widgets/unit_picker_dialog.h"

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// "Funkmeldesystem: <callsign>": the six statuses, each tinted in its colour with its numbered
// badge. The unit's current status is offered like the others.
// The status a key names: 1–6 on the main keys or the keypad; none for any other key.
std::optional<FmsStatus> fmsStatusOfKey(guint keyval);

// "Funkmeldesystem: <call sign>": one button per status; a click or the status's digit chooses it.
class FmsStatusDialog : public Gtk::Dialog {
public:
    FmsStatusDialog(Gtk::Window& parent, const Unit& unit);
    sigc::signal<void(FmsStatus)>& signalChosen() { return chosen_; }

private:
    sigc::signal<void(FmsStatus)> chosen_;
};

// "Kräfte nachfordern (<n> verfügbar)": the offered units as check rows; the selection keeps the
// order of ticking.
class RequestUnitsDialog : public UnitPickerDialog {
public:
    RequestUnitsDialog(Gtk::Window& parent, std::vector<Unit> offered);
    // The selection, confirmed with "NACHFORDERN (n)".
    sigc::signal<void(std::vector<std::string>)>& signalConfirmed() { return confirmed_; }

private:
    Gtk::Button* requestButton_ = nullptr;
    sigc::signal<void(std::vector<std::string>)> confirmed_;
};

} // namespace feldora
