// The incident master card ("Einsatzstammkarte"): one incident in full — master data, bound units,
// chronicle — with editing, deleting and the take-over of a prepared incident. Every change goes
// through the window's store.
#pragma once

#include "core/rules/master_card_rules.h"
#include "ui/screen_context.h"
#include "ui/widgets/alarm_plan_widgets.h"
#include "ui/widgets/chronicle_list.h"
#include "ui/widgets/unit_picker_dialog.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

// Keeps the incident's id and not a pointer to its record, since the store may replace or drop the
// record at any time. The view is either reading or editing, told apart by editing_;
// _startEditing() enters the second state, and _cancelEditing(), a successful _saveChanges() or
// leaving the page ends it.
class IncidentDetailView : public Gtk::Box {
public:
    IncidentDetailView(ScreenContext context, std::string incidentId);
    ~IncidentDetailView() override;

    bool isEditing() const { return editing_; }
    // The choice in the form, which may not be saved yet. The reference follows later ticks and
    // refills, so copy it to keep a state.
    const std::vector<std::string>& selectedUnitIds() const { return form_.unitIds; }
    Gtk::Entry& keywordField() { return keyword_; }
    Gtk::Entry& addressField() { return address_; }
    Gtk::Entry& reporterField() { return reporter_; }
    Gtk::ComboBoxText& channelSelector() { return channel_; }
    SegmentedSelector& prioritySelector() { return priority_; }
    Gtk::Dialog* unitSelectionDialog() const { return unitDialog_.get(); }

    void _startEditing();
    void _cancelEditing();
    Task<void> _saveChanges();
    // The incident's report in the print dialog.
    void _printReport();
    Task<void> _takeOver();
    Task<void> _showDeleteConfirmationDialog();
    void _showUnitSelectionDialog();
    // The timed alarm of a prepared incident: set or moved, and cancelled.
    Task<void> _setPlannedAlarm(PlannedAlarm plan);
    Task<void> _cancelPlannedAlarm();
    // Valid once the constructor has run, as build() creates the editor.
    AlarmPlanEditor& planEditor() { return *planEditor_; }

private:
    void redraw();
    void build();
    void fillForm(const Incident& incident);
    void _buildReadOnlyDetails(const Incident& incident);
    void _buildEditableDetails();
    void showUnitsCard(const Incident& incident);
    void showTitle(const Incident& incident);
    // A form row; with `maxChars`, the field's length hint under it.
    Gtk::Widget* labelled(const std::string& label, Gtk::Widget& value, Gtk::Label* check = nullptr,
                          size_t maxChars = 0);
    MasterDataForm currentForm() const;
    void leave();

    ScreenContext context_;
    std::string incidentId_;
    bool editing_ = false;
    // Holds the chosen priority, channel and units. Its texts are not kept up to date;
    // currentForm() reads those from the widgets.
    MasterDataForm form_;
    std::vector<RadioChannel> offeredChannels_;
    // The record the form was last filled from, empty before the first fill. It is a copy, so it
    // survives changes in the store.
    std::optional<Incident> lastSeeded_;

    Gtk::Stack stack_;
    Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Box titleBar_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label title_;
    // Created in build() and placed in titleBar_; these pointers only refer to them and are null
    // before that.
    Gtk::Button* back_ = nullptr;
    Gtk::Button* print_ = nullptr;
    Gtk::Button* delete_ = nullptr;
    Gtk::Button* edit_ = nullptr;
    Gtk::Button* cancel_ = nullptr;
    Gtk::Button* save_ = nullptr;
    Gtk::Button takeOver_;
    Gtk::Box masterCard_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Label masterTitle_;
    Gtk::Box masterRows_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Box planCard_{Gtk::ORIENTATION_VERTICAL, 6};
    std::unique_ptr<AlarmPlanEditor> planEditor_;
    Gtk::Box unitsCard_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Label unitsTitle_;
    Gtk::Box unitRows_{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::Box chronicleCard_{Gtk::ORIENTATION_VERTICAL, 6};
    ChronicleList chronicleRows_{{.timeFormat = "dd.MM.yyyy HH:mm:ss",
                                  .historyIcon = true,
                                  .emptyMarkup = "<i>Keine Logeinträge vorhanden.</i>"}};
    // The form, kept while the card lives.
    Gtk::Box formRows_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Entry keyword_;
    Gtk::Entry address_;
    Gtk::Entry reporter_;
    Gtk::TextView remarks_;
    // Marks for the three required fields, shown by a refused save. Remarks have none, as they may
    // stay empty.
    Gtk::Label keywordCheck_, addressCheck_, reporterCheck_;
    SegmentedSelector priority_;
    Gtk::ComboBoxText channel_;
    Gtk::Button vehicles_;
    // True only while fillForm() runs; the change handlers then leave form_ and the title alone.
    bool fillingForm_ = false;
    // Kept after closing, until the next opening replaces it.
    std::unique_ptr<UnitPickerDialog> unitDialog_;
    // Must be cut in the destructor, because its handler uses this.
    sigc::connection storeConnection_;
    // Source of the watches by which coroutines notice, after a wait, that the view is gone.
    LifetimeToken alive_;
};

} // namespace feldora
