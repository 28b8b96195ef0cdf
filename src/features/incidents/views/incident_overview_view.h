// The dispatcher's list during an exercise: incidents by state, launching a prepared incident with
// its first units, reopening a running incident's workspace, and the tactical monitor on request.
#pragma once

#include "core/rules/incident_rules.h"
#include "ui/widgets/alarm_plan_widgets.h"

#include "ui/screen_context.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/page_header.h"
#include "ui/widgets/unit_picker_dialog.h"
#include "ui/widgets/widgets.h"
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/dialog.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

namespace feldora {

enum class OverviewStatusFilter { operative, dispatched, active, closed };

class IncidentOverviewView : public Gtk::Box {
public:
    explicit IncidentOverviewView(ScreenContext context);
    ~IncidentOverviewView() override;

    std::vector<Incident> _getFilteredIncidents(const std::vector<Incident>& incidents) const;
    Task<void> _startAlarm(Incident incident);
    void _showFirstUnitAlarmDialog(const Incident& incident);
    Task<void> _executeLaunch(Incident incident);
    Task<void> _reopenActiveWorkspace(Incident incident);
    Task<void> _handleManualTacticMonitorOpen();

    SegmentedSelector& filterBar() { return filter_; }
    const AlarmPlanList& planList() const { return *plan_; }
    std::vector<std::string> listedIncidentIds() const { return listed_; }
    Gtk::Dialog* firstUnitDialog() const { return dialog_.get(); }
    const std::vector<std::string>& firstUnitSelection() const { return selection_; }

private:
    // The red bar of a launch that was not stored, with its reason.
    void showLaunchFailure(const std::string& reason);
    void redraw();
    Gtk::Widget* makeCard(const Incident& incident, size_t unitCount);
    Task<void> confirmFirstUnits(Incident incident);

    ScreenContext context_;
    PageHeader header_;
    SegmentedSelector filter_;
    // The timed alarms in order, with their countdowns (shown while there are any).
    std::unique_ptr<AlarmPlanList> plan_;
    CardList body_{"Keine Einsätze im gewählten Filter vorhanden."};
    std::vector<std::string> listed_;
    std::unique_ptr<UnitPickerDialog> dialog_;
    std::vector<std::string> selection_;
    sigc::connection storeConnection_;
    LifetimeToken alive_;
};

} // namespace feldora
