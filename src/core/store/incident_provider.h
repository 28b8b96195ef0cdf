// The state object of one window that every screen reads: incidents, units, radio channels and
// alarm loops, the incident being prepared or run, the monitors' focus, the window mode and the
// form isolation flag. Screens redraw on signalChanged() and never change the lists in place: the
// store replaces them whole.
//
// It is the screens' face of one of two stores, chosen when it is made: in the master the
// MasterStore (master_store.h: the database, its reloads, the snapshots), whose writes it makes
// itself; in a sub-window a StateFollower (state_follower.h: the master's snapshots or change
// sets), its writes sent to window 0 (sub_window_writes.h). Screens call the same operations and
// never see which form they have.
#pragma once

#include "core/constants/window_config.h"
#include "core/database/database_helper.h"
#include "core/protocol/state_snapshot.h"
#include "core/protocol/store_interfaces.h"
#include "core/store/master_store.h"
#include "core/store/state_follower.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

class IncidentProvider final : public StateSource {
public:
    IncidentProvider(bool isSubWindow, DatabaseHelper& database, WindowChannel channel);
    ~IncidentProvider();
    IncidentProvider(const IncidentProvider&) = delete;
    IncidentProvider& operator=(const IncidentProvider&) = delete;

    // Read access.
    const std::vector<Incident>& incidents() const override { return lists_->incidents; }
    const std::vector<Unit>& units() const override { return lists_->units; }
    const std::vector<RadioChannel>& radioChannels() const override { return lists_->radioChannels; }
    const std::vector<AlarmLoop>& alarmLoops() const override { return lists_->alarmLoops; }
    const std::optional<std::string>& focusedIncidentId() const override { return lists_->focusedIncidentId; }
    const std::optional<Incident>& activeIncident() const { return activeIncident_; }
    AppWindowMode windowMode() const { return master_ ? master_->windowMode() : AppWindowMode::singleWindow; }
    bool isEditing() const { return isEditing_; }
    bool isSubWindow() const { return follower_ != nullptr; }
    const Incident* findIncident(const std::string& id) const;
    const Unit* findUnit(const std::string& id) const;

    sigc::signal<void()>& signalChanged() { return changed_; }

    // Asked before every write of this store, in either form; a reason it gives refuses the write
    // (its task fails with that reason, told to the screens as any failed write). An alarm — an
    // activation, units alarmed — is asked as such. A debriefing refuses writes this way.
    enum class WriteKind { alarm, other };
    using WriteGate = std::function<std::optional<std::string>(WriteKind)>;
    void setWriteGate(WriteGate gate) { writeGate_ = std::move(gate); }
    // A write of this window's screens that was not stored, in either form: the database refused
    // it, it never reached the master, or the master's handler failed. Carries the reason in
    // German; the write's task fails all the same.
    sigc::signal<void(std::string)>& signalWriteFailed() { return writeFailed_; }

    // The store behind the face: the master's (null in a sub-window), or the follower (null in the
    // master). The protocol works on them.
    MasterStore* masterStore() { return master_.get(); }
    StateFollower* follower() { return follower_.get(); }

    StateVersion stateVersion() const override;
    // The number of the snapshot or change set this state is the state after, when known.
    std::optional<unsigned long long> stateSeq() const override;
    // Master: the state as it is now (MasterWrites::snapshot).
    SnapshotPtr snapshot() { return master_ ? master_->snapshot() : nullptr; }

    // The argument of a new window of `type` ({"type"}): the master starts it from its snapshot,
    // handed over with the window (a payload, see "create_window"), never as a map.
    SharedValue windowArgument(const std::string& type);

    // Master: reads the lists again (a sub-window's lists only ever come from the master).
    void loadInitialData();
    // Sub-window: takes a snapshot map, a snapshot text or the master's snapshot (StateFollower).
    void updateRemoteData(const Value& snapshot);
    bool updateRemoteDataFromText(std::shared_ptr<const std::string> text);
    void receiveSnapshot(SnapshotPtr snapshot);
    // Sub-window: asks the master for its full state now.
    Task<void> rehydrateState();

