// The master's store: its lists follow the database's caches, its writes go to the database first
// and then reload the lists. A failure fails the write's task (the caller says why); nothing here
// swallows one.
#include "core/store/master_store.h"

#include "platform/util/log.h"
#include "platform/util/text.h"

#include <algorithm>
#include <stdexcept>

namespace feldora {

MasterStore::MasterStore(DatabaseHelper& database) : database_(database) {
    reload();
    databaseSubscription_ = database_.onDataChanged().connect([this] { reload(); });
}

MasterStore::~MasterStore() {
    databaseSubscription_.disconnect();
}

void MasterStore::reload() {
    loadedRefresh_ = database_.refreshCount();
    auto lists = std::make_shared<StateLists>();
    lists->focusedIncidentId = lists_->focusedIncidentId;
    lists->incidents = database_.getAllIncidents();
    lists->units = database_.getAllUnits();
    lists->alarmLoops = database_.getAllAlarmLoops();
    lists->radioChannels = channelsByName(database_.getAllRadioChannels());
    lists_ = std::move(lists);
    auto settings = database_.getSettings();
    if (auto it = settings.find("windowMode"); it != settings.end()) {
        windowMode_ = appWindowModeFromText(it->second);
    }
    changed_.emit();
}

const Incident* MasterStore::findIncident(const std::string& id) const {
    const std::vector<Incident>& incidents = lists_->incidents;
    auto it =
        std::find_if(incidents.begin(), incidents.end(), [&](const Incident& i) { return i.id() == id; });
    return it == incidents.end() ? nullptr : &*it;
}

const Unit* MasterStore::findUnit(const std::string& id) const {
    const std::vector<Unit>& units = lists_->units;
    auto it = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.id() == id; });
    return it == units.end() ? nullptr : &*it;
}

std::optional<unsigned long long> MasterStore::stateSeq() const {
    if (published_ && published_->stateVersion() == stateVersion()) {
        return published_->seq();
    }
    return std::nullopt;
}

std::shared_ptr<const StateSnapshot> MasterStore::snapshot() {
    if (!published_ || published_->stateVersion() != stateVersion()) {
        published_ = std::make_shared<const StateSnapshot>(
            published_ ? published_->seq() + 1 : 1, stateVersion(), database_.takeChangedTables(), lists_);
    }
    return published_;
}

void MasterStore::setFocusNow(const std::optional<std::string>& id) {
    auto lists = std::make_shared<StateLists>(*lists_);
    lists->focusedIncidentId = id;
    lists_ = std::move(lists);
    ++focusVersion_;
}

void MasterStore::setFocusedIncident(const std::optional<std::string>& id) {
    if (id == lists_->focusedIncidentId) {
        return;
    }
    if (id && !findIncident(*id)) {
        logLine("[Provider] Fokus bleibt: Einsatz " + *id + " existiert nicht.");
        return;
    }
    setFocusNow(id);
    logLine("[Provider] Fokus-Einsatz gewechselt auf: " + id.value_or("null"));
    changed_.emit();
}

Task<void> MasterStore::saveRadioChannel(const RadioChannel& channel) {
    co_await database_.saveRadioChannel(channel);
    reload();
}
Task<void> MasterStore::deleteRadioChannel(const std::string& id) {
    co_await database_.deleteRadioChannel(id);
    reload();
}
Task<void> MasterStore::saveSetting(const std::string& key, const std::string& value) {
    co_await database_.saveSetting(key, value);
    reload();
}
Task<void> MasterStore::saveAlarmLoop(const AlarmLoop& loop) {
    co_await database_.saveAlarmLoop(loop);
    reload();
}
Task<void> MasterStore::deleteAlarmLoop(const std::string& id) {
    co_await database_.deleteAlarmLoop(id);
    reload();
}

Task<void> MasterStore::activateIncident(const std::string& id) {
    const Incident* incident = findIncident(id);
    if (!incident) {
        throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + id + ").");
    }
    Incident active = incident->copy({.status = IncidentStatus::active});
    // The status and its chronicle line in one write: one commit, one broadcast. Only a stored
    // take-over becomes the active incident and what the monitors show from now on.
    co_await database_.saveIncident(active, std::string(kActivationLine));
    setFocusedIncident(id);
    reload();
    activated_.emit(id);
}

Task<void> MasterStore::saveIncident(const Incident& incident) {
    co_await database_.saveIncident(ontoCurrentState(incident));
    reload();
}

