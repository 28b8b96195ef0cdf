/*
 * Keeps one window's incidents and units and passes its writes on, in one of two forms chosen at
 * construction. In the main form a MasterStore supplies the lists and takes the writes; in a
 * sub-window a StateFollower supplies the lists and most writes go out through a separate object
 * built on the window channel. Whenever the source reports a change, takeLists swaps in its
 * current lists, refreshes the copy of the active incident and tells the listeners through
 * changed_. Most writes pass through gated, which asks an optional gate first, and reported, which
 * announces a failure before handing it to the caller.
 */
#include "core/store/incident_provider.h"

#include "core/database/sqlite.h"
#include "core/protocol/messages.h"
#include "core/store/sub_window_writes.h"
#include "platform/util/log.h"
#include "platform/util/text.h"

#include <algorithm>
#include <stdexcept>

namespace feldora {

// Exactly one of master_ and follower_ is set here, and the rest of the class tells the two forms
// apart by testing which one it is.
IncidentProvider::IncidentProvider(bool isSubWindow, DatabaseHelper& database, WindowChannel channel)
    : database_(database), channel_(channel) {
    if (isSubWindow) {
        // The editing flag is handed over as a callable, so the follower reads its present value
        // at each call, not the value it had at construction.
        follower_ = std::make_unique<StateFollower>(
            database, channel, [this] { return isEditing_; }, [this] { takeLists(false); });
        messageWrites_ = makeSubWindowWrites(channel);
        return;
    }
    master_ = std::make_unique<MasterStore>(database);
    // The connections are kept so that dispose can cut them: both handlers capture this.
    storeSignals_.push_back(master_->signalChanged().connect([this] { takeLists(false); }));
    // A stored activation, whichever window asked for it, makes the incident the one this window
    // runs; its reload has brought the record as it is now.
    storeSignals_.push_back(master_->signalActivated().connect([this](const std::string& id) {
        // The search runs over lists_. An id that is not in them leaves the active incident as it
        // was.
        if (const Incident* incident = findIncident(id)) {
            activeIncident_ = *incident;
        }
    }));
    takeLists(false);
}

IncidentProvider::~IncidentProvider() {
    dispose();
}

// The destructor runs this as well, so after an explicit call it runs a second time. From then on
// disposed_ silences notifyNow, including a deferred notification that is already waiting in the
// loop.
void IncidentProvider::dispose() {
    for (sigc::connection& c : storeSignals_) {
        c.disconnect();
    }
    if (follower_) {
        follower_->dispose();
    }
    disposed_ = true;
}

void IncidentProvider::takeLists(bool now) {
    // Must come first: findIncident below searches lists_, so the active incident would otherwise
    // be refreshed from the old lists.
    lists_ = master_ ? master_->lists() : follower_->lists();
    if (activeIncident_) {
        const Incident* fresh = findIncident(activeIncident_->id());
        if (fresh) {
            activeIncident_ = *fresh;
        } else if (master_) {
            activeIncident_.reset(); // gone from the file
        }                            // a sub-window keeps one taken over here until the master's state has it
    }
    if (now) {
        notifyNow();
    } else {
        notifyDeferred();
    }
}

void IncidentProvider::notifyDeferred() {
    // Deferred so that a load triggered while a screen draws never notifies in the middle of it.
    postToLoop([this, watch = alive_.watch()] {
        // The provider may be destroyed between posting and running, and the lambda holds a bare
        // this. Posts are not merged: two calls before the loop runs give two notifications.
        if (watch) {
            notifyNow();
        }
    });
}

void IncidentProvider::notifyNow() {
    if (!disposed_) {
        changed_.emit();
    }
}

// The result points into lists_, so it must not be kept across a wait or anything else that may
// replace the lists; copy the record instead. An unknown id gives nullptr.
const Incident* IncidentProvider::findIncident(const std::string& id) const {
    const std::vector<Incident>& incidents = lists_->incidents;
    auto it =
        std::find_if(incidents.begin(), incidents.end(), [&](const Incident& i) { return i.id() == id; });
    return it == incidents.end() ? nullptr : &*it;
}

const Unit* IncidentProvider::findUnit(const std::string& id) const {
    const std::vector<Unit>& units = lists_->units;
    auto it = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.id() == id; });
    return it == units.end() ? nullptr : &*it;
}

