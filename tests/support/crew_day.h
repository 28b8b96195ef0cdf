// A stored training day for the crews' times, written as the database keeps one: a finished
// incident whose three units show a whole part, a status jump (no status 3) and a release before
// status 3, and a running incident whose unit is on scene.
#pragma once

#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "fixtures.h"
#include "test_support.h"

#include <string>

namespace feldora::test {

struct CrewDay {
    // "yyyy-MM-dd" of the day.
    std::string day;
    // Rows of the crews' times as the screens and reports show them: call sign, alarm,
    // Ausrückzeit, Anfahrtszeit, on scene, whole.
    static constexpr const char* kWhole = "Florian 1/46-1 10:00:00 01:30 06:30 32:00 40:00";
    static constexpr const char* kJump = "Florian 2/44-1 10:00:00 – – 24:00 30:00";
    static constexpr const char* kReleased = "Florian 3/10 10:00:00 – – – 03:20";
    static constexpr const char* kRunning = "Florian 2/44-1 11:00:00 00:45 04:15 – –";
};

// Writes the day into the database below `home` ("2026-001" finished, "2026-002" running).
inline CrewDay seedCrewDay(const std::string& home, const std::string& day) {
    auto at = [&](const char* time) {
        return DateTime::parse(day + "T" + time);
    };
    {
        DatabaseHelper db(home);
        await(db.initializeDatabase());
        await(db.saveUnit(makeUnit("u1", "Florian 1/46-1")));
        await(db.saveUnit(makeUnit("u2", "Florian 2/44-1", FmsStatus::status4OnScene, "b")));
        await(db.saveUnit(makeUnit("u3", "Florian 3/10")));
        await(db.saveIncident(makeIncident("a", "2026-001", IncidentStatus::closed)));
        await(db.saveIncident(
            makeIncident("b", "2026-002", IncidentStatus::active, {makeUnit("u2", "Florian 2/44-1")})
                .copy({.keyword = "TH Verkehrsunfall"})));
        const std::pair<const char*, std::pair<const char*, const char*>> lines[] = {
            {"a", {"10:00:00", "Einsatz übernommen / gestartet."}},
            {"a", {"10:03:20", "Fahrzeug aus Einsatz entlassen: Florian 3/10"}},
            {"a", {"10:50:00", "Einsatz abgeschlossen."}},
            {"b", {"11:00:00", "Einsatz übernommen / gestartet."}},
        };
        int n = 0;
        for (const auto& [incident, line] : lines) {
            std::string id = "crew-line-";
            id += std::to_string(++n);
            await(db.saveTimelineEntry(TimelineEntry(id, incident, at(line.first), line.second)));
        }
    }
    // The participation as it was written while the day ran (the seeding's own is no part of it).
    sql::Connection c(home + "/Feldora/feldora.db");
    c.exec("DELETE FROM incident_participation");
    struct Row {
        const char* incident;
        const char* kind;
        const char* unit;
        const char* callsign;
        const char* detail;
        const char* time;
    };
    const Row rows[] = {
        {"a", "unit", "u1", "Florian 1/46-1", "HLF 20", "10:00:00"},
        {"a", "unit", "u2", "Florian 2/44-1", "HLF 20", "10:00:00"},
        {"a", "unit", "u3", "Florian 3/10", "HLF 20", "10:00:00"},
        {"a", "status", "u1", "Florian 1/46-1", "status3Assigned", "10:01:30"},
        {"a", "status", "u2", "Florian 2/44-1", "status4OnScene", "10:06:00"},
        {"a", "status", "u1", "Florian 1/46-1", "status4OnScene", "10:08:00"},
        {"a", "status", "u2", "Florian 2/44-1", "status2ReadyStation", "10:30:00"},
        {"a", "status", "u1", "Florian 1/46-1", "status2ReadyStation", "10:40:00"},
        {"b", "unit", "u2", "Florian 2/44-1", "HLF 20", "11:00:00"},
        {"b", "status", "u2", "Florian 2/44-1", "status3Assigned", "11:00:45"},
        {"b", "status", "u2", "Florian 2/44-1", "status4OnScene", "11:05:00"},
    };
    for (const Row& r : rows) {
        c.prepare("INSERT INTO incident_participation (incidentId, kind, subjectId, name, detail, timestamp) "
                  "VALUES (?, ?, ?, ?, ?, ?)")
            .bind(1, r.incident)
            .bind(2, r.kind)
            .bind(3, r.unit)
            .bind(4, r.callsign)
            .bind(5, r.detail)
            .bind(6, at(r.time).toIsoString())
            .run();
    }
    return CrewDay{day};
}

} // namespace feldora::test
