// The master's timed alarms. Every prepared incident with a plan (Incident::plannedAlarm) goes off
// at its time: the scheduler binds the planned units that are free then, and launches the incident
// with the very steps of the overview's "EINSATZ STARTEN" (assignFirstUnits, launchIncident: the
// same messages to window 0, the same chronicle line, the same alarm on every monitor). A planned
// unit that is not free then (bound to another incident, or not in status 1 or 2) is left out and
// the incident's chronicle says so. The plan is removed once the incident was launched.
//
// It waits with one timeout of its clock on the main loop, armed for the earliest plan and armed
// again at every change of the store, never with a blocking wait. Times that passed before it was
// started (the program was closed then) are never launched: they are kept as missed until the
// trainer answers ("jetzt alarmieren": launchNow; "Zeit neu setzen": a new time for the plan). A
// launch that fails is kept as missed too, so it is asked about instead of tried again and again.
#pragma once

#include "core/store/incident_provider.h"
#include "platform/async/task.h"
#include "platform/async/wall_clock.h"
#include "platform/messaging/window_facility.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace feldora {

class AlarmPlanScheduler {
public:
    AlarmPlanScheduler(IncidentProvider& store, WindowChannel channel, std::shared_ptr<WallClock> clock);
    ~AlarmPlanScheduler();
    AlarmPlanScheduler(const AlarmPlanScheduler&) = delete;
    AlarmPlanScheduler& operator=(const AlarmPlanScheduler&) = delete;

    // Takes the plans as stored: those whose time has passed are missed; the others are waited for.
    void start();

    // The prepared incidents whose time passed unlaunched, earliest first (ids).
    std::vector<std::string> missedIncidentIds() const;
    // "jetzt alarmieren": launches a missed (or any planned) incident now, as at its time.
    Task<void> launchNow(const std::string& incidentId);

    // Fired when the missed ones change (a screen asks about them), and after each timed launch
    // with the incident's id and whether it was launched.
    sigc::signal<void()>& signalMissedChanged() { return missedChanged_; }
    sigc::signal<void(std::string, bool)>& signalLaunched() { return launched_; }
    // Fired when a timed alarm goes off, before anything of it is written: a live alarm ends a
    // debriefing's playback first.
    sigc::signal<void()>& signalFiring() { return firingSignal_; }

    const WallClock& clock() const { return *clock_; }

    // Looks at the plans now: launches those due, arms the timeout for the next.
    void check();

private:
    Task<void> fire(Incident incident);
    void arm(const DateTime& next);

    IncidentProvider& store_;
    WindowChannel channel_;
    std::shared_ptr<WallClock> clock_;
    bool started_ = false;
    unsigned timer_ = 0;
    DateTime armedFor_;
    // Missed: the incident and the time it was planned for (a new time takes it off the list).
    std::map<std::string, DateTime> missed_;
    std::set<std::string> firing_;
    sigc::connection changed_;
    sigc::signal<void()> missedChanged_;
    sigc::signal<void(std::string, bool)> launched_;
    sigc::signal<void()> firingSignal_;
    LifetimeToken alive_;
};

} // namespace feldora
