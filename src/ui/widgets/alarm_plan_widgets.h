// The timed alarm on screens: the editor of one incident's alarm time and first units (the master
// card, the creation form, the launcher's "Zeit neu setzen"), and the plan of every prepared
// incident with a countdown (dashboard, overview). Both read the time from the instance's clock.
#pragma once

#include "core/records/incident.h"
#include "core/records/unit.h"
#include "platform/async/task.h"
#include "platform/async/wall_clock.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <vector>

namespace feldora {

class AlarmPlanEditor : public Gtk::Box {
public:
    // `withButtons`: "Zeitalarm setzen" and "Zeitalarm aufheben" of its own (a form that saves
    // the plan with its other fields has none).
    AlarmPlanEditor(const WallClock& clock, bool withButtons);
    ~AlarmPlanEditor() override;

    // The units offered as first units (the free ones and those planned already) and the plan as
    // stored. What was typed stays until the stored plan changes.
    void show(const std::vector<Unit>& units, const std::optional<PlannedAlarm>& stored);
    // The plan as typed: nothing when the time field is empty; `error` says why a text is no time.
    std::optional<PlannedAlarm> typedPlan(std::string& error) const;
    // Shows a refused write's reason under the fields (what was typed stays).
    void showError(const std::string& reason);
    void clearError();

    Gtk::Entry& timeField() { return time_; }
    std::vector<std::string> checkedUnits() const;

    sigc::signal<void(PlannedAlarm)>& signalSet() { return set_; }
    sigc::signal<void()>& signalCancel() { return cancel_; }

private:
    void showState();

    const WallClock& clock_;
    std::optional<PlannedAlarm> stored_;
    bool seeded_ = false;
    Gtk::Label state_;
    Gtk::Entry time_;
    Gtk::Box units_{Gtk::ORIENTATION_VERTICAL, 2};
    std::vector<std::pair<std::string, Gtk::CheckButton*>> checks_;
    Gtk::Label error_;
    Gtk::Button* setButton_ = nullptr;
    Gtk::Button* cancelButton_ = nullptr;
    sigc::signal<void(PlannedAlarm)> set_;
    sigc::signal<void()> cancel_;
    sigc::connection tick_;
};

// The plan in order, one line per incident with its countdown, drawn again every second.
class AlarmPlanList : public Gtk::Box {
public:
    explicit AlarmPlanList(const WallClock& clock);
    ~AlarmPlanList() override;
    void show(const std::vector<Incident>& incidents);
    // The lines as shown (for a screen reader as for tests: each row's accessible name).
    std::vector<std::string> lines() const;

private:
    void draw();

    const WallClock& clock_;
    std::vector<Incident> planned_;
    Gtk::Label heading_;
    Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 2};
    sigc::connection tick_;
};

} // namespace feldora
