// The master's store: the one authority over the state. It writes the database through the
// master window's DatabaseHelper, reloads its lists from the caches after every change, and makes
// the numbered, immutable snapshot the windows follow (core/protocol/state_snapshot.h). The
// master's handler table writes through it as MasterWrites; the master window's screens reach it
// through their IncidentProvider.
#pragma once

#include "core/constants/window_config.h"
#include "core/database/database_helper.h"
#include "core/protocol/state_snapshot.h"
#include "core/protocol/store_interfaces.h"
#include "platform/async/task.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

class MasterStore final : public MasterWrites {
public:
    explicit MasterStore(DatabaseHelper& database);
    ~MasterStore();
    MasterStore(const MasterStore&) = delete;
    MasterStore& operator=(const MasterStore&) = delete;

    const std::vector<Incident>& incidents() const override { return lists_->incidents; }
    const std::vector<Unit>& units() const override { return lists_->units; }
    const std::vector<RadioChannel>& radioChannels() const override { return lists_->radioChannels; }
    const std::vector<AlarmLoop>& alarmLoops() const override { return lists_->alarmLoops; }
    const std::optional<std::string>& focusedIncidentId() const override { return lists_->focusedIncidentId; }
    StateVersion stateVersion() const override { return {loadedRefresh_, focusVersion_}; }
    std::optional<unsigned long long> stateSeq() const override;
    const std::shared_ptr<const StateLists>& lists() const { return lists_; }
    AppWindowMode windowMode() const { return windowMode_; }
    const Incident* findIncident(const std::string& id) const override;
    const Unit* findUnit(const std::string& id) const;

    // The lists were replaced (a reload, the focus); told after the current task when reloaded.
    sigc::signal<void()>& signalChanged() { return changed_; }
    // An incident's activation was stored (whichever window asked for it).
    sigc::signal<void(std::string)>& signalActivated() { return activated_; }

    // Reads the lists again from the database's caches.
    void reload();
    std::shared_ptr<const StateSnapshot> snapshot() override;
    void setFocusedIncident(const std::optional<std::string>& id) override;

    Task<void> saveRadioChannel(const RadioChannel& channel) override;
    Task<void> deleteRadioChannel(const std::string& id) override;
    Task<void> saveSetting(const std::string& key, const std::string& value) override;
    Task<void> saveAlarmLoop(const AlarmLoop& loop) override;
    Task<void> deleteAlarmLoop(const std::string& id) override;
    Task<void> activateIncident(const std::string& id) override;
    Task<void> saveIncident(const Incident& incident) override;
    Task<void> deleteIncident(const std::string& id) override;
    Task<void> reactivateIncident(const std::string& id) override;
    Task<void> saveIncidentPosition(const std::string& incidentId, const IncidentPosition& position) override;
    Task<void> setPlannedAlarm(const std::string& incidentId, const PlannedAlarm& plan) override;
    Task<void> cancelPlannedAlarm(const std::string& incidentId) override;
    Task<void> assignAdditionalUnits(const std::vector<std::string>& unitIds,
                                     const std::optional<std::string>& remoteIncidentId) override;
    Task<void> unassignUnit(const std::string& unitId, const std::optional<std::string>& incidentId) override;
    Task<void> updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                   const std::optional<std::string>& incidentId) override;
    Task<void> addManualLogEntry(const std::string& message,
                                 const std::optional<std::string>& remoteIncidentId) override;
    Task<bool> closeIncident(const std::string& incidentId) override;

private:
    void setFocusNow(const std::optional<std::string>& id);
    // A screen of an incident (its workspace) changes only that incident's units: a unit released
    // or moved elsewhere meanwhile is refused, nothing is written.
    void requireBoundTo(const std::string& unitId, const std::optional<std::string>& incidentId) const;
    // A record edited in a window that was cut off from snapshots while it edited, applied onto
    // the current state (see saveIncident).
    Incident ontoCurrentState(const Incident& edited) const;

    DatabaseHelper& database_;
    std::shared_ptr<const StateLists> lists_ = std::make_shared<const StateLists>();
    AppWindowMode windowMode_ = AppWindowMode::singleWindow;
    unsigned long long loadedRefresh_ = 0;
    unsigned long long focusVersion_ = 0;
    std::shared_ptr<const StateSnapshot> published_;
    sigc::connection databaseSubscription_;
    sigc::signal<void()> changed_;
    sigc::signal<void(std::string)> activated_;
    LifetimeToken alive_;
};

// Closes `incident` through `database`: its bound units (all in status 1 or 2, else false and
// nothing written) back to status 2, then the incident closed with its closing line. The master's
// store closes so; a sub-window's embedded workspace closes so through its own connection.
Task<bool> closeIncidentIn(DatabaseHelper& database, const Incident& incident,
                           const std::vector<Unit>& units);

} // namespace feldora
