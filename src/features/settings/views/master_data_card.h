// The settings page's master-data card: the way to the vehicle fleet.
#pragma once

#include "features/settings/views/settings_card.h"
#include "ui/screen_context.h"

namespace feldora {

class MasterDataCard : public SettingsCard {
public:
    explicit MasterDataCard(ScreenContext context);

private:
    ScreenContext context_;
};

} // namespace feldora
