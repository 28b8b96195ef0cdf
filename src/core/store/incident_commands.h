// What the screens of a sub-window do beyond showing and asking: the steps of launching an
// incident, reopening its workspace, asking for a tactical monitor, and the alarm monitor's check
// that announces a new alarm. Each sends named messages to window 0 in a fixed order, each awaited;
// an answer says only whether the step was taken (what the master did reaches the window with its
// broadcasts).
// Screens and benchmarks call these, so a benchmark measures the program's own steps.
#pragma once

#include "core/records/incident.h"
#include "core/rules/alarm_check.h"
#include "core/store/incident_provider.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// Binds the units ticked in the first-unit dialog ("ipc_assign_units", only when some were
// ticked). A failure to send reaches the caller: the launch must then not follow.
Task<void> assignFirstUnits(WindowChannel channel, std::string incidentId, std::vector<std::string> unitIds);

// The launch sequence: makes the incident this store's active one (local only), then
// "set_focused_incident", "ipc_activate_incident" and "create_window" for its workspace. A step
// starts only after the previous one has been answered; the first step that fails (an error
// answer, a master that is gone) ends the sequence with the log line
// "[Overview-Launch] Fehler beim Aktivieren des Einsatzes: …" and fails the task with its error
// (MessageError, the master's reason), so that no workspace opens for a launch that was not stored.
Task<void> launchIncident(IncidentProvider& store, WindowChannel channel, Incident incident);

// Asks again for the workspace window of a running incident: focus, then "create_window".
Task<void> reopenIncidentWorkspace(IncidentProvider& store, WindowChannel channel, Incident incident);

// Asks for a tactical monitor whose first state holds the store's incidents and units.
Task<void> requestTacticMonitor(const IncidentProvider& store, WindowChannel channel);

// The alarm monitor's logic without its drawing: on every new pair of lists it runs the alarm
// check and, for a new alarm, asks the master to announce it ("trigger_alarm_audio" with the text
// and the alarm it is for, not awaited).
class AlarmWatch {
public:
    AlarmWatch(WindowChannel channel, AlarmCheck::Timers timers)
        : channel_(channel), check_(std::move(timers)) {}

    // `sortedUnits`: the units sorted by call sign (unitsByCallsign).
    AlarmCheck::Result update(const std::vector<Incident>& incidents, const std::vector<Unit>& sortedUnits);
    AlarmCheck& check() { return check_; }
    const AlarmCheck& check() const { return check_; }

private:
    WindowChannel channel_;
    AlarmCheck check_;
};

} // namespace feldora