Task<void> MasterStore::deleteIncident(const std::string& id) {
    if (focusedIncidentId() == id) {
        setFocusNow(std::nullopt);
    }
    co_await database_.deleteIncident(id);
    reload();
}

Task<void> MasterStore::reactivateIncident(const std::string& id) {
    const Incident* incident = findIncident(id);
    if (!incident) {
        throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + id + ").");
    }
    Incident draft = incident->copy({.status = IncidentStatus::dispatched});
    co_await database_.saveIncident(draft);
    co_await addManualLogEntry("Einsatz für Wiederverwendung reaktiviert (Zurück in Vorbereitung).", id);
    reload();
}

Task<void> MasterStore::saveIncidentPosition(const std::string& incidentId,
                                             const IncidentPosition& position) {
    const Incident* incident = findIncident(incidentId);
    if (!incident) {
        throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + incidentId + ").");
    }
    if (incident->address() != position.address || incident->position()) {
        co_return; // found for an earlier address, or found before
    }
    co_await database_.saveIncidentPosition(incidentId, position);
    reload();
}

Task<void> MasterStore::setPlannedAlarm(const std::string& incidentId, const PlannedAlarm& plan) {
    const Incident* incident = findIncident(incidentId);
    if (!incident) {
        throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + incidentId + ").");
    }
    if (incident->status() != IncidentStatus::dispatched) {
        throw std::runtime_error("Der Einsatz läuft schon oder ist beendet; ein Zeitalarm ist nur für "
                                 "einen vorbereiteten Einsatz möglich.");
    }
    for (const std::string& unitId : plan.unitIds) {
        if (!findUnit(unitId)) {
            throw std::runtime_error("Das Fahrzeug gibt es nicht mehr (ID " + unitId + ").");
        }
    }
    const std::string number = incident->incidentNumber(); // the lists may be replaced meanwhile
    co_await database_.savePlannedAlarm(incidentId, plan);
    logLine("[Zeitalarm] Einsatz " + number + " wird alarmiert um " +
            plan.alarmAt.format("dd.MM.yyyy HH:mm:ss") + ".");
    reload();
}

Task<void> MasterStore::cancelPlannedAlarm(const std::string& incidentId) {
    const Incident* incident = findIncident(incidentId);
    if (!incident) {
        throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + incidentId + ").");
    }
    if (!incident->plannedAlarm()) {
        co_return;
    }
    co_await database_.deletePlannedAlarm(incidentId);
    logLine("[Zeitalarm] Zeitalarm aufgehoben für Einsatz " + incidentId + ".");
    reload();
}

Task<void> MasterStore::assignAdditionalUnits(const std::vector<std::string>& unitIds,
                                              const std::optional<std::string>& remoteIncidentId) {
    if (!remoteIncidentId) {
        co_return; // no incident named: nothing to bind to
    }
    const std::string incidentId = *remoteIncidentId;
    // A unit that is gone refuses the whole assignment before anything is written. Each unit
    // is its own write: a write that fails ends the assignment, those bound before stay bound.
    std::vector<Unit> bound;
    for (const std::string& unitId : unitIds) {
        const Unit* unit = findUnit(unitId);
        if (!unit) {
            throw std::runtime_error("Das Fahrzeug gibt es nicht mehr (ID " + unitId + ").");
        }
        // Only the binding is written: status and timestamp stay as stored.
        bound.push_back(unit->copy({.assignedIncidentId = incidentId}));
    }
    for (const Unit& unit : bound) {
        co_await database_.saveUnitState(unit);
    }
    reload();
}

Task<void> MasterStore::unassignUnit(const std::string& unitId,
                                     const std::optional<std::string>& incidentId) {
    requireBoundTo(unitId, incidentId);
    const Unit* unit = findUnit(unitId);
    if (!unit) {
        throw std::runtime_error("Das Fahrzeug gibt es nicht mehr (ID " + unitId + ").");
    }
    std::optional<std::string> formerIncident = unit->assignedIncidentId();
    std::string callsign = unit->callsign();
    Unit released = unit->copy({.currentStatus = FmsStatus::status2ReadyStation, .clearAssignment = true});
    co_await database_.saveUnitState(released);
    if (formerIncident) {
        co_await addManualLogEntry("Fahrzeug aus Einsatz entlassen: " + callsign, formerIncident);
    }
    reload();
}

