// The settings page's card of radio channels: the list by name, a dialog to add or rename one.
#pragma once

#include "features/settings/views/settings_card.h"
#include "ui/screen_context.h"
#include "ui/widgets/master_data_dialog.h"

#include <memory>
#include <optional>

namespace feldora {

class RadioCard : public SettingsCard {
public:
    explicit RadioCard(ScreenContext context);

    void redraw() override;
    MasterDataDialog* dialog() const { return dialog_.get(); }

private:
    // For a new channel (none) or an existing one; no name check, "Speichern" (or Enter) stores at once.
    void openChannelDialog(const std::optional<RadioChannel>& channel);

    ScreenContext context_;
    Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 4};
    std::unique_ptr<MasterDataDialog> dialog_;
    LifetimeToken alive_;
};

} // namespace feldora