    // An id this store does not know is ignored with a log line: the focus never names an incident
    // that is not there (one deleted meanwhile). In a sub-window the focus is this window's until
    // the master's next state.
    void setFocusedIncident(const std::optional<std::string>& id);
    void selectIncidentForPreparation(const std::optional<Incident>& incident);
    void setEditingStatus(bool editing);
    std::map<std::string, std::string> getSettings() const { return database_.getSettings(); }
    // Who took part in an incident (or in all), as stored when it happened; read from the file,
    // which every window shares, so a sub-window sees the master's writes.
    std::vector<ParticipationEvent>
    participation(const std::optional<std::string>& incidentId = std::nullopt) const {
        return database_.readParticipation(incidentId);
    }

    // Master data.
    Task<void> saveRadioChannel(const RadioChannel& channel);
    Task<void> deleteRadioChannel(const std::string& id);
    Task<void> saveSetting(const std::string& key, const std::string& value);
    Task<void> saveAlarmLoop(const AlarmLoop& loop);
    Task<void> deleteAlarmLoop(const std::string& id);

    // Incident operations. An activation that is stored makes the incident this window's active
    // incident (a workspace embedded in the window shows it).
    Task<void> activateIncident(const std::string& id);
    Task<void> saveIncident(const Incident& incident);
    Task<void> deleteIncident(const std::string& id);
    Task<void> reactivateIncident(const std::string& id);
    // Keeps where a window found the incident's address, for every window (see StoreWrites).
    Task<void> saveIncidentPosition(const std::string& incidentId, const IncidentPosition& position);
    // A prepared incident's timed alarm, set or moved, and cancelled (see StoreWrites); the
    // master's scheduler (core/store/alarm_plan.h) fires it.
    Task<void> setPlannedAlarm(const std::string& incidentId, const PlannedAlarm& plan);
    Task<void> cancelPlannedAlarm(const std::string& incidentId);
    // Without `remoteIncidentId` the units go to this window's own active incident; with neither
    // nothing is written or sent.
    Task<void> assignAdditionalUnits(const std::vector<std::string>& unitIds,
                                     const std::optional<std::string>& remoteIncidentId = std::nullopt);
    // `incidentId`: the incident whose screen releases the unit or changes its status (a
    // workspace); the write is refused when the unit is no longer bound to it.
    Task<void> unassignUnit(const std::string& unitId,
                            const std::optional<std::string>& incidentId = std::nullopt);
    Task<void> updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                   const std::optional<std::string>& incidentId = std::nullopt);
    // The line goes to `remoteIncidentId`, or without one to this store's own active incident;
    // with neither nothing is written or sent. The master never picks a target itself.
    Task<void> addManualLogEntry(const std::string& message,
                                 const std::optional<std::string>& remoteIncidentId = std::nullopt);
    // Vehicle management: written through this window's own connection (column-narrow, see
    // DatabaseHelper::saveUnitMasterData); a sub-window then has the master re-read the file, so
    // every window shows the fleet as it is now.
    Task<void> saveUnitMasterData(const Unit& unit);
    Task<void> deleteUnit(const std::string& unitId);
    // Closes the incident named: false (nothing written) while one of its units is in status 3 to
    // 6; an id no incident has is an error. In a sub-window it writes through this window's own
    // connection and then asks the master to re-read the file.
    Task<bool> closeIncident(const std::string& incidentId);
    // closeIncident for this store's active incident; false without one.
    Task<bool> closeActiveIncident();

    void dispose();

private:
    StoreWrites& writes();
    // The write as it runs, its failure told to this window's screens.
    Task<void> reported(Task<void> write);
    // The store behind took new lists: the face takes them and tells the screens (`now`: at once,
    // else after the current task, so that a load while a screen draws never notifies within it).
    void takeLists(bool now);
    // The gate's reason for a write of this kind now; none lets it go on.
    std::optional<std::string> refusal(WriteKind kind) const;
    // Starts the write unless the gate refuses it.
    template <class Start> Task<void> gated(WriteKind kind, Start start);
    void notifyDeferred();
    void notifyNow();

    DatabaseHelper& database_;
    WindowChannel channel_;
    std::unique_ptr<MasterStore> master_;
    std::unique_ptr<StateFollower> follower_;
    std::unique_ptr<StoreWrites> messageWrites_;
    std::shared_ptr<const StateLists> lists_ = std::make_shared<const StateLists>();
    std::optional<Incident> activeIncident_;
    bool isEditing_ = false;
    bool disposed_ = false;
    std::vector<sigc::connection> storeSignals_;
    sigc::signal<void()> changed_;
    sigc::signal<void(std::string)> writeFailed_;
    WriteGate writeGate_;
    LifetimeToken alive_;
};

} // namespace feldora
