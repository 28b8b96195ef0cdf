#include "core/store/incident_provider.h"

#include "core/database/sqlite.h"
#include "core/protocol/change_set.h"
#include "core/protocol/messages.h"
#include "platform/util/log.h"
#include "platform/util/text.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace feldora {

IncidentProvider::IncidentProvider(bool isSubWindow, DatabaseHelper& database, WindowChannel channel)
    : database_(database), channel_(channel), isSubWindow_(isSubWindow),
      operations_(isSubWindow ? makeSubWindowOperations(channel) : makeMasterOperations(*this, database)) {
    loadInitialData();
    if (!isSubWindow_) {
        databaseSubscription_ = database_.onDataChanged().connect([this] { loadInitialData(); });
    }
}

IncidentProvider::~IncidentProvider() {
    dispose();
}

void IncidentProvider::dispose() {
    databaseSubscription_.disconnect();
    disposed_ = true;
}

SharedValue IncidentProvider::windowArgument(const std::string& type) {
    return share(msg::windowArgument(type));
}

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

void IncidentProvider::notifyDeferred() {
    // Deferred so that a load triggered while a screen draws never notifies in the middle of it.
    postToLoop([this, watch = alive_.watch()] {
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

void IncidentProvider::loadInitialData() {
    if (isSubWindow_) {
        return;
    }
    loadedRefresh_ = database_.refreshCount();
    auto lists = std::make_shared<StateLists>();
    lists->focusedIncidentId = lists_->focusedIncidentId;
    lists->incidents = database_.getAllIncidents();
    lists->units = database_.getAllUnits();
    lists->alarmLoops = database_.getAllAlarmLoops();
    lists->radioChannels = channelsByName(database_.getAllRadioChannels());
    lists_ = std::move(lists);
    if (activeIncident_) {
        const Incident* fresh = findIncident(activeIncident_->id());
        activeIncident_ = fresh ? std::optional<Incident>(*fresh) : std::nullopt;
    }
    auto settings = database_.getSettings();
    if (auto it = settings.find("windowMode"); it != settings.end()) {
        windowMode_ = appWindowModeFromText(it->second);
    }
    notifyDeferred();
}

void IncidentProvider::updateRemoteData(const Value& snapshot) {
    if (isEditing_) {
        return;
    }
    ++focusVersion_;
    StateLists lists = decodeSnapshot(snapshot);
    adoptLists(std::move(lists));
}

void IncidentProvider::adoptLists(StateLists lists) {
    lists_ = std::make_shared<const StateLists>(std::move(lists));
    finishRemoteUpdate();
}

void IncidentProvider::finishRemoteUpdate(unsigned changedTables) {
    // What the snapshot does not carry (the settings, vehicle management's units) this window reads
    // from the file: the master may have written it since (a change set names what it wrote).
    database_.refreshIfChangedElsewhere(changedTables);
    if (activeIncident_) {
        if (const Incident* fresh = findIncident(activeIncident_->id())) {
            activeIncident_ = *fresh;
        }
    }
    logLine("[Provider] Remote-Sync erfolgreich: " + std::to_string(lists_->incidents.size()) +
            " Einsätze geladen. Fokus-ID: " + lists_->focusedIncidentId.value_or("null"));
    notifyDeferred();
}

bool IncidentProvider::updateRemoteDataFromText(std::shared_ptr<const std::string> text) {
    std::shared_ptr<const DecodedSnapshot> decoded = decodeSnapshotText(text, lastDecoded_.get());
    if (!decoded) {
        // Not a plain snapshot object: a whole decode gives the precise error (or applies it).
        Value map = Value::parse(*text);
        if (!map.is_object()) {
            return false;
        }
        updateRemoteData(map);
        return true;
    }
    if (isEditing_) {
        return true; // dropped while a screen edits
    }
    ++focusVersion_;
    lastDecoded_ = decoded;
    // The lists are copied: their records are shared with the decoded snapshot.
    adoptLists(decoded->lists);
    return true;
}

// ---- change sets ---------------------------------------------------------------------------

std::optional<unsigned long long> IncidentProvider::stateSeq() const {
    if (isSubWindow_) {
        return catchingUp_ ? std::nullopt : syncedSeq_;
    }
    if (published_ && published_->stateVersion() == stateVersion()) {
        return published_->seq();
    }
    return std::nullopt;
}

SnapshotPtr IncidentProvider::snapshot() {
    if (!published_ || published_->stateVersion() != stateVersion()) {
        const unsigned tables = isSubWindow_ ? DatabaseHelper::kAllTables : database_.takeChangedTables();
        published_ = std::make_shared<const StateSnapshot>(published_ ? published_->seq() + 1 : 1,
                                                           stateVersion(), tables, lists_);
    }
    return published_;
}

void IncidentProvider::receiveSnapshot(SnapshotPtr snapshot) {
    if (disposed_ || !snapshot) {
        return;
    }
    const unsigned long long seq = snapshot->seq();
    lastSeenSeq_ = std::max(lastSeenSeq_.value_or(0), seq);
    if (isEditing_ || (syncedSeq_ && seq <= *syncedSeq_)) {
        return; // dropped while a form is being edited, as change sets are; or older than ours
    }
    // What the snapshot's number says was read again, if this window holds the one before it;
    // otherwise everything it holds of the file.
    const unsigned tables =
        syncedSeq_ && seq == *syncedSeq_ + 1 ? snapshot->changedTables() : DatabaseHelper::kAllTables;
    lists_ = snapshot->lists();
    lastDecoded_.reset();
    ++focusVersion_;
    syncedSeq_ = seq;
    finishRemoteUpdate(tables);
}

void IncidentProvider::followChangesFrom(unsigned long long seq) {
    syncedSeq_ = seq;
    lastSeenSeq_ = seq;
}

void IncidentProvider::receiveChangeSet(SharedValue changes) {
    if (disposed_) {
        return;
    }
    const Value& c = *changes;
    auto seqIt = c.is_object() ? c.find("seq") : c.end();
    if (seqIt == c.end() || !seqIt->is_number_unsigned()) {
        logLine("[IPC-SubWindow] Änderung ohne Nummer verworfen; hole den vollständigen Zustand.");
        catchUp(CatchUp::full);
        return;
    }
    const auto seq = seqIt->get<unsigned long long>();
    lastSeenSeq_ = std::max(lastSeenSeq_.value_or(0), seq);
    if (catchingUp_) {
        waitingChangeSets_.push_back(std::move(changes));
        return;
    }
    if (isEditing_) {
        // Dropped while a form is being edited, as full states are; the window catches up with the
        // next change set after it.
        return;
    }
    if (syncedSeq_ && seq <= *syncedSeq_) {
        return; // applied already
    }
    if (!syncedSeq_ || seq != *syncedSeq_ + 1) {
        logLine("[IPC-SubWindow] Änderung " + std::to_string(seq) + " folgt nicht auf " +
                (syncedSeq_ ? std::to_string(*syncedSeq_) + "; hole die fehlenden Änderungen."
                            : std::string("keinen bekannten Stand; hole den vollständigen Zustand.")));
        waitingChangeSets_.push_back(std::move(changes));
        catchUp(syncedSeq_ ? CatchUp::missed : CatchUp::full);
        return;
    }
    applyChangeSetNow(c, seq);
}

bool IncidentProvider::applyChangeSetNow(const Value& changes, unsigned long long seq) {
    // The change makes new lists from a copy (the records themselves are shared).
    StateLists lists = *lists_;
    const bool applied = applyChangeSet(lists, changes);
    if (applied) {
        lists_ = std::make_shared<const StateLists>(std::move(lists));
    } else {
        logLine("[IPC-SubWindow] Änderung " + std::to_string(seq) +
                " passt nicht zum Stand dieses Fensters; hole den vollständigen Zustand.");
        syncedSeq_.reset();
        catchUp(CatchUp::full);
        return false;
    }
    ++focusVersion_;
    syncedSeq_ = seq;
    finishRemoteUpdate(changedTablesOf(changes));
    return true;
}

void IncidentProvider::startFollowingChanges() {
    catchUp(syncedSeq_ ? CatchUp::missed : CatchUp::numberOnly);
}

void IncidentProvider::resyncFully() {
    syncedSeq_.reset();
    lastSeenSeq_.reset();
    waitingChangeSets_.clear();
    catchUp(CatchUp::full);
}

void IncidentProvider::catchUp(CatchUp what) {
    if (catchingUp_ || disposed_ || !isSubWindow_) {
        return;
    }
    catchingUp_ = true;
    Value argument = Value::object();
    if (what == CatchUp::full || (what == CatchUp::missed && !syncedSeq_)) {
        argument["full"] = true;
    } else if (what == CatchUp::missed) {
        argument["after"] = *syncedSeq_;
    }
    [](IncidentProvider* self, WindowChannel channel, SharedValue question,
       LifetimeWatch watch) -> Task<void> {
        SharedValue answer;
        try {
            answer = co_await channel.invokeShared(0, msg::catchUp, question);
        } catch (...) {
            if (watch) {
                logLine("[IPC-SubWindow] Stand des Hauptfensters nicht erhalten: " + currentErrorText());
                self->catchingUp_ = false;
                self->waitingChangeSets_.clear();
            }
            co_return;
        }
        if (watch) {
            self->takeCatchUp(answer);
        }
    }(this, channel_, share(std::move(argument)), alive_.watch())
                                   .detach();
}

void IncidentProvider::takeCatchUp(const SharedValue& answer) {
    catchingUp_ = false;
    std::vector<SharedValue> waiting = std::exchange(waitingChangeSets_, {});
    try {
        const Value& a = fields::requireMap(*answer, "Stand");
        auto seq = a.find("seq");
        if (seq == a.end() || !seq->is_number_unsigned()) {
            throw RecordError("Antwort ohne Nummer");
        }
        const auto now = seq->get<unsigned long long>();
        lastSeenSeq_ = std::max(lastSeenSeq_.value_or(0), now);
        if (auto state = a.find("state"); state != a.end()) {
            if (!state->is_string()) {
                throw RecordError("Zustand ist kein Text");
            }
            if (isEditing_) {
                syncedSeq_.reset(); // dropped while a form is being edited
                return;
            }
            std::shared_ptr<const std::string> text(answer, &state->get_ref<const std::string&>());
            if (!updateRemoteDataFromText(std::move(text))) {
                throw RecordError("Zustand ist keine Map");
            }
            syncedSeq_ = now;
        } else if (auto changes = a.find("changes"); changes != a.end() && changes->is_array()) {
            // The change sets this window missed, in order.
            for (const Value& text : *changes) {
                receiveChangeSet(share(Value::parse(text.get<std::string>())));
                if (catchingUp_) {
                    break; // one did not fit: the full state comes
                }
            }
        }
    } catch (...) {
        logLine("[IPC-SubWindow] Stand des Hauptfensters nicht anwendbar: " + currentErrorText());
        syncedSeq_.reset();
        return;
    }
    // What came meanwhile follows (what the answer held already is skipped).
    for (SharedValue& changes : waiting) {
        receiveChangeSet(std::move(changes));
    }
}

Task<void> IncidentProvider::rehydrateState() {
    if (!isSubWindow_ || catchingUp_) {
        co_return; // a catch-up under way brings the full state already
    }
    auto watch = alive_.watch();
    // A window of the master's program is sent the master's snapshot before the answer; one on
    // another computer gets the state as text in the answer.
    catchingUp_ = true;
    try {
        Value full = Value::object();
        full["full"] = true;
        SharedValue question = share(std::move(full));
        SharedValue answer = co_await channel_.invokeShared(0, msg::catchUp, question);
        if (watch) {
            takeCatchUp(answer);
        }
    } catch (...) {
        if (watch) {
            catchingUp_ = false;
            waitingChangeSets_.clear();
        }
        logLine("Fehler bei Rehydration des States: " + currentErrorText());
    }
}

void IncidentProvider::setFocusNow(const std::optional<std::string>& id) {
    auto lists = std::make_shared<StateLists>(*lists_);
    lists->focusedIncidentId = id;
    lists_ = std::move(lists);
    ++focusVersion_;
}

void IncidentProvider::setFocusedIncident(const std::optional<std::string>& id) {
    if (id == lists_->focusedIncidentId) {
        return;
    }
    if (id && !findIncident(*id)) {
        logLine("[Provider] Fokus bleibt: Einsatz " + *id + " existiert nicht.");
        return;
    }
    setFocusNow(id);
    logLine("[Provider] Fokus-Einsatz gewechselt auf: " + id.value_or("null"));
    notifyNow();
}

void IncidentProvider::selectIncidentForPreparation(const std::optional<Incident>& incident) {
    activeIncident_ = incident;
    notifyNow();
}

void IncidentProvider::setEditingStatus(bool editing) {
    isEditing_ = editing;
    logLine(std::string("[Provider] Formular-Isolationsmodus gesetzt auf: ") + (editing ? "true" : "false"));
}

// ---- writes: the form chosen when the store was made ---------------------------------------

Task<void> IncidentProvider::reported(Task<void> write) {
    // Read when the write starts: a guard of another window's message may be gone by its end.
    const bool ownScreens = forAnotherWindow_ == 0;
    auto watch = alive_.watch();
    try {
        co_await std::move(write);
    } catch (...) {
        if (ownScreens && watch) {
            writeFailed_.emit(sql::userReason(std::current_exception()));
        }
        throw;
    }
}

Task<void> IncidentProvider::saveRadioChannel(const RadioChannel& channel) {
    return reported(operations_->saveRadioChannel(channel));
}

Task<void> IncidentProvider::deleteRadioChannel(const std::string& id) {
    return reported(operations_->deleteRadioChannel(id));
}

Task<void> IncidentProvider::saveSetting(const std::string& key, const std::string& value) {
    return reported(operations_->saveSetting(key, value));
}

Task<void> IncidentProvider::saveAlarmLoop(const AlarmLoop& loop) {
    return reported(operations_->saveAlarmLoop(loop));
}

Task<void> IncidentProvider::deleteAlarmLoop(const std::string& id) {
    return reported(operations_->deleteAlarmLoop(id));
}

Task<void> IncidentProvider::activateIncident(const std::string& incidentId) {
    const std::string id = incidentId; // the caller's text may be gone when the answer comes
    auto watch = alive_.watch();
    co_await reported(operations_->activateIncident(id));
    // The master's form makes it its active incident; a sub-window's does the same locally, so that
    // a workspace embedded in this window shows the incident it has just taken over. The next
    // snapshot brings its new state.
    if (watch && isSubWindow_) {
        if (const Incident* incident = findIncident(id)) {
            activeIncident_ = incident->copy({.status = IncidentStatus::active});
            notifyNow();
        }
    }
}

Task<void> IncidentProvider::saveUnitMasterData(const Unit& unit) {
    const Unit stored = unit; // the caller's record may be gone after the first wait
    co_await reported(database_.saveUnitMasterData(stored));
    co_await operations_->wroteThroughOwnConnection();
}

Task<void> IncidentProvider::deleteUnit(const std::string& unitId) {
    const std::string id = unitId;
    co_await reported(database_.deleteUnit(id));
    co_await operations_->wroteThroughOwnConnection();
}

Task<void> IncidentProvider::saveIncident(const Incident& incident) {
    return reported(operations_->saveIncident(incident));
}

Task<void> IncidentProvider::saveIncidentPosition(const std::string& incidentId,
                                                  const IncidentPosition& position) {
    return operations_->saveIncidentPosition(incidentId, position);
}

Task<void> IncidentProvider::deleteIncident(const std::string& id) {
    return reported(operations_->deleteIncident(id));
}

Task<void> IncidentProvider::reactivateIncident(const std::string& id) {
    return reported(operations_->reactivateIncident(id));
}

Task<void> IncidentProvider::assignAdditionalUnits(const std::vector<std::string>& unitIds,
                                                   const std::optional<std::string>& remoteIncidentId) {
    std::optional<std::string> target = remoteIncidentId;
    if (!target && activeIncident_) {
        target = activeIncident_->id();
    }
    if (!target) {
        co_return;
    }
    co_await reported(operations_->assignUnits(unitIds, *target));
}

Task<void> IncidentProvider::unassignUnit(const std::string& unitId,
                                          const std::optional<std::string>& incidentId) {
    return reported(operations_->unassignUnit(unitId, incidentId));
}

Task<void> IncidentProvider::updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                                 const std::optional<std::string>& incidentId) {
    return reported(operations_->updateUnitFmsStatus(unitId, status, incidentId));
}

Task<void> IncidentProvider::addManualLogEntry(const std::string& message,
                                               const std::optional<std::string>& remoteIncidentId) {
    // Resolved here, in the window that writes: its own selection, never the master's.
    std::optional<std::string> target = remoteIncidentId;
    if (!target && activeIncident_) {
        target = activeIncident_->id();
    }
    return reported(operations_->addLogEntry(trimmed(message), target));
}

Task<bool> IncidentProvider::closeActiveIncident() {
    if (!activeIncident_) {
        co_return false;
    }
    const std::string id = activeIncident_->id();
    co_return co_await closeIncident(id);
}

Task<bool> IncidentProvider::closeIncident(const std::string& incidentId) {
    const std::string id = incidentId; // the caller's text may be gone after the first wait
    const Incident* incident = findIncident(id);
    if (!incident && activeIncident_ && activeIncident_->id() == id) {
        incident = &*activeIncident_; // taken over here, not yet in the lists
    }
    if (!incident) {
        throw std::runtime_error("Kein Einsatz mit der ID " + id + " gefunden");
    }
    std::vector<Unit> bound;
    for (const Unit& u : lists_->units) {
        if (u.assignedIncidentId() == id) {
            if (u.currentStatus() != FmsStatus::status1ReadyRadio &&
                u.currentStatus() != FmsStatus::status2ReadyStation) {
                co_return false;
            }
            bound.push_back(u);
        }
    }
    // Made before the first write: a reload after it replaces the record `incident` points to.
    Incident closed = incident->copy({.status = IncidentStatus::closed,
                                      .clearRadioChannel = true,
                                      .assignedUnits = std::make_shared<std::vector<Unit>>()});
    for (const Unit& u : bound) {
        Unit released = u.copy({.currentStatus = FmsStatus::status2ReadyStation});
        co_await database_.saveUnitState(released);
    }
    co_await database_.saveIncident(closed, std::string("Einsatz abgeschlossen."));
    if (activeIncident_ && activeIncident_->id() == id) {
        activeIncident_.reset();
    }
    loadInitialData();
    co_await operations_->wroteThroughOwnConnection();
    co_return true;
}

} // namespace feldora
