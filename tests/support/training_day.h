// A stored training day for the debriefing's tests and benchmark: `incidents` runs, one every
// eight minutes from 08:00 on the day, each with two units alarmed at its take-over, status 3 a
// minute later, status 4 three minutes after the take-over, status 1 at twenty minutes, closed at
// twenty-five; further situation lines until the day holds `lines` chronicle lines. Written
// straight into the file, as the program would have written it on that day.
#pragma once

#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "core/rules/alarm_check.h"
#include "core/rules/report_rules.h"

#include <string>

namespace feldora::test {

// Describes a synthetic day of incidents by a few numbers and writes it as database rows. The
// struct derives times, ids and call signs purely from its fields and an index, so a caller
// holding the same values can work out which rows to expect. The writer first has the program's
// own database helper set up the file, then opens a second connection and inserts units,
// incidents, participation history and chronicle lines in one transaction. `units` must be at
// least 1, because unit numbers are taken modulo it, and at least 2 for an incident to get two
// different units.
struct TrainingDay {
    int year = 2026, month = 5, day = 16;
    int incidents = 3;
    int lines = 0; // at least the runs' own lines
    int units = 6;

    std::string dayText() const { return report::dayOf(DateTime::fromParts(year, month, day, 12, 0, 0)); }
    // hh:mm:ss after the day's midnight.
    DateTime at(int hour, int minute, int second = 0) const {
        return DateTime::fromParts(year, month, day, hour, minute, second);
    }
    // Counts in microseconds from 08:00, so the hour carries by itself: incident 8 starts at
    // 09:04.
    DateTime launchOf(int incident) const {
        return DateTime::fromMicros(at(8, 0).micros() + minutes(8 * incident));
    }
    // Widened before multiplying, because 36 minutes in microseconds already exceed a 32-bit int.
    static std::int64_t minutes(int n) { return std::int64_t(n) * 60 * 1'000'000; }
    std::string unitId(int n) const { return "unit-" + std::to_string(n); }
    std::string callsign(int n) const { return "Florian Musterstadt " + std::to_string(n); }
    std::string incidentId(int n) const { return "inc-" + std::to_string(n); }
    // The two units of incident `n`.
    int firstUnitOf(int n) const { return (2 * n) % units; }
    // With six units, incidents 0, 1 and 2 take units 0/1, 2/3 and 4/5, and incident 3 starts
    // again at 0/1.
    int secondUnitOf(int n) const { return (2 * n + 1) % units; }
};

inline void writeTrainingDay(const std::string& documentsDir, const TrainingDay& d) {
    {
        // The tables must exist before the statements below are prepared; the block ends the
        // helper's life before the second connection opens.
        DatabaseHelper create(documentsDir);
        create.initializeDatabase().detach();
    }
    sql::Connection c(documentsDir + "/Feldora/feldora.db");
    sql::Transaction tx(c);
    // Without a column list the values go by position, so this insert must change along with the
    // table's columns.
    auto unit = c.prepare("INSERT INTO units VALUES (?, ?, 'HLF 20', 'status2ReadyStation', ?, NULL, NULL, "
                          "NULL, 'Schleife', 9, 4, 0)");
    for (int u = 0; u < d.units; ++u) {
        unit.bind(1, d.unitId(u)).bind(2, d.callsign(u)).bind(3, d.at(7, 0).toIsoString()).run();
    }
    auto incident =
        c.prepare("INSERT INTO incidents VALUES (?, ?, 'B3 Wohnungsbrand', ?, 'high', 'Nachbar', '', "
                  "'closed', NULL, NULL, NULL, NULL, NULL)");
    auto line = c.prepare("INSERT INTO timeline_entries VALUES (?, ?, ?, ?)");
    auto history = c.prepare("INSERT INTO incident_participation (incidentId, kind, subjectId, name, detail, "
                             "timestamp) VALUES (?, ?, ?, ?, ?, ?)");
    // Ids ascend in the order of writing, not of time: the second unit's line for minute 1 gets a
    // higher id than the first unit's for minute 20.
    long long nextId = 1700000000000LL;
    int written = 0;
    auto addLine = [&](const std::string& incidentId, DateTime at, const std::string& text) {
        line.bind(1, std::to_string(nextId++))
            .bind(2, incidentId)
            .bind(3, at.toIsoString())
            .bind(4, text)
            .run();
        ++written;
    };
    auto later = [&](DateTime t, std::int64_t micros) {
        return DateTime::fromMicros(t.micros() + micros);
    };
    // The activation and closing lines plus three status lines for each of two units; keep it in
    // step with the loop below.
    const int runLines = 2 + 2 * 3;
    // With 100 lines and 3 incidents, (100 - 24) / 3 gives 25 extra lines each, 99 in total, as
    // the division rounds down.
    const int extraPerRun = d.incidents > 0 ? std::max(0, d.lines - d.incidents * runLines) / d.incidents : 0;
    for (int i = 0; i < d.incidents; ++i) {
        const std::string id = d.incidentId(i);
        incident.bind(1, id)
            .bind(2, "2026-" + std::to_string(100 + i))
            .bind(3, "Hauptstraße " + std::to_string(i + 1))
            .run();
        const DateTime launch = d.launchOf(i);
        addLine(id, launch, kActivationLine);
        for (int u : {d.firstUnitOf(i), d.secondUnitOf(i)}) {
            // What `detail` holds depends on `kind`: the vehicle type for "unit", the status name
            // for "status".
            history.bind(1, id)
                .bind(2, "unit")
                .bind(3, d.unitId(u))
                .bind(4, d.callsign(u))
                .bind(5, "HLF 20")
                .bind(6, launch.toIsoString())
                .run();
            struct Step {
                int minute;
                const char* status;
                const char* text;
            };
            for (const Step& s : {Step{1, "status3Assigned", "Einsatz übernommen"},
                                  Step{3, "status4OnScene", "Einsatzort an"},
                                  Step{20, "status1ReadyRadio", "Frei über Funk"}}) {
                const DateTime at = later(launch, TrainingDay::minutes(s.minute));
                history.bind(1, id)
                    .bind(2, "status")
                    .bind(3, d.unitId(u))
                    .bind(4, d.callsign(u))
                    .bind(5, s.status)
                    .bind(6, at.toIsoString())
                    .run();
                addLine(id, at, "Statusänderung: " + d.callsign(u) + " ist jetzt Status " + s.text);
            }
        }
        for (int k = 0; k < extraPerRun; ++k) {
            // Starts at minute 4, after both units' arrival, in steps of 15 seconds; the 85th
            // extra line would fall on the closing minute, 25.
            addLine(id, later(launch, 4 * 60 * 1'000'000LL + k * 15'000'000LL),
                    "Lagemeldung " + std::to_string(k + 1));
        }
        addLine(id, later(launch, TrainingDay::minutes(25)), kClosingLine);
    }
    tx.commit();
}

} // namespace feldora::test
