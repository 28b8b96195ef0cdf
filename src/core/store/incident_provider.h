// The state object of one window that every screen reads: incidents, units, radio channels and
// alarm loops, the incident being prepared or run, the monitors' focus, the window mode and the
// form isolation flag. Screens redraw on signalChanged() and never change the lists in place: the
// store replaces them whole.
//
// In the master the lists follow this window's database caches; in a sub-window they come from
// the master's snapshots. Every write goes through the form of IncidentOperations chosen at
// construction: the master's writes its database, a sub-window's sends one message to window 0.
#pragma once

#include "core/constants/window_config.h"
#include "core/database/database_helper.h"
#include "core/protocol/snapshot_decoder.h"
#include "core/protocol/store_interfaces.h"
#include "core/store/incident_operations.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace feldora {

// The protocol reaches the store only through the faces it implements (core/protocol/
// store_interfaces.h): the master's handler table writes through MasterWrites, the sub-window
// handler follows the master through ChangeFollower.
class IncidentProvider final : public MasterWrites, public ChangeFollower {
public:
    IncidentProvider(bool isSubWindow, DatabaseHelper& database, WindowChannel channel);
    ~IncidentProvider();
    IncidentProvider(const IncidentProvider&) = delete;
    IncidentProvider& operator=(const IncidentProvider&) = delete;

    // Read access.
    const std::vector<Incident>& incidents() const override { return incidents_; }
    const std::vector<Unit>& units() const override { return units_; }
    const std::vector<RadioChannel>& radioChannels() const override { return radioChannels_; }
    const std::vector<AlarmLoop>& alarmLoops() const override { return alarmLoops_; }
    const std::optional<Incident>& activeIncident() const { return activeIncident_; }
    const std::optional<std::string>& focusedIncidentId() const override { return focusedIncidentId_; }
    AppWindowMode windowMode() const { return windowMode_; }
    bool isEditing() const { return isEditing_; }
    bool isSubWindow() const { return isSubWindow_; }
    const Incident* findIncident(const std::string& id) const override;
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

    // What a snapshot of this store would hold: equal versions give equal snapshots. The writes
    // started while a ForAnotherWindow (store_interfaces.h) lives are the master's for another
    // window's message: their failure is that window's error answer, not told here.
    StateVersion stateVersion() const override { return {loadedRefresh_, focusVersion_}; }

    // Change sets (core/protocol/change_set.h). The number of the change set this store's state is
    // the state after, when known: a new window started from it follows the change sets from there.
    std::optional<unsigned long long> stateSeq() const override;
    // Master: the change set of the state as it is now has been written (or there was none to write).
    void noteChangeSetWritten(unsigned long long seq) override;
    // Sub-window: its state (from its window argument) is the state after change set `seq`.
    void followChangesFrom(unsigned long long seq);
    // Sub-window: applies a change set in order. One that does not follow the last one applied, or
    // that does not fit the lists, makes the window ask the master for the full state and take it;
    // the change sets that arrive meanwhile follow it.
    void receiveChangeSet(SharedValue changes) override;
    // Sub-window, once it takes messages: asks the master which change set is the last, and for
    // those written since its state was made (a window starts after the current task).
    void startFollowingChanges();
    // Sub-window: takes the master's full state anew and follows its change sets from there (a
    // screen whose link came back: the master may have started afresh meanwhile).
    void resyncFully() override;

    // The argument of a new window that starts from this store's state ("type", "init_state",
    // "state_seq"). The master lends its kept snapshot map (snapshotMaps()); a sub-window maps its
    // lists.
    SharedValue windowArgument(const std::string& type);
    // Master: the snapshot as a map, kept from state to state.
    SnapshotMapCache& snapshotMaps() override { return *snapshotMaps_; }

    // Loading and snapshots.
    void loadInitialData();
    // Applies a state snapshot; throws RecordError (or a JSON error) on a malformed one, leaving
    // the lists rebuilt up to the failing one.
    void updateRemoteData(const Value& snapshot);
    // The same for a snapshot as JSON text ("sync_db_state"): only records whose text changed since
    // the last snapshot are decoded again. False (nothing applied) when the text is JSON but no map.
    bool updateRemoteDataFromText(std::shared_ptr<const std::string> text) override;
    Task<void> rehydrateState();

    // An id this store does not know is ignored with a log line: the focus never names an incident
    // that is not there (one deleted meanwhile).
    void setFocusedIncident(const std::optional<std::string>& id) override;
    void selectIncidentForPreparation(const std::optional<Incident>& incident);
    void setEditingStatus(bool editing);
    std::map<std::string, std::string> getSettings() const { return database_.getSettings(); }
    // Who took part in an incident (or in all), as stored when it happened; read from the file,
    // which every window shares, so a sub-window sees the master's writes.
    std::vector<ParticipationEvent>
    participation(const std::optional<std::string>& incidentId = std::nullopt) const {
        return database_.readParticipation(incidentId);
    }

