// The settings page's card "Wandbildschirme im Netzwerk": the master's offer of its windows to
// screens on other computers switched on or off, its port, this computer's addresses, the two
// access codes (each renewable), the certificate's fingerprint and the screens connected now,
// each with a button that disconnects it. What the master's offer is doing is asked for with a
// message while the card is open.
#pragma once

#include "features/settings/views/settings_card.h"
#include "ui/screen_context.h"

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

private:
    void showStatus(const Value& status);
    void renew(const char* key);
    void savePort();

    ScreenContext context_;
    Gtk::Switch offer_;
    Gtk::Label state_;
    Gtk::Entry port_;
    Gtk::Label addresses_;
    Gtk::Label displayCode_;
    Gtk::Label operatorCode_;
    Gtk::Label fingerprint_;
    Gtk::Box screens_{Gtk::ORIENTATION_VERTICAL, 4};
    Value shown_;
    Value shownScreens_; // null until the first answer
    bool showingSetting_ = false;
    bool asking_ = false;
    sigc::connection poll_;
    LifetimeToken alive_;
};

} // namespace feldora