StateSource::StateVersion IncidentProvider::stateVersion() const {
    return master_ ? master_->stateVersion() : follower_->stateVersion();
}

std::optional<unsigned long long> IncidentProvider::stateSeq() const {
    return master_ ? master_->stateSeq() : follower_->stateSeq();
}

SharedValue IncidentProvider::windowArgument(const std::string& type) {
    return share(msg::windowArgument(type));
}

void IncidentProvider::loadInitialData() {
    // Does nothing in a sub-window, whose lists come from its follower.
    if (master_) {
        master_->reload();
    }
}

void IncidentProvider::updateRemoteData(const Value& snapshot) {
    if (follower_) {
        follower_->updateRemoteData(snapshot);
    }
}

bool IncidentProvider::updateRemoteDataFromText(std::shared_ptr<const std::string> text) {
    // The master form answers false without looking at the text.
    return follower_ && follower_->updateRemoteDataFromText(std::move(text));
}

void IncidentProvider::receiveSnapshot(SnapshotPtr snapshot) {
    if (follower_) {
        follower_->receiveSnapshot(std::move(snapshot));
    }
}

Task<void> IncidentProvider::rehydrateState() {
    // The master form has nothing to fetch and returns a finished task, so callers can await
    // either form alike.
    return follower_ ? follower_->rehydrate() : readyTask();
}

void IncidentProvider::setFocusedIncident(const std::optional<std::string>& id) {
    if (master_) {
        const StateVersion before = master_->stateVersion();
        master_->setFocusedIncident(id);
        // The version shows whether the call changed anything: if it is the same before and after,
        // the lists are not taken again and this branch notifies no one.
        if (master_->stateVersion() != before) {
            lists_ = master_->lists();
            notifyNow();
        }
        return;
    }
    // Only a given id is checked. Passing none goes through to the follower and takes the focus
    // away.
    if (id && !findIncident(*id)) {
        logLine("[Provider] Fokus bleibt: Einsatz " + *id + " existiert nicht.");
        return;
    }
    follower_->setLocalFocus(id);
    takeLists(true);
}

void IncidentProvider::selectIncidentForPreparation(const std::optional<Incident>& incident) {
    // Local only: nothing is stored or sent. The incident need not be in the lists, but in the
    // master form the next takeLists drops one that is not there.
    activeIncident_ = incident;
    notifyNow();
}

void IncidentProvider::setEditingStatus(bool editing) {
    isEditing_ = editing;
    logLine(std::string("[Provider] Formular-Isolationsmodus gesetzt auf: ") + (editing ? "true" : "false"));
}

// ---- writes: the form chosen when the store was made ---------------------------------------

StoreWrites& IncidentProvider::writes() {
    if (master_) {
        return *master_;
    }
    return *messageWrites_;
}

// Awaits the write and, if it fails, emits writeFailed_ with a readable reason and throws the same
// error on, so the caller still learns of it. If the provider has gone during the wait, only the
// signal is left out.
Task<void> IncidentProvider::reported(Task<void> write) {
    auto watch = alive_.watch();
    try {
        co_await std::move(write);
    } catch (...) {
        if (watch) {
            writeFailed_.emit(sql::userReason(std::current_exception()));
        }
        throw;
    }
}

namespace {

Task<void> refusedWrite(std::string reason) {
    throw MessageError(reason);
    // Never reached, but it makes this function a coroutine: the error is then held by the task
    // and does not escape from the call itself.
    co_return;
}

} // namespace

std::optional<std::string> IncidentProvider::refusal(WriteKind kind) const {
    // Without a gate every write is allowed. An empty result means permission, a text is the
    // reason for refusing.
    return writeGate_ ? writeGate_(kind) : std::nullopt;
}

