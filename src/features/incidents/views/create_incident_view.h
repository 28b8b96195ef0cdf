// The form in which a new incident is prepared: number, texts, priority, channel, alarm loops and
// first units. Saved through the window's state store; closes itself after saving.
#pragma once

#include "core/rules/incident_rules.h"
#include "ui/screen_context.h"
#include "ui/widgets/alarm_plan_widgets.h"
#include "ui/widgets/page_header.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

namespace feldora {

class CreateIncidentView : public Gtk::Box {
public:
    explicit CreateIncidentView(ScreenContext context);
    ~CreateIncidentView() override;

    // For the screen tests and the save button.
    Gtk::Entry& keywordField() { return keyword_; }
    Gtk::Entry& addressField() { return address_; }
    Gtk::Entry& reporterField() { return reporter_; }
    Gtk::TextView& remarksField() { return remarks_; }
    SegmentedSelector& prioritySelector() { return priority_; }
    Gtk::ComboBoxText& channelSelector() { return channel_; }
    std::string numberText() const { return number_.get_text(); }
    Gtk::Dialog* openDialog() const { return dialog_.get(); }
    void openUnitDialog();
    void openLoopDialog();
    Task<void> _saveIncident();
    AlarmPlanEditor& planEditor() { return *planEditor_; }

private:
    void redraw();
    void toggle(std::vector<std::string>& set, const std::string& id, bool on);
    // A labelled field and its error line; with `maxChars`, the length hint under the field.
    Gtk::Label& addField(const std::string& label, Gtk::Widget& field, size_t maxChars = 0);
    Gtk::Button& addChooser(const std::string& label, Gtk::Label& summary, std::function<void()> open);
    void showChecklist(const std::string& title, const std::vector<std::pair<std::string, std::string>>& rows,
                       std::vector<std::string>& selection, const std::string& emptyText);

    ScreenContext context_;
    PageHeader header_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box form_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label number_;
    Gtk::Entry keyword_, address_, reporter_;
    Gtk::TextView remarks_;
    Gtk::Label* keywordError_ = nullptr;
    Gtk::Label* addressError_ = nullptr;
    Gtk::Label* reporterError_ = nullptr;
    SegmentedSelector priority_;
    Gtk::ComboBoxText channel_;
    std::vector<std::optional<std::string>> channelIds_;
    std::optional<std::string> selectedChannel_;
    Gtk::Label loopSummary_, unitSummary_;
    std::vector<std::string> selectedLoops_, selectedUnits_;
    // As of the last redraw.
    std::string currentNumber_;
    std::vector<Unit> offeredUnits_;
    std::vector<AlarmLoop> loops_;
    std::vector<Unit> allUnits_;
    std::unique_ptr<Gtk::Dialog> dialog_;
    // The timed alarm typed with the incident (optional).
    std::unique_ptr<AlarmPlanEditor> planEditor_;
    // Stored already while its timed alarm was refused: saving again stores the same incident.
    std::optional<std::string> savedId_;
    bool redrawing_ = false;
    bool firstFocusGiven_ = false;
    sigc::connection storeConnection_;
    LifetimeToken alive_;
};

} // namespace feldora
