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
#include "core/protocol/state_snapshot.h"
#include "core/protocol/store_interfaces.h"
#include "core/store/incident_operations.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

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
    const std::vector<Incident>& incidents() const override { return lists_->incidents; }
    const std::vector<Unit>& units() const override { return lists_->units; }
    const std::vector<RadioChannel>& radioChannels() const override { return lists_->radioChannels; }
    const std::vector<AlarmLoop>& alarmLoops() const override { return lists_->alarmLoops; }
    const std::optional<Incident>& activeIncident() const { return activeIncident_; }
    const std::optional<std::string>& focusedIncidentId() const override { return lists_->focusedIncidentId; }
    AppWindowMode windowMode() const { return windowMode_; }
    bool isEditing() const { return isEditing_; }
    bool isSubWindow() const { return isSubWindow_; }
    const Incident* findIncident(const std::string& id) const override;
    const Unit* findUnit(const std::string& id) const;

    sigc::signal<void()>& signalChanged() { return changed_; }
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
    // Master: the state as it is now, numbered one after the last snapshot made when it changed
    // since then (state_snapshot.h).
    SnapshotPtr snapshot() override;
    // Sub-window: takes the master's snapshot as its state (one older than its own is ignored).
    void receiveSnapshot(SnapshotPtr snapshot) override;
    // Sub-window: its state (from its window argument) is the state after change set `seq`.
    void followChangesFrom(unsigned long long seq);
    // Sub-window: applies a change set in order. One that does not follow the last one applied, or
    // that does not fit the lists, makes the window ask the master for the full state and take it;
    // the change sets that arrive meanwhile follow it.
    void receiveChangeSet(SharedValue changes) override;
    // Sub-window, once it takes messages: asks the master which change set is the last, and for
    // what changed since its state was made (a window starts after the current task).
    void startFollowingChanges();
    // Sub-window: takes the master's full state anew and follows its change sets from there (a
    // screen whose link came back: the master may have started afresh meanwhile).
    void resyncFully() override;

    // The argument of a new window of `type` ({"type"}): the master starts it from its snapshot,
    // handed over with the window (a payload, see "create_window"), never as a map.
    SharedValue windowArgument(const std::string& type);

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

    void finishRemoteUpdate(unsigned changedTables = DatabaseHelper::kAllTables);
    bool applyChangeSetNow(const Value& changes, unsigned long long seq);
    // The focus changed: the lists are taken anew with it.
    void setFocusNow(const std::optional<std::string>& id);
    enum class CatchUp { numberOnly, missed, full };
    void catchUp(CatchUp what);
    void takeCatchUp(const SharedValue& answer);
    void notifyDeferred();
    void notifyNow();

    DatabaseHelper& database_;
    WindowChannel channel_;
    bool isSubWindow_;
    // The lists are immutable and shared: with the master's snapshots, and in a sub-window with
    // the snapshot it took (every window of the program holds the same records).
    std::shared_ptr<const StateLists> lists_ = std::make_shared<const StateLists>();
    std::optional<Incident> activeIncident_;
    AppWindowMode windowMode_ = AppWindowMode::singleWindow;
    bool isEditing_ = false;
    bool disposed_ = false;
    unsigned long long loadedRefresh_ = 0;
    unsigned long long focusVersion_ = 0;
    sigc::connection databaseSubscription_;
    sigc::signal<void()> changed_;
    sigc::signal<void(std::string)> writeFailed_;
    int forAnotherWindow_ = 0;
    std::unique_ptr<IncidentOperations> operations_;

private:
    // Takes the lists as the store's own and tells the screens.
    void adoptLists(StateLists lists);

    std::shared_ptr<const DecodedSnapshot> lastDecoded_;
    // Change sets: in a sub-window the last one applied, the last one seen, whether it is catching
    // up with the master, and the change sets that came meanwhile; in the master the last
    // snapshot made.
    std::optional<unsigned long long> syncedSeq_;
    std::optional<unsigned long long> lastSeenSeq_;
    bool catchingUp_ = false;
    std::vector<SharedValue> waitingChangeSets_;
    SnapshotPtr published_;
    LifetimeToken alive_;
};

} // namespace feldora