// Deliberately a plain function, not a coroutine: start runs before gated returns, while the
// arguments its lambda captured by reference still exist. The gate is asked once, at the call. On
// a refusal start is never run, so nothing is written, yet writeFailed_ fires and the task fails
// with the reason.
template <class Start> Task<void> IncidentProvider::gated(WriteKind kind, Start start) {
    if (std::optional<std::string> reason = refusal(kind)) {
        return reported(refusedWrite(*reason));
    }
    return reported(start());
}

Task<void> IncidentProvider::saveRadioChannel(const RadioChannel& channel) {
    return gated(WriteKind::other, [&] { return writes().saveRadioChannel(channel); });
}

Task<void> IncidentProvider::deleteRadioChannel(const std::string& id) {
    return gated(WriteKind::other, [&] { return writes().deleteRadioChannel(id); });
}

Task<void> IncidentProvider::saveSetting(const std::string& key, const std::string& value) {
    return gated(WriteKind::other, [&] { return writes().saveSetting(key, value); });
}

Task<void> IncidentProvider::saveAlarmLoop(const AlarmLoop& loop) {
    return gated(WriteKind::other, [&] { return writes().saveAlarmLoop(loop); });
}

Task<void> IncidentProvider::deleteAlarmLoop(const std::string& id) {
    return gated(WriteKind::other, [&] { return writes().deleteAlarmLoop(id); });
}

Task<void> IncidentProvider::activateIncident(const std::string& incidentId) {
    const std::string id = incidentId; // the caller's text may be gone when the answer comes
    auto watch = alive_.watch();
    // A refused or failed write throws here, so the local takeover below follows only a successful
    // one.
    co_await gated(WriteKind::alarm, [&] { return writes().activateIncident(id); });
    // The master's store makes it this window's active incident (signalActivated); a sub-window
    // does the same locally, so that a workspace embedded in it shows the incident it has just
    // taken over. The next snapshot brings its new state.
    if (watch && follower_) {
        if (const Incident* incident = findIncident(id)) {
            // Only this copy becomes active; the entry in lists_ keeps its status, and the next
            // takeLists that finds the incident overwrites the copy with the entry.
            activeIncident_ = incident->copy({.status = IncidentStatus::active});
            notifyNow();
        }
    }
}

Task<void> IncidentProvider::saveUnitMasterData(const Unit& unit) {
    const Unit stored = unit; // the caller's record may be gone after the first wait
    // Written through this window's own database in both forms, not through writes(). A failure
    // throws here, so the master is asked to read again only after a write that succeeded.
    co_await gated(WriteKind::other, [&] { return database_.saveUnitMasterData(stored); });
    if (follower_) {
        co_await askMasterToReread(channel_);
    }
}

Task<void> IncidentProvider::deleteUnit(const std::string& unitId) {
    const std::string id = unitId;
    co_await gated(WriteKind::other, [&] { return database_.deleteUnit(id); });
    if (follower_) {
        co_await askMasterToReread(channel_);
    }
}

Task<void> IncidentProvider::saveIncident(const Incident& incident) {
    return gated(WriteKind::other, [&] { return writes().saveIncident(incident); });
}

Task<void> IncidentProvider::saveIncidentPosition(const std::string& incidentId,
                                                  const IncidentPosition& position) {
    // Found in the background: refused quietly while nothing may be written.
    if (std::optional<std::string> reason = refusal(WriteKind::other)) {
        return refusedWrite(*reason);
    }
    // Not wrapped in reported either: a failure reaches whoever awaits the task, but writeFailed_
    // stays silent.
    return writes().saveIncidentPosition(incidentId, position);
}

Task<void> IncidentProvider::setPlannedAlarm(const std::string& incidentId, const PlannedAlarm& plan) {
    return gated(WriteKind::other, [&] { return writes().setPlannedAlarm(incidentId, plan); });
}

Task<void> IncidentProvider::cancelPlannedAlarm(const std::string& incidentId) {
    return gated(WriteKind::other, [&] { return writes().cancelPlannedAlarm(incidentId); });
}

