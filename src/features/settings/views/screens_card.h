// The settings page's card "Wandbildschirme im Netzwerk": the master's offer of its windows to
// screens on other computers switched on or off, its port, this computer's addresses, the two
// access codes (each renewable), the certificate's fingerprint and the screens connected now,
// each with a button that disconnects it. Below, the browser pages: the alarm monitor's, the
// situation screen's and a chosen vehicle's crew page, each as an address and a QR code, at the
// address of this computer chosen there; the key pin and the start command of a kiosk browser;
// and the sheet of every vehicle's QR code to print. What the master's offer is doing is asked
// for with a message while the card is open.
#pragma once

#include "features/settings/views/settings_card.h"
#include "ui/screen_context.h"

#include "ui/widgets/qr_code.h"

#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/switch.h>

namespace feldora {

class ScreensCard : public SettingsCard {
public:
    explicit ScreensCard(ScreenContext context);
    ~ScreensCard() override;

    void redraw() override;
    // Asks the master for the offer's state now (also every few seconds while the card is open).
    void refresh();

    Gtk::Switch& offerSwitch() { return offer_; }
    Gtk::Entry& portField() { return port_; }
    // The address of this computer in the pages' addresses, and the vehicle whose crew page is
    // shown.
    Gtk::ComboBoxText& hostChoice() { return host_; }
    Gtk::ComboBoxText& vehicleChoice() { return vehicle_; }

private:
    void showStatus(const Value& status);
    void renew(const char* key);
    void savePort();
    void showPages();
    // The port the pages are served at: the one listened on, else the stored one.
    int pagesPort() const;
    Task<void> printCrewSheet();

    ScreenContext context_;
    Gtk::Switch offer_;
    Gtk::Label state_;
    Gtk::Entry port_;
    Gtk::Label addresses_;
    Gtk::Label displayCode_;
    Gtk::Label operatorCode_;
    Gtk::Label fingerprint_;
    Gtk::Box screens_{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::ComboBoxText host_;
    Gtk::Label hostNote_;
    struct PageRow {
        Gtk::Label address;
        QrCodeView code;
    };
    PageRow alarmPage_, situationPage_, crewPage_;
    Gtk::ComboBoxText vehicle_;
    Gtk::Label publicKeyPin_;
    Gtk::Label kioskCommand_;
    Gtk::Button printSheet_{"QR-Codes für Fahrzeuge drucken"};
    Gtk::Label printState_;
    bool fillingChoices_ = false;
    std::vector<std::string> shownHosts_;
    std::vector<std::string> shownUnits_;
    Value shown_;
    Value shownScreens_; // null until the first answer
    bool showingSetting_ = false;
    bool asking_ = false;
    sigc::connection poll_;
    LifetimeToken alive_;
};

} // namespace feldora
