// The database's writes of units: master data, radio state, deletion, and the record of which
// units took part in which incident.
#include "core/database/database_helper.h"

#include "core/database/schema.h"
#include "core/database/sqlite.h"
#include "core/remote/screen_access.h"
#include "platform/util/log.h"

#include <algorithm>
#include <unordered_map>

namespace feldora {

namespace {
// Turns unit records into rows and keeps the participation history beside them. Each public write
// hands its SQL steps to `write` with the tables it touches, so the row changes and the history
// rows they cause share one transaction and the caches are refreshed afterwards. Full and
// master-data saves share one insert and differ only in what they overwrite on a known id. A state
// save compares the stored row with the new record and from that derives which history rows to
// add. `readParticipation` goes to the file itself, since no cache holds the history.
constexpr const char* kInsertUnit = "INSERT INTO units (id, callsign, vehicleType, currentStatus, "
                                    "statusTimestamp, assignedIncidentId, latitude, "
                                    "longitude, pagerLoop, strength_total, strength_agt, strength_youth) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Runs an insert of all twelve unit columns, followed by `conflictClause`.
void insertUnit(sql::Connection& db, const Unit& unit, const std::string& conflictClause) {
    const std::string sqlText = std::string(kInsertUnit) + conflictClause;
    // The bind numbers follow the column order in `kInsertUnit`; a column added there needs its
    // placeholder, its bind here and a decision in both conflict clauses. The status is stored by
    // its name, not as a number.
    db.prepare(sqlText.c_str())
        .bind(1, unit.id())
        .bind(2, unit.callsign())
        .bind(3, unit.vehicleType())
        .bind(4, std::string(fmsName(unit.currentStatus())))
        .bind(5, unit.statusTimestamp().toIsoString())
        .bind(6, unit.assignedIncidentId())
        .bind(7, unit.latitude())
        .bind(8, unit.longitude())
        .bind(9, unit.pagerLoop())
        .bind(10, (long long)unit.strength().total())
        .bind(11, (long long)unit.strength().agt())
        .bind(12, (long long)unit.strength().youth())
        .run();
}
} // namespace

Task<void> DatabaseHelper::saveUnit(const Unit& unit) {
    // Replace-insert of the whole row.
    return write(kUnits, [&](sql::Connection& db) {
        // `excluded` is the row the insert tried to add. A column missing from this list would
        // silently keep its old value for a known unit.
        insertUnit(db, unit,
                   " ON CONFLICT(id) DO UPDATE SET callsign = excluded.callsign, vehicleType = "
                   "excluded.vehicleType, currentStatus = excluded.currentStatus, statusTimestamp = "
                   "excluded.statusTimestamp, assignedIncidentId = excluded.assignedIncidentId, latitude = "
                   "excluded.latitude, longitude = excluded.longitude, pagerLoop = excluded.pagerLoop, "
                   "strength_total = excluded.strength_total, strength_agt = excluded.strength_agt, "
                   "strength_youth = excluded.strength_youth");
    });
}

// Example: the file binds a unit to an incident while this window's older copy shows it free.
// Saving a new call sign from that copy changes the call sign and leaves the binding alone. For an
// unknown id, the status and binding come from `unit`.
Task<void> DatabaseHelper::saveUnitMasterData(const Unit& unit) {
    // A known unit keeps its status, status time and binding as stored.
    return write(kUnits, [&](sql::Connection& db) {
        insertUnit(db, unit,
                   " ON CONFLICT(id) DO UPDATE SET callsign = excluded.callsign, vehicleType = "
                   "excluded.vehicleType, latitude = excluded.latitude, longitude = excluded.longitude, "
                   "pagerLoop = excluded.pagerLoop, strength_total = excluded.strength_total, "
                   "strength_agt = excluded.strength_agt, strength_youth = excluded.strength_youth");
    });
}

Task<void> DatabaseHelper::saveUnitState(const Unit& unit) {
    return write(kUnits, [&](sql::Connection& db) {
        // What the row says before: a new status is history of the incident the unit serves (or
        // served until this write released it).
        std::optional<std::string> formerStatus;
        std::optional<std::string> formerIncident;
        {
            // Must run before the UPDATE, which overwrites both values. The inner block ends this
            // statement before the row is written.
            auto before = db.prepare("SELECT currentStatus, assignedIncidentId FROM units WHERE id = ?");
            before.bind(1, unit.id());
            if (before.step()) {
                formerStatus = before.text(0);
                if (!before.isNull(1)) {
                    formerIncident = before.text(1);
                }
            }
        }
        // Matches no row for an unknown id, so unlike the other two saves this one never creates a
        // unit.
        db.prepare(
              "UPDATE units SET currentStatus = ?, statusTimestamp = ?, assignedIncidentId = ? WHERE id = ?")
            .bind(1, std::string(fmsName(unit.currentStatus())))
            .bind(2, unit.statusTimestamp().toIsoString())
            .bind(3, unit.assignedIncidentId())
            .bind(4, unit.id())
            .run();
        if (!formerStatus) {
            return; // no such unit
        }
        // An empty former binding counts as different. Moving from incident A to B records the
        // unit for B; staying with A or being released records nothing. This comes before the
        // status insert below, which looks for the row written here.
        if (unit.assignedIncidentId() && unit.assignedIncidentId() != formerIncident) {
            recordUnitTakingPart(db, *unit.assignedIncidentId(), unit.id(), DateTime::now().toIsoString());
        }
        // A released unit's last status goes to the incident it leaves; a unit moved from A to B
        // has it recorded under B only.
        const std::optional<std::string>& incident =
            unit.assignedIncidentId() ? unit.assignedIncidentId() : formerIncident;
        // Saving the same status again adds no history, even with a newer status time. The call
        // sign is taken from the units row, as the caller's copy may be older.
        if (incident && *formerStatus != fmsName(unit.currentStatus())) {
            // Only for a unit that took part: a unit of an incident in preparation has no history yet.
            db.prepare(
                  "INSERT INTO incident_participation (incidentId, kind, subjectId, name, detail, timestamp) "
                  "SELECT ?1, 'status', u.id, u.callsign, ?3, ?4 FROM units u WHERE u.id = ?2 AND EXISTS "
                  "(SELECT 1 FROM incident_participation p WHERE p.incidentId = ?1 AND p.kind = 'unit' "
                  "AND p.subjectId = ?2)")
                .bind(1, *incident)
                .bind(2, unit.id())
                .bind(3, std::string(fmsName(unit.currentStatus())))
                .bind(4, unit.statusTimestamp().toIsoString())
                .run();
        }
    });
}

// A missing unit or incident makes the SELECT empty, so nothing is inserted and no error arises.
// Times are compared as text and therefore need one common format. With a closing at 12:00, a row
// from 10:00 does not block a new one, but a row from 13:00 does. Without a closing, the empty
// string lets any earlier row block. The closing is found by its exact message text, so that
// wording must stay in step with the chronicle.
void DatabaseHelper::recordUnitTakingPart(sql::Connection& db, const std::string& incidentId,
                                          const std::string& unitId, const std::string& timestamp) {
    // Once per unit and run (since the incident's last closing: a reused incident alarms anew),
    // and only while the incident runs.
    db.prepare(
          "INSERT INTO incident_participation (incidentId, kind, subjectId, name, detail, timestamp) "
          "SELECT ?1, 'unit', u.id, u.callsign, u.vehicleType, ?3 FROM units u, incidents i WHERE u.id = ?2 "
          "AND i.id = ?1 AND i.status = 'active' AND NOT EXISTS (SELECT 1 FROM incident_participation p "
          "WHERE p.incidentId = ?1 AND p.kind = 'unit' AND p.subjectId = ?2 AND p.timestamp > "
          "COALESCE((SELECT MAX(t.timestamp) FROM timeline_entries t WHERE t.incidentId = ?1 AND "
          "t.message = 'Einsatz abgeschlossen.'), ''))")
        .bind(1, incidentId)
        .bind(2, unitId)
        .bind(3, timestamp)
        .run();
}

std::vector<ParticipationEvent>
DatabaseHelper::readParticipation(const std::optional<std::string>& incidentId) {
    std::vector<ParticipationEvent> events;
    if (!db_) {
        return events;
    }
    auto s = incidentId ? db_->prepare("SELECT incidentId, kind, subjectId, name, detail, timestamp FROM "
                                       "incident_participation WHERE incidentId = ? ORDER BY id")
                        : db_->prepare("SELECT incidentId, kind, subjectId, name, detail, timestamp FROM "
                                       "incident_participation ORDER BY id");
    // Only the filtered statement has a placeholder to bind.
    if (incidentId) {
        s.bind(1, *incidentId);
    }
    while (s.step()) {
        const std::string kind = s.text(1);
        const auto time = DateTime::tryParse(s.text(5));
        const auto k = ParticipationEvent::kindFromName(kind);
        // A row with an unreadable time or unknown kind is logged and left out, so the rest of the
        // history still loads.
        if (!time || !k) {
            logLine("[Database] Zeile der Einsatzbeteiligung übersprungen: " + kind + " " + s.text(5));
            continue;
        }
        events.emplace_back(s.text(0), *k, s.text(2), s.text(3), s.text(4), *time);
    }
    return events;
}

// Naming `kSettings` as well makes the refresh re-read the settings; otherwise the cache would
// keep the deleted code.
Task<void> DatabaseHelper::deleteUnit(const std::string& unitId) {
    // The vehicle's crew code goes with it.
    return write(kUnits | kSettings, [&](sql::Connection& db) {
        db.prepare("DELETE FROM units WHERE id = ?").bind(1, unitId).run();
        db.prepare("DELETE FROM settings WHERE key = ?").bind(1, remote::crewCodeKey(unitId)).run();
    });
}

} // namespace feldora
