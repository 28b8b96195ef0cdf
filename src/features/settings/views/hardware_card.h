// The settings page's hardware card: pager mode, COM port and alarm fax, stored as they change.
#pragma once

#include "features/settings/views/settings_card.h"
#include "ui/screen_context.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/entry.h>
#include <gtkmm/switch.h>

#include <memory>

namespace feldora {

class HardwareCard : public SettingsCard {
public:
    explicit HardwareCard(ScreenContext context);

    Gtk::Entry& portField() { return port_; }

private:
    void saveSetting(const std::string& key, const std::string& value);

    ScreenContext context_;
    std::unique_ptr<SegmentedSelector> pagerMode_;
    Gtk::Entry port_;
    Gtk::Switch fax_;
};

} // namespace feldora