    // Master data, routed by role.
    Task<void> saveRadioChannel(const RadioChannel& channel) override;
    Task<void> deleteRadioChannel(const std::string& id) override;
    Task<void> saveSetting(const std::string& key, const std::string& value) override;
    Task<void> saveAlarmLoop(const AlarmLoop& loop) override;
    Task<void> deleteAlarmLoop(const std::string& id) override;

    // Incident operations, routed by role.
    Task<void> activateIncident(const std::string& id) override;
    Task<void> saveIncident(const Incident& incident) override;
    Task<void> deleteIncident(const std::string& id) override;
    Task<void> reactivateIncident(const std::string& id) override;
    // Keeps where a window found the incident's address, for every window (see IncidentOperations).
    Task<void> saveIncidentPosition(const std::string& incidentId, const IncidentPosition& position) override;
    // A prepared incident's timed alarm, set or moved, and cancelled (see IncidentOperations); the
    // master's scheduler (core/store/alarm_plan.h) fires it.
    Task<void> setPlannedAlarm(const std::string& incidentId, const PlannedAlarm& plan) override;
    Task<void> cancelPlannedAlarm(const std::string& incidentId) override;
    Task<void>
    assignAdditionalUnits(const std::vector<std::string>& unitIds,
                          const std::optional<std::string>& remoteIncidentId = std::nullopt) override;
    // `incidentId`: the incident whose screen releases the unit or changes its status (a
    // workspace); the write is refused when the unit is no longer bound to it.
    Task<void> unassignUnit(const std::string& unitId,
                            const std::optional<std::string>& incidentId = std::nullopt) override;
    Task<void> updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                   const std::optional<std::string>& incidentId = std::nullopt) override;
    // The line goes to `remoteIncidentId`, or without one to this store's own active incident;
    // with neither nothing is written or sent. The master never picks a target itself.
    Task<void> addManualLogEntry(const std::string& message,
                                 const std::optional<std::string>& remoteIncidentId = std::nullopt) override;
    // Vehicle management: written through this window's own connection (column-narrow, see
    // DatabaseHelper::saveUnitMasterData); a sub-window then has the master re-read the file, so
    // every window shows the fleet as it is now.
    Task<void> saveUnitMasterData(const Unit& unit);
    Task<void> deleteUnit(const std::string& unitId);
    // Closes the incident named: false (nothing written) while one of its units is in status 3 to
    // 6; an id no incident has is an error. Master form only; in a sub-window it writes through
    // this window's own connection and then asks the master to re-read the file.
    Task<bool> closeIncident(const std::string& incidentId) override;
    // closeIncident for this store's active incident; false without one.
    Task<bool> closeActiveIncident();

    void dispose();

private:
    friend class MasterOperations; // the master form works on the lists it reloads

    void writesForAnotherWindow(int change) override { forAnotherWindow_ += change; }
    // The write as it runs, its failure told to this window's screens when they made it.
    Task<void> reported(Task<void> write);
    // The gate's reason for a write of this kind now; none lets it go on.
    std::optional<std::string> refusal(WriteKind kind) const;
    // Starts the write unless the gate refuses it.
    template <class Start> Task<void> gated(WriteKind kind, Start start);

    void finishRemoteUpdate(unsigned changedTables = DatabaseHelper::kAllTables);
    bool applyChangeSetNow(const Value& changes, unsigned long long seq);
    enum class CatchUp { numberOnly, missed, full };
    void catchUp(CatchUp what);
    void takeCatchUp(const SharedValue& answer);
    void notifyDeferred();
    void notifyNow();

    DatabaseHelper& database_;
    WindowChannel channel_;
    bool isSubWindow_;
    std::vector<Incident> incidents_;
    std::vector<Unit> units_;
    std::vector<RadioChannel> radioChannels_;
    std::vector<AlarmLoop> alarmLoops_;
    std::optional<Incident> activeIncident_;
    std::optional<std::string> focusedIncidentId_;
    AppWindowMode windowMode_ = AppWindowMode::singleWindow;
    bool isEditing_ = false;
    bool disposed_ = false;
    unsigned long long loadedRefresh_ = 0;
    unsigned long long focusVersion_ = 0;
    sigc::connection databaseSubscription_;
    sigc::signal<void()> changed_;
    sigc::signal<void(std::string)> writeFailed_;
    int forAnotherWindow_ = 0;
    WriteGate writeGate_;
    std::unique_ptr<IncidentOperations> operations_;
    std::unique_ptr<SnapshotMapCache> snapshotMaps_;

private:
    // Takes the lists as the store's own and tells the screens.
    void adoptLists(StateLists lists);

    std::shared_ptr<const DecodedSnapshot> lastDecoded_;
    // Change sets: in a sub-window the last one applied, the last one seen, whether it is catching
    // up with the master, and the change sets that came meanwhile; in the master the last one
    // written and the state it was written for.
    std::optional<unsigned long long> syncedSeq_;
    std::optional<unsigned long long> lastSeenSeq_;
    bool catchingUp_ = false;
    std::vector<SharedValue> waitingChangeSets_;
    std::optional<unsigned long long> writtenSeq_;
    StateVersion writtenVersion_;
    LifetimeToken alive_;
};

} // namespace feldora
