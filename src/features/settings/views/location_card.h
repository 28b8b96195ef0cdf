// The settings page's location card: the home address, looked up to coordinates for the weather.
#pragma once

#include "features/settings/views/settings_card.h"
#include "platform/async/task.h"
#include "platform/http/web_client.h"
#include "ui/screen_context.h"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>

namespace feldora {

class LocationCard : public SettingsCard {
public:
    explicit LocationCard(ScreenContext context);

    Gtk::Entry& addressField() { return address_; }
    void redraw() override;
    // Stores the address and looks it up; the coordinates found are stored beside it.
    Task<void> _triggerGeocoding();

private:
    ScreenContext context_;
    Gtk::Entry address_;
    Gtk::Button* saveAddress_ = nullptr;
    Gtk::Label latitude_;
    Gtk::Label longitude_;
    int lookups_ = 0;
    CancelScope requests_;
    LifetimeToken alive_;
};

} // namespace feldora
