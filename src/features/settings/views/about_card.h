// The settings page's "about" card: the program, its makers and speech components, the disclaimer,
// and the page of the libraries' licences.
#pragma once

#include "features/settings/views/settings_card.h"
#include "platform/async/task.h"
#include "ui/screen_context.h"

namespace feldora {

class AboutCard : public SettingsCard {
public:
    explicit AboutCard(ScreenContext context);

    // Asks the master to open the address in the browser; opens it here when the master cannot
    // be asked.
    Task<void> _launchExternalUrl(std::string url);

private:
    Gtk::Widget* link(const std::string& text, const std::string& url);
    void showLicences();

    ScreenContext context_;
};

} // namespace feldora
