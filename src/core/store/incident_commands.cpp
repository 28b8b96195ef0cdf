/*
 * Carries out operator actions on incidents by sending requests to window 0 over the channel and,
 * where needed, updating the local store first. Launching runs selection, focus, activation and
 * workspace window strictly in turn, each awaited, so a failure stops the steps after it;
 * reopening does the same without activation. AlarmWatch instead sends its audio request without
 * waiting for an answer.
 */
#include "core/store/incident_commands.h"

#include "core/protocol/messages.h"
#include "platform/util/log.h"

#include <stdexcept>

namespace feldora {

Task<void> assignFirstUnits(WindowChannel channel, std::string incidentId, std::vector<std::string> unitIds) {
    if (unitIds.empty()) {
        // An empty list sends no message at all.
        co_return;
    }
    Value argument = msg::assignUnitsArgument(incidentId, unitIds);
    co_await channel.invokeMethod(0, msg::assignUnits, std::move(argument));
}

namespace {

// Makes the incident this store's active one (local only), then the focus of every window.
Task<void> selectAndFocus(IncidentProvider& store, WindowChannel channel, const Incident& incident) {
    store.selectIncidentForPreparation(incident);
    SharedValue focus = share(msg::incidentIdArgument(incident.id()));
    SharedValue answer = co_await channel.invokeShared(0, msg::setFocusedIncident, focus);
    // Refused (the incident was deleted meanwhile): nothing of it follows.
    const Value& a = *answer;
    // A refusal comes either as a bare false or as a map whose "success" is false; any other
    // answer counts as accepted. The throw keeps the callers from going on to activation or the
    // workspace window.
    if (a == Value(false) || (a.is_object() && a.contains("success") && a["success"] == Value(false))) {
        throw std::runtime_error(a.is_object() && a.contains("error") && a["error"].is_string()
                                     ? a["error"].get<std::string>()
                                     : std::string("Der Fokus wurde nicht gesetzt."));
    }
}

// A reference is enough here because both callers await this at once, which keeps the id alive
// until the request is answered.
Task<void> openWorkspace(WindowChannel channel, const std::string& incidentId) {
    Value workspace = msg::workspaceWindowArgument(incidentId);
    co_await channel.invokeMethod(0, msg::createWindow, std::move(workspace));
}

} // namespace

Task<void> launchIncident(IncidentProvider& store, WindowChannel channel, Incident incident) {
    // Everything the steps need is held by this frame: the store is used only before the first
    // wait, and the window's instance outlives its own messages' answers.
    try {
        co_await selectAndFocus(store, channel, incident);
        Value activate = msg::incidentIdArgument(incident.id());
        co_await channel.invokeMethod(0, msg::activateIncident, std::move(activate));
        co_await openWorkspace(channel, incident.id());
    } catch (...) {
        logLine("[Overview-Launch] Fehler beim Aktivieren des Einsatzes: " + currentErrorText());
        // Passed on after logging, so the awaiting caller learns that the launch failed; steps
        // already completed are not undone. Reopening and the monitor request below end with the
        // log entry instead.
        throw;
    }
}

Task<void> reopenIncidentWorkspace(IncidentProvider& store, WindowChannel channel, Incident incident) {
    try {
        co_await selectAndFocus(store, channel, incident);
        co_await openWorkspace(channel, incident.id());
        logLine("[Overview] Laufenden Workspace erneut angefordert für ID: " + incident.id());
    } catch (...) {
        logLine("[Overview] Fehler beim Wiederöffnen des Workspaces: " + currentErrorText());
    }
}

Task<void> requestTacticMonitor(const IncidentProvider& store, WindowChannel channel) {
    try {
        std::optional<std::string> focus = store.focusedIncidentId();
        // An explicit focus wins over the active incident; with neither, the monitor is requested
        // with an empty focus.
        if (!focus && store.activeIncident()) {
            focus = store.activeIncident()->id();
        }
        // The store is read in full before the wait below, so the request carries the incidents
        // and units as they were at this moment.
        Value argument = msg::tacticMonitorWindowArgument(store.incidents(), store.units(), focus);
        co_await channel.invokeMethod(0, msg::createWindow, std::move(argument));
        logLine("[Overview] Taktischer Monitor via Master-IPC angefordert.");
    } catch (...) {
        logLine("[Overview] Fehler bei Monitor-Anforderung: " + currentErrorText());
    }
}

AlarmCheck::Result AlarmWatch::update(const std::vector<Incident>& incidents,
                                      const std::vector<Unit>& sortedUnits) {
    AlarmCheck::Result result = check_._checkForNewAlarms(incidents, sortedUnits);
    // Audio is requested only when the check gives both a text and an event. The call is detached,
    // so the result goes back to the caller without waiting for the announcement.
    if (result.announcement && result.event) {
        Value argument = msg::alarmAudioArgument(*result.announcement, *result.event);
        channel_.invokeMethod(0, msg::triggerAlarmAudio, std::move(argument)).detach();
    }
    return result;
}

} // namespace feldora