Task<void> MasterStore::updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                            const std::optional<std::string>& incidentId) {
    const Unit* unit = findUnit(unitId);
    if (!unit) {
        throw std::runtime_error("Kein Fahrzeug mit der ID " + unitId);
    }
    requireBoundTo(unitId, incidentId);
    Unit changed = unit->copy({.currentStatus = status});
    co_await database_.saveUnitState(changed);
    co_await addManualLogEntry("Statusänderung: " + changed.callsign() + " ist jetzt Status " +
                                   std::string(fmsLabel(status)),
                               changed.assignedIncidentId());
    reload();
}

Task<void> MasterStore::addManualLogEntry(const std::string& message,
                                          const std::optional<std::string>& incidentId) {
    // Only the incident named gets the line: what is selected here is no write target.
    if (!incidentId) {
        co_return;
    }
    if (!findIncident(*incidentId)) {
        throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + *incidentId + ").");
    }
    co_await database_.addTimelineEntry(*incidentId, trimmed(message));
    reload();
}

// A screen of an incident (its workspace) changes only that incident's units: a unit released
// or moved elsewhere meanwhile is refused, nothing is written.
void MasterStore::requireBoundTo(const std::string& unitId,
                                 const std::optional<std::string>& incidentId) const {
    const Unit* unit = findUnit(unitId);
    if (incidentId && unit && unit->assignedIncidentId() != incidentId) {
        throw std::runtime_error("Das Fahrzeug " + unit->callsign() +
                                 " gehört nicht mehr zu diesem Einsatz; nichts wurde geändert.");
    }
}

// A record edited in a window that was cut off from snapshots while it edited may be older
// than ours. Its edited fields are applied onto the current state, so a save never undoes
// what another window did meanwhile: the status stays as it is now (a card never changes it;
// launch, close and reuse have operations of their own), a unit bound to another incident
// meanwhile is not taken from it, and a channel bound to another incident meanwhile is not
// either (the incident keeps the channel it has).
Incident MasterStore::ontoCurrentState(const Incident& edited) const {
    Incident::CopyArgs args;
    const Incident* current = findIncident(edited.id());
    if (current && current->status() != edited.status()) {
        args.status = current->status();
    }
    auto units = std::make_shared<std::vector<Unit>>();
    bool unitTaken = false;
    for (const Unit& u : edited.assignedUnits()) {
        const Unit* now = findUnit(u.id());
        if (now && now->assignedIncidentId() && *now->assignedIncidentId() != edited.id()) {
            logLine("[Provider] Fahrzeug " + now->callsign() +
                    " ist inzwischen einem anderen Einsatz "
                    "zugeordnet und bleibt dort.");
            unitTaken = true;
            continue;
        }
        units->push_back(u);
    }
    if (unitTaken) {
        args.assignedUnits = std::move(units);
    }
    if (edited.radioChannelId()) {
        for (const RadioChannel& c : radioChannels()) {
            if (c.id() == *edited.radioChannelId() && c.assignedIncidentId() &&
                *c.assignedIncidentId() != edited.id()) {
                if (current && current->radioChannelId()) {
                    args.radioChannelId = current->radioChannelId();
                } else {
                    args.clearRadioChannel = true;
                }
            }
        }
    }
    return edited.copy(args);
}

Task<bool> MasterStore::closeIncident(const std::string& incidentId) {
    const std::string id = incidentId; // the caller's text may be gone after the first wait
    const Incident* incident = findIncident(id);
    if (!incident) {
        throw std::runtime_error("Kein Einsatz mit der ID " + id + " gefunden");
    }
    const bool closed = co_await closeIncidentIn(database_, *incident, lists_->units);
    if (closed) {
        reload();
    }
    co_return closed;
}

Task<bool> closeIncidentIn(DatabaseHelper& database, const Incident& incident,
                           const std::vector<Unit>& units) {
    const std::string id = incident.id();
    std::vector<Unit> bound;
    for (const Unit& u : units) {
        if (u.assignedIncidentId() == id) {
            if (u.currentStatus() != FmsStatus::status1ReadyRadio &&
                u.currentStatus() != FmsStatus::status2ReadyStation) {
                co_return false;
            }
            bound.push_back(u);
        }
    }
    // Made before the first write: a reload after it replaces the records the arguments name.
    Incident closed = incident.copy({.status = IncidentStatus::closed,
                                     .clearRadioChannel = true,
                                     .assignedUnits = std::make_shared<std::vector<Unit>>()});
    for (const Unit& u : bound) {
        Unit released = u.copy({.currentStatus = FmsStatus::status2ReadyStation});
        co_await database.saveUnitState(released);
    }
    co_await database.saveIncident(closed, std::string(kClosingLine));
    co_return true;
}

} // namespace feldora
