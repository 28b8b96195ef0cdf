// The writes of a window's store in one of two forms, chosen once when the store is made: the
// master's form writes its database and reloads its lists; a sub-window's form sends each write as
// one named message to window 0 and leaves its lists to the master's next broadcast. Screens never
// see which form they have: they call the store.
#pragma once

#include "core/records/alarm_loop.h"
#include "core/records/incident.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

class DatabaseHelper;
class IncidentProvider;

class IncidentOperations {
public:
    virtual ~IncidentOperations() = default;

    virtual Task<void> saveRadioChannel(const RadioChannel& channel) = 0;
    virtual Task<void> deleteRadioChannel(const std::string& id) = 0;
    virtual Task<void> saveSetting(const std::string& key, const std::string& value) = 0;
    virtual Task<void> saveAlarmLoop(const AlarmLoop& loop) = 0;
    virtual Task<void> deleteAlarmLoop(const std::string& id) = 0;

    virtual Task<void> activateIncident(const std::string& id) = 0;
    virtual Task<void> saveIncident(const Incident& incident) = 0;
    virtual Task<void> deleteIncident(const std::string& id) = 0;
    virtual Task<void> reactivateIncident(const std::string& id) = 0;
    // Where the incident's address was found; kept only while the incident still has that address
    // and the first position found for it is kept.
    virtual Task<void> saveIncidentPosition(const std::string& incidentId,
                                            const IncidentPosition& position) = 0;
    // The incident's timed alarm (set or moved) and its cancelling. Only for a prepared incident
    // and units that exist; refused with the reason otherwise.
    virtual Task<void> setPlannedAlarm(const std::string& incidentId, const PlannedAlarm& plan) = 0;
    virtual Task<void> cancelPlannedAlarm(const std::string& incidentId) = 0;
    virtual Task<void> assignUnits(const std::vector<std::string>& unitIds,
                                   const std::string& incidentId) = 0;
    // `incidentId`, when given, is the incident the unit must still be bound to (the write is
    // refused otherwise).
    virtual Task<void> unassignUnit(const std::string& unitId,
                                    const std::optional<std::string>& incidentId) = 0;
    virtual Task<void> updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                           const std::optional<std::string>& incidentId) = 0;
    // `incidentId` is the incident named by the caller; without one no line is written. An
    // incident that does not exist gets no line: the write fails.
    virtual Task<void> addLogEntry(const std::string& message,
                                   const std::optional<std::string>& incidentId) = 0;

    // This window has just written through its own connection (closing from an embedded workspace,
    // vehicle management): the master must re-read the file so that every window hears of it.
    virtual Task<void> wroteThroughOwnConnection() = 0;
};

std::unique_ptr<IncidentOperations> makeMasterOperations(IncidentProvider& store, DatabaseHelper& database);
// A write that does not reach the master, that the master's handler fails, or that the master
// answers with false fails with MessageError (the master's reason, in German).
std::unique_ptr<IncidentOperations> makeSubWindowOperations(WindowChannel channel);

} // namespace feldora
