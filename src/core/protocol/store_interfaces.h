// What the protocol needs of a window's store, and nothing more: the protocol sits below the store
// and never includes it. The store implements these faces: the snapshot and change-set writers
// read a `StateSource`, the master's handler table and dispatcher write through `MasterWrites`, and
// the sub-window handler hands what the master sends to a `ChangeFollower`.
#pragma once

#include "core/records/alarm_loop.h"
#include "core/records/incident.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"
#include "platform/async/task.h"
#include "platform/util/value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

class StateSnapshot; // state_snapshot.h

// The lists and focus a snapshot or change set is written from.
class StateSource {
public:
    // Identifies what a snapshot of this state would hold (master): the database refresh its lists
    // come from and the focus. Equal versions give equal snapshots.
    struct StateVersion {
        unsigned long long refresh = 0;
        unsigned long long focus = 0;
        bool operator==(const StateVersion&) const = default;
    };

    virtual const std::vector<Incident>& incidents() const = 0;
    virtual const std::vector<Unit>& units() const = 0;
    virtual const std::vector<RadioChannel>& radioChannels() const = 0;
    virtual const std::vector<AlarmLoop>& alarmLoops() const = 0;
    virtual const std::optional<std::string>& focusedIncidentId() const = 0;
    virtual StateVersion stateVersion() const = 0;
    // The number of the change set this state is the state after, when known.
    virtual std::optional<unsigned long long> stateSeq() const = 0;

protected:
    ~StateSource() = default;
};

// Every write of a window's state, in either form: the master's store writes its database, a
// sub-window's sends one message to window 0 (core/store). Each fails its task with the reason,
// in German where the user reads it, when it is not stored; none picks a target itself.
class StoreWrites {
public:
    virtual ~StoreWrites() = default;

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
    virtual Task<void> assignAdditionalUnits(const std::vector<std::string>& unitIds,
                                             const std::optional<std::string>& remoteIncidentId) = 0;
    // `incidentId`, when given, is the incident the unit must still be bound to (the write is
    // refused otherwise).
    virtual Task<void> unassignUnit(const std::string& unitId,
                                    const std::optional<std::string>& incidentId) = 0;
    virtual Task<void> updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                           const std::optional<std::string>& incidentId) = 0;
    // The line goes to `remoteIncidentId`; without one nothing is written. An incident that does
    // not exist gets no line: the write fails.
    virtual Task<void> addManualLogEntry(const std::string& message,
                                         const std::optional<std::string>& remoteIncidentId) = 0;
};

// The master's store as its handler table and dispatcher see it: its state, the writes a window's
// message asks for, the focus, and the state's snapshot. Its writes are told to nobody but their
// caller: a handler's failure goes back to the window that sent the message.
class MasterWrites : public StateSource, public StoreWrites {
public:
    virtual const Incident* findIncident(const std::string& id) const = 0;
    // An id the store does not know is ignored with a log line.
    virtual void setFocusedIncident(const std::optional<std::string>& id) = 0;
    // False (nothing written) while one of its units is in status 3 to 6.
    virtual Task<bool> closeIncident(const std::string& incidentId) = 0;

    // The state as it is now, immutable and numbered: the same snapshot while the state stays the
    // same, a new one numbered one higher once it changed.
    virtual std::shared_ptr<const StateSnapshot> snapshot() = 0;

protected:
    ~MasterWrites() = default;
};

// A sub-window's store as its handler sees it: it takes the master's snapshots (a window of the
// master's program) or its full states and change sets as text (a screen on another computer).
class ChangeFollower {
public:
    // The master's snapshot itself.
    virtual void receiveSnapshot(std::shared_ptr<const StateSnapshot> snapshot) = 0;
    // A snapshot as JSON text; false (nothing applied) when the text is JSON but no map.
    virtual bool updateRemoteDataFromText(std::shared_ptr<const std::string> text) = 0;
    // A change set, applied in order (a gap makes the store catch up with the master).
    virtual void receiveChangeSet(SharedValue changes) = 0;
    // Takes the master's full state anew and follows its change sets from there.
    virtual void resyncFully() = 0;

protected:
    ~ChangeFollower() = default;
};

} // namespace feldora
