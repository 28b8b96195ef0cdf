// The master form of every write: the database first, then the store's lists reloaded from its
// caches. A failure fails the write's task (the caller says why); nothing here swallows one.
#include "core/database/database_helper.h"
#include "core/store/incident_operations.h"
#include "core/store/incident_provider.h"
#include "platform/util/log.h"
#include "platform/util/text.h"

#include <stdexcept>

namespace feldora {

class MasterOperations final : public IncidentOperations {
public:
    MasterOperations(IncidentProvider& store, DatabaseHelper& database)
        : store_(store), database_(database) {}

    Task<void> saveRadioChannel(const RadioChannel& channel) override {
        co_await database_.saveRadioChannel(channel);
        store_.loadInitialData();
    }
    Task<void> deleteRadioChannel(const std::string& id) override {
        co_await database_.deleteRadioChannel(id);
        store_.loadInitialData();
    }
    Task<void> saveSetting(const std::string& key, const std::string& value) override {
        co_await database_.saveSetting(key, value);
        store_.loadInitialData();
    }
    Task<void> saveAlarmLoop(const AlarmLoop& loop) override {
        co_await database_.saveAlarmLoop(loop);
        store_.loadInitialData();
    }
    Task<void> deleteAlarmLoop(const std::string& id) override {
        co_await database_.deleteAlarmLoop(id);
        store_.loadInitialData();
    }

    Task<void> activateIncident(const std::string& id) override {
        const Incident* incident = store_.findIncident(id);
        if (!incident) {
            throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + id + ").");
        }
        Incident active = incident->copy({.status = IncidentStatus::active});
        // The status and its chronicle line in one write: one commit, one broadcast. Only a stored
        // take-over becomes the active incident and what the monitors show from now on.
        co_await database_.saveIncident(active, std::string("Einsatz übernommen / gestartet."));
        store_.activeIncident_ = active;
        store_.setFocusedIncident(id);
        store_.loadInitialData();
    }

    Task<void> saveIncident(const Incident& incident) override {
        co_await database_.saveIncident(ontoCurrentState(incident));
        store_.loadInitialData();
    }

    Task<void> deleteIncident(const std::string& id) override {
        if (store_.activeIncident_ && store_.activeIncident_->id() == id) {
            store_.activeIncident_.reset();
        }
        if (store_.focusedIncidentId() == id) {
            store_.setFocusNow(std::nullopt);
        }
        co_await database_.deleteIncident(id);
        store_.loadInitialData();
    }

    Task<void> reactivateIncident(const std::string& id) override {
        const Incident* incident = store_.findIncident(id);
        if (!incident) {
            throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + id + ").");
        }
        Incident draft = incident->copy({.status = IncidentStatus::dispatched});
        co_await database_.saveIncident(draft);
        co_await addLogEntry("Einsatz für Wiederverwendung reaktiviert (Zurück in Vorbereitung).", id);
        store_.loadInitialData();
    }

    Task<void> saveIncidentPosition(const std::string& incidentId,
                                    const IncidentPosition& position) override {
        const Incident* incident = store_.findIncident(incidentId);
        if (!incident) {
            throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + incidentId + ").");
        }
        if (incident->address() != position.address || incident->position()) {
            co_return; // found for an earlier address, or found before
        }
        co_await database_.saveIncidentPosition(incidentId, position);
        store_.loadInitialData();
    }

    Task<void> assignUnits(const std::vector<std::string>& unitIds, const std::string& incidentId) override {
        // A unit that is gone refuses the whole assignment before anything is written. Each unit
        // is its own write: a write that fails ends the assignment, those bound before stay bound.
        std::vector<Unit> bound;
        for (const std::string& unitId : unitIds) {
            const Unit* unit = store_.findUnit(unitId);
            if (!unit) {
                throw std::runtime_error("Das Fahrzeug gibt es nicht mehr (ID " + unitId + ").");
            }
            // Only the binding is written: status and timestamp stay as stored.
            bound.push_back(unit->copy({.assignedIncidentId = incidentId}));
        }
        for (const Unit& unit : bound) {
            co_await database_.saveUnitState(unit);
        }
        store_.loadInitialData();
    }

    Task<void> unassignUnit(const std::string& unitId,
                            const std::optional<std::string>& incidentId) override {
        requireBoundTo(unitId, incidentId);
        const Unit* unit = store_.findUnit(unitId);
        if (!unit) {
            throw std::runtime_error("Das Fahrzeug gibt es nicht mehr (ID " + unitId + ").");
        }
        std::optional<std::string> formerIncident = unit->assignedIncidentId();
        std::string callsign = unit->callsign();
        Unit released =
            unit->copy({.currentStatus = FmsStatus::status2ReadyStation, .clearAssignment = true});
        co_await database_.saveUnitState(released);
        if (formerIncident) {
            co_await addLogEntry("Fahrzeug aus Einsatz entlassen: " + callsign, formerIncident);
        }
        store_.loadInitialData();
    }

    Task<void> updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                   const std::optional<std::string>& incidentId) override {
        const Unit* unit = store_.findUnit(unitId);
        if (!unit) {
            throw std::runtime_error("Kein Fahrzeug mit der ID " + unitId);
        }
        requireBoundTo(unitId, incidentId);
        Unit changed = unit->copy({.currentStatus = status});
        co_await database_.saveUnitState(changed);
        co_await addLogEntry("Statusänderung: " + changed.callsign() + " ist jetzt Status " +
                                 std::string(fmsLabel(status)),
                             changed.assignedIncidentId());
        store_.loadInitialData();
    }

    Task<void> addLogEntry(const std::string& message,
                           const std::optional<std::string>& incidentId) override {
        // Only the incident named gets the line: what is selected here is no write target.
        if (!incidentId) {
            co_return;
        }
        if (!store_.findIncident(*incidentId)) {
            throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + *incidentId + ").");
        }
        co_await database_.addTimelineEntry(*incidentId, trimmed(message));
        store_.loadInitialData();
    }

    Task<void> wroteThroughOwnConnection() override { co_return; }

private:
    // A screen of an incident (its workspace) changes only that incident's units: a unit released
    // or moved elsewhere meanwhile is refused, nothing is written.
    void requireBoundTo(const std::string& unitId, const std::optional<std::string>& incidentId) const {
        const Unit* unit = store_.findUnit(unitId);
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
    Incident ontoCurrentState(const Incident& edited) const {
        Incident::CopyArgs args;
        const Incident* current = store_.findIncident(edited.id());
        if (current && current->status() != edited.status()) {
            args.status = current->status();
        }
        auto units = std::make_shared<std::vector<Unit>>();
        bool unitTaken = false;
        for (const Unit& u : edited.assignedUnits()) {
            const Unit* now = store_.findUnit(u.id());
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
            for (const RadioChannel& c : store_.radioChannels()) {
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

    IncidentProvider& store_;
    DatabaseHelper& database_;
};

std::unique_ptr<IncidentOperations> makeMasterOperations(IncidentProvider& store, DatabaseHelper& database) {
    return std::make_unique<MasterOperations>(store, database);
}

} // namespace feldora
