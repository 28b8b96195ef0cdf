// The settings page's card of alarm loops: the list by name, a dialog to add or edit one with the
// units it alarms.
#pragma once

#include "features/settings/views/settings_card.h"
#include "ui/screen_context.h"
#include "ui/widgets/master_data_dialog.h"

#include <memory>
#include <optional>

namespace feldora {

class LoopsCard : public SettingsCard {
public:
    explicit LoopsCard(ScreenContext context);

    void redraw() override;
    MasterDataDialog* dialog() const { return dialog_.get(); }

private:
    // For a new loop (none) or an existing one; no name check, "Speichern" (or Enter) stores at once.
    void openLoopDialog(const std::optional<AlarmLoop>& loop);

    ScreenContext context_;
    Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 4};
    std::unique_ptr<MasterDataDialog> dialog_;
    LifetimeToken alive_;
};

} // namespace feldora
