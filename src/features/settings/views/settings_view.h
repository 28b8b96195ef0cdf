// The settings window's home page: six collapsible cards in a stored order that the trainer
// changes by dragging a card's header onto another card.
#pragma once

#include "core/rules/settings_rules.h"
#include "core/services/geocoder.h"
#include "ui/screen_context.h"
#include "ui/widgets/master_data_dialog.h"
#include "ui/widgets/page_header.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/switch.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace feldora {

// A card with an icon, a title and a subtitle in its header; a click on the header opens or closes
// it. The header is where a drag starts.
class SettingsCard : public Gtk::Box {
public:
    SettingsCard(std::string id, const std::string& iconName, const std::string& title);
    const std::string& id() const { return id_; }
    void setSubtitle(const std::string& subtitle) { subtitle_.set_text(subtitle); }
    void setBusy(bool busy);
    bool isExpanded() const { return revealer_.get_reveal_child(); }
    void setExpanded(bool expanded);
    Gtk::Box& content() { return content_; }
    Gtk::EventBox& header() { return header_; }

private:
    std::string id_;
    Gtk::EventBox header_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Spinner spinner_;
    Gtk::Label arrow_;
    Gtk::Revealer revealer_;
    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 8};
};

class SettingsView : public Gtk::Box {
public:
    explicit SettingsView(ScreenContext context);
    ~SettingsView() override;

    const std::vector<std::string>& cardOrder() const { return order_; }
    SettingsCard* card(const std::string& id) const;
    // What a drop does: the card moves to the place of the card it was dropped on.
    void moveCard(const std::string& id, size_t to);
    MasterDataDialog* dialog() const { return dialog_.get(); }
    Gtk::Entry& addressField() { return address_; }
    Gtk::Entry& portField() { return port_; }

    void _loadCardOrder();
    Task<void> _triggerGeocoding();
    Task<void> _launchExternalUrl(std::string url);

private:
    void placeCards();
    void redraw();
    void buildAbout(SettingsCard& card);
    void buildLocation(SettingsCard& card);
    void buildMasterData(SettingsCard& card);
    void buildRadio(SettingsCard& card);
    void buildLoops(SettingsCard& card);
    void buildAlarm(SettingsCard& card);
    void showLicences();
    void redrawRadio();
    // The cards' dialogs, for a new record (none) or an existing one.
    void openChannelDialog(const std::optional<RadioChannel>& channel);
    void openLoopDialog(const std::optional<AlarmLoop>& loop);
    void redrawLoops();
    void redrawCoordinates();
    Task<void> _deleteRecord(std::string question, std::function<Task<void>()> remove);
    Gtk::Widget* link(const std::string& text, const std::string& url);
    void saveSetting(const std::string& key, const std::string& value);

    ScreenContext context_;
    PageHeader header_;
    Gtk::Stack stack_;
    Gtk::Spinner loading_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 10};
    std::map<std::string, std::unique_ptr<SettingsCard>> cards_;
    std::vector<std::string> order_;
    // Location card.
    Gtk::Entry address_;
    Gtk::Button* saveAddress_ = nullptr;
    Gtk::Label latitude_;
    Gtk::Label longitude_;
    int lookups_ = 0;
    CancelScope requests_;
    // Radio and loop cards.
    Gtk::Box radioRows_{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::Box loopRows_{Gtk::ORIENTATION_VERTICAL, 4};
    std::unique_ptr<MasterDataDialog> dialog_;
    // Alarm card.
    std::unique_ptr<SegmentedSelector> pagerMode_;
    Gtk::Entry port_;
    Gtk::Switch fax_;
    sigc::connection storeConnection_;
    LifetimeToken alive_;
};

} // namespace feldora
