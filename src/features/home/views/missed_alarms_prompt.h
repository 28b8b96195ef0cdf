// On the master's launcher: the timed alarms whose time passed while the program was closed are
// never launched by themselves. For each, earliest first, the trainer is asked ("Zeitalarm
// verpasst"): "jetzt alarmieren" launches it now as at its time; "Zeit neu setzen" opens the time
// editor (the alarm time and its first units, "Zeitalarm aufheben" too). A launch that failed at
// its time is asked about the same way.
#pragma once

#include "ui/screen_context.h"
#include "ui/widgets/alarm_plan_widgets.h"

#include <gtkmm/dialog.h>

#include <memory>
#include <set>
#include <string>

namespace feldora {

class MissedAlarmsPrompt {
public:
    // Needs the master's scheduler (ApplicationInstance::alarmPlan); does nothing without one.
    explicit MissedAlarmsPrompt(ScreenContext context);
    ~MissedAlarmsPrompt();
    MissedAlarmsPrompt(const MissedAlarmsPrompt&) = delete;
    MissedAlarmsPrompt& operator=(const MissedAlarmsPrompt&) = delete;

    // Asks about the next missed one not asked yet (when no dialog is open).
    void askNext();

private:
    void ask(const Incident& incident);
    void editTime(const std::string& incidentId);
    Task<void> launchNow(std::string incidentId);
    Task<void> setTime(std::string incidentId, PlannedAlarm plan);
    Task<void> cancelPlan(std::string incidentId);
    void closeDialog();

    ScreenContext context_;
    std::set<std::string> asked_;
    std::unique_ptr<Gtk::Dialog> dialog_;
    std::unique_ptr<AlarmPlanEditor> editor_;
    sigc::connection missedChanged_;
    LifetimeToken alive_;
};

} // namespace feldora
