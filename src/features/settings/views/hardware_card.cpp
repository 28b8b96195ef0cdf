/*
 * Shows the alarm hardware settings and writes each change back to the store. The constructor
 * reads the stored values once and puts them into the widgets; from then on the widgets' signals
 * call saveSetting, which does not wait for the result.
 */
#include "features/settings/views/hardware_card.h"

namespace feldora {

HardwareCard::HardwareCard(ScreenContext context)
    : SettingsCard("alarm", "feldora-settings-symbolic", "Hardware-Alarmierung"), context_(context) {
    setSubtitle("Pager-Schnittstellen und Fax-Drucker konfigurieren");
    auto settings = context_.store().getSettings();
    // Keeps a missing key apart from an empty value: without "com_port" the field shows "COM3",
    // but a stored empty text stays empty.
    auto value = [&](const char* key) {
        auto it = settings.find(key);
        return it == settings.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    };
    pagerMode_ = std::make_unique<SegmentedSelector>(
        std::vector<SegmentedSelector::Segment>{{"Virtuell", "audio-speakers-symbolic"},
                                                {"Hardware", "drive-removable-media-symbolic"}},
        value("pager_mode") == "hardware" ? 1 : 0);
    pagerMode_->set_name("pager-mode");
    pagerMode_->signalChanged().connect(
        [this](int index) { saveSetting("pager_mode", index == 1 ? "hardware" : "virtual"); });
    content().pack_start(*pagerMode_, Gtk::PACK_SHRINK);
    content().pack_start(*cardText("COM-Port", "color: #9E9E9E;"), Gtk::PACK_SHRINK);
    port_.set_name("com-port");
    setAccessibleName(port_, "COM-Port");
    port_.set_text(value("com_port").value_or("COM3"));
    // Stored as typed (not trimmed), on Enter only.
    port_.signal_activate().connect([this] { saveSetting("com_port", port_.get_text()); });
    content().pack_start(port_, Gtk::PACK_SHRINK);
    auto* faxRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    faxRow->pack_start(*cardText("Alarmfax-Druck"), Gtk::PACK_EXPAND_WIDGET);
    fax_.set_name("fax-mode");
    setAccessibleName(fax_, "Alarmfax-Druck");
    // Set before the signal is connected; the other way round, showing a stored "true" would save
    // it again at once.
    fax_.set_active(value("fax_mode") == "true");
    fax_.property_active().signal_changed().connect(
        [this] { saveSetting("fax_mode", fax_.get_active() ? "true" : "false"); });
    faxRow->pack_start(fax_, Gtk::PACK_SHRINK);
    content().pack_start(*faxRow, Gtk::PACK_SHRINK);
}

void HardwareCard::saveSetting(const std::string& key, const std::string& value) {
    // Not awaited: the switch already shows the new value.
    context_.store().saveSetting(key, value).detach();
}

} // namespace feldora
