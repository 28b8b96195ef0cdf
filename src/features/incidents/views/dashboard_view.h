// The administration screen for incidents: search, status filter, the incident cards, reuse and
// delete, the way to the management screens and the creation form, and below the cards the day's
// crews' times.
#pragma once

#include "core/rules/incident_rules.h"
#include "features/incidents/views/day_times_section.h"
#include "features/incidents/views/debriefing_panel.h"

#include "ui/screen_context.h"
#include "ui/widgets/alarm_plan_widgets.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/page_header.h"
#include "ui/widgets/widgets.h"

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/stack.h>

namespace feldora {

// One incident's row.
class IncidentCard : public Gtk::EventBox {
public:
    IncidentCard(const Incident& incident, const std::vector<Unit>& boundUnits, bool isActiveIncident);
    sigc::signal<void()>& signalOpen() { return open_; }
    sigc::signal<void()>& signalReuse() { return reuse_; }
    sigc::signal<void()>& signalDelete() { return delete_; }
    const std::string& incidentId() const { return id_; }

protected:
    bool on_button_release_event(GdkEventButton* event) override;

private:
    std::string id_;
    sigc::signal<void()> open_, reuse_, delete_;
};

class DashboardView : public Gtk::Overlay {
public:
    explicit DashboardView(ScreenContext context);
    ~DashboardView() override;

    Gtk::SearchEntry& searchField() { return search_; }
    SegmentedSelector& filterBar() { return filter_; }
    const AlarmPlanList& planList() const { return *plan_; }
    // The ids of the listed incidents, top to bottom.
    std::vector<std::string> listedIncidentIds() const;
    const DayTimesSection& dayTimes() const { return dayTimes_; }

private:
    void redraw();
    void openDetail(const Incident& incident);
    Task<void> reuse(Incident incident);
    Task<void> remove(Incident incident);
    Task<void> requestTacticalMonitor();
    // Asks for the day, then opens the print dialog with its report.
    Task<void> _printDayReport();

    ScreenContext context_;
    Gtk::Box page_{Gtk::ORIENTATION_VERTICAL, 0};
    PageHeader header_;
    Gtk::SearchEntry search_;
    SegmentedSelector filter_;
    Gtk::Button debriefing_{"Nachbesprechung"};
    DebriefingPanel debriefingPanel_;
    // The timed alarms in order, with their countdowns (shown while there are any).
    std::unique_ptr<AlarmPlanList> plan_;
    CardList body_{"Keine Einsätze gefunden."};
    DayTimesSection dayTimes_{context_};
    std::vector<std::string> listed_;
    sigc::connection storeConnection_;
    LifetimeToken alive_;
};

} // namespace feldora