Task<void> IncidentProvider::deleteIncident(const std::string& id) {
    return gated(WriteKind::other, [&] { return writes().deleteIncident(id); });
}

Task<void> IncidentProvider::reactivateIncident(const std::string& id) {
    return gated(WriteKind::other, [&] { return writes().reactivateIncident(id); });
}

Task<void> IncidentProvider::assignAdditionalUnits(const std::vector<std::string>& unitIds,
                                                   const std::optional<std::string>& remoteIncidentId) {
    std::optional<std::string> target = remoteIncidentId;
    if (!target && activeIncident_) {
        target = activeIncident_->id();
    }
    // A given id wins over the active incident. With neither, the call ends without a write and
    // without an error.
    if (!target) {
        co_return;
    }
    co_await gated(WriteKind::alarm, [&] { return writes().assignAdditionalUnits(unitIds, target); });
}

Task<void> IncidentProvider::unassignUnit(const std::string& unitId,
                                          const std::optional<std::string>& incidentId) {
    return gated(WriteKind::other, [&] { return writes().unassignUnit(unitId, incidentId); });
}

Task<void> IncidentProvider::updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                                 const std::optional<std::string>& incidentId) {
    return gated(WriteKind::other, [&] { return writes().updateUnitFmsStatus(unitId, status, incidentId); });
}

Task<void> IncidentProvider::addManualLogEntry(const std::string& message,
                                               const std::optional<std::string>& remoteIncidentId) {
    // Resolved here, in the window that writes: its own selection, never the master's.
    std::optional<std::string> target = remoteIncidentId;
    // Same fallback as in assignAdditionalUnits, except that with no active incident the write
    // still goes ahead, with an empty target.
    if (!target && activeIncident_) {
        target = activeIncident_->id();
    }
    return gated(WriteKind::other, [&] { return writes().addManualLogEntry(trimmed(message), target); });
}

Task<bool> IncidentProvider::closeActiveIncident() {
    if (!activeIncident_) {
        co_return false;
    }
    // Copied because closeIncident clears activeIncident_ once it has succeeded.
    const std::string id = activeIncident_->id();
    Task<bool> closing = closeIncident(id);
    co_return co_await std::move(closing);
}

Task<bool> IncidentProvider::closeIncident(const std::string& incidentId) {
    const std::string id = incidentId; // the caller's text may be gone after the first wait
    if (std::optional<std::string> reason = refusal(WriteKind::other)) {
        // This await always throws, since refusedWrite fails and reported passes the error on.
        // Nothing below runs after a refusal.
        co_await reported(refusedWrite(*reason));
    }
    auto watch = alive_.watch();
    bool closed = false;
    if (master_) {
        Task<bool> closing = master_->closeIncident(id);
        closed = co_await std::move(closing);
    } else {
        const Incident* incident = findIncident(id);
        // Covers an incident that activateIncident or selectIncidentForPreparation has made active
        // here before the lists contain it.
        if (!incident && activeIncident_ && activeIncident_->id() == id) {
            incident = &*activeIncident_; // taken over here, not yet in the lists
        }
        if (!incident) {
            throw std::runtime_error("Kein Einsatz mit der ID " + id + " gefunden");
        }
        // Copies: the lists may be replaced while the writes run.
        const Incident target = *incident;
        const std::vector<Unit> units = lists_->units;
        Task<bool> closing = closeIncidentIn(database_, target, units);
        closed = co_await std::move(closing);
        // The sub-window has written to the database itself, so the master must read it again; if
        // nothing was closed, there is nothing to pick up.
        if (closed) {
            co_await askMasterToReread(channel_);
        }
    }
    // The watch is tested before any member is touched, as the provider may have gone during the
    // waits. The id is compared because the selection may have moved on: if A was being closed and
    // B was selected meanwhile, B stays active.
    if (closed && watch && activeIncident_ && activeIncident_->id() == id) {
        activeIncident_.reset();
    }
    co_return closed;
}

} // namespace feldora
