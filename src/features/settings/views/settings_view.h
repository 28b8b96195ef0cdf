// The settings window's home page: seven collapsible cards in a stored order that the trainer
// changes by dragging a card's header onto another card. Each card is its own class.
#pragma once

#include "features/settings/views/settings_card.h"
#include "ui/screen_context.h"
#include "ui/widgets/master_data_dialog.h"
#include "ui/widgets/page_header.h"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace feldora {

class LocationCard;
class HardwareCard;
class RadioCard;
class LoopsCard;

class SettingsView : public Gtk::Box {
public:
    explicit SettingsView(ScreenContext context);
    ~SettingsView() override;

    const std::vector<std::string>& cardOrder() const { return order_; }
    SettingsCard* card(const std::string& id) const;
    // What a drop does: the card moves to the place of the card it was dropped on.
    void moveCard(const std::string& id, size_t to);
    // The radio or loop card's dialog that is open (the one opened last when both are).
    MasterDataDialog* dialog() const;
    Gtk::Entry& addressField();
    Gtk::Entry& portField();

    void _loadCardOrder();

private:
    void placeCards();
    void redraw();

    ScreenContext context_;
    PageHeader header_;
    Gtk::Stack stack_;
    Gtk::Spinner loading_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 10};
    std::map<std::string, std::unique_ptr<SettingsCard>> cards_;
    std::vector<std::string> order_;
    LocationCard* location_ = nullptr;
    HardwareCard* hardware_ = nullptr;
    RadioCard* radio_ = nullptr;
    LoopsCard* loops_ = nullptr;
    sigc::connection storeConnection_;
    LifetimeToken alive_;
};

} // namespace feldora
