/*
 * Turns the rows of the database tables into records in memory, tolerating values that another
 * tool may have stored badly. For units, chronicle entries, channels, loops and settings, each row
 * is wrapped in a fresh Row, which checks storage types, mends text and collects what it repaired;
 * a value the record cannot do without throws, and the loop's catch logs the row and goes on.
 * Incidents take another path: their rows stay maps, reshaped by incidentRowMap, and no record is
 * built here. Readers given a `previous` list compare by position and reuse what is unchanged.
 */
#include "core/database/table_readers.h"

#include "core/database/sqlite.h"
#include "platform/util/log.h"
#include "platform/util/text.h"

#include <glib.h>

namespace feldora {

namespace {

// A stored status is matched without regard to case and surrounding blanks; an unknown one reads
// as "free at the station".
FmsStatus lenientStatus(const std::string& stored) {
    // Both sides are lowered, but only the stored text is trimmed, so " NAME " still finds the
    // status that fmsName spells "name".
    const std::string wanted = lowerCase(trimmed(stored));
    for (FmsStatus s : kAllFmsStatuses) {
        if (lowerCase(std::string(fmsName(s))) == wanted) {
            return s;
        }
    }
    return FmsStatus::status2ReadyStation;
}

// Text as stored, made valid UTF-8: another tool may have written bytes that are not, and one
// such byte must not stop every snapshot of the state. `mended` tells that something was replaced.
std::string validText(std::string_view raw, bool& mended) {
    const char* end = nullptr;
    if (g_utf8_validate(raw.data(), gssize(raw.size()), &end)) {
        return std::string(raw);
    }
    // The flag is only ever raised, so one flag can be passed for several columns and tells at the
    // end whether any of them was mended.
    mended = true;
    char* valid = g_utf8_make_valid(raw.data(), gssize(raw.size()));
    std::string text(valid);
    // GLib allocated this buffer, so it must go back through g_free once the text is copied.
    g_free(valid);
    return text;
}

// What a row needed before it could be read; logged once per row when it is done.
struct RowRepairs {
    bool mended = false;
    std::vector<std::string> blanked;

    // The record readers call this after the record is built, so a row that is skipped gets its
    // skip message and no repair lines.
    void log(const std::string& table, size_t rowNumber) const {
        if (mended) {
            logLine("[Database] Ungültige Zeichen in Tabelle " + table + ", Zeile " +
                    std::to_string(rowNumber) + " durch Ersatzzeichen ersetzt.");
        }
        for (const std::string& column : blanked) {
            logLine("[Database] Unlesbarer Wert in Spalte \"" + column + "\" (Tabelle " + table + ", Zeile " +
                    std::to_string(rowNumber) + ") wird als leer gelesen.");
        }
    }
};

// Column access with the record rules: required texts, optional texts and reals. An optional value
// of the wrong kind reads as absent (and is reported), so that the rest of the row stays visible.
struct Row {
    // A reference to the live statement: a Row describes whatever row the statement stands on now,
    // so it is made anew after each step, which also starts the repairs empty.
    const sql::Statement& s;
    RowRepairs repairs;

    // The type is checked before the text is fetched, because SQLite would otherwise convert a
    // number to text silently. The exception costs the whole row, so use this only for columns a
    // record cannot lack.
    std::string requireText(int col, const char* name) {
        if (s.columnType(col) != SQLITE_TEXT) {
            throw RecordError(std::string("Spalte \"") + name + "\" ist kein Text");
        }
        return validText(s.textView(col), repairs.mended);
    }
    std::optional<std::string> optionalText(int col, const char* name) {
        const int t = s.columnType(col);
        if (t == SQLITE_NULL) {
            return std::nullopt;
        }
        if (t != SQLITE_TEXT) {
            repairs.blanked.push_back(name);
            return std::nullopt;
        }
        return validText(s.textView(col), repairs.mended);
    }
    std::optional<double> optionalReal(int col, const char* name) {
        const int t = s.columnType(col);
        if (t == SQLITE_NULL) {
            return std::nullopt;
        }
        // Whole numbers count as reals too: a stored 12 reads as 12.0. Text is refused even if it
        // looks like a number.
        if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) {
            repairs.blanked.push_back(name);
            return std::nullopt;
        }
        return s.real(col);
    }
    // Null counts as 0 and is not reported as a repair; other kinds go through SQLite's own
    // integer conversion.
    int countOrZero(int col) const { return s.isNull(col) ? 0 : int(s.integer(col)); }
    // Compares the raw stored bytes without copying them. Text that had to be mended differs from
    // its raw form, so such a row does not match its earlier record and is read, mended and logged
    // again.
    bool textEquals(int col, const std::string& expected) const {
        return s.columnType(col) == SQLITE_TEXT && s.textView(col) == expected;
    }
    // The row (id, incidentId, timestamp, message) holds exactly this entry.
    bool sameTimelineEntry(const TimelineEntry& e) const {
        if (!textEquals(0, e.id()) || !textEquals(1, e.incidentId()) || !textEquals(3, e.message()) ||
            s.columnType(2) != SQLITE_TEXT) {
            return false;
        }
        // The time is parsed only after the three texts match, and is compared as a time, not as
        // text. An unreadable one gives false, which sends the row to the normal path where the
        // failure is logged.
        auto stamp = DateTime::tryParse(s.textView(2));
        return stamp && *stamp == e.timestamp();
    }
};

// Columns of an incident that the record may lack, with the kind of value each holds.
struct OptionalColumn {
    const char* name;
    // True when the column must hold a number, false when it must hold text.
    bool number;
};
constexpr OptionalColumn kOptionalIncidentColumns[] = {
    {"radioChannelId", false}, {"weatherTemp", true},       {"weatherWindSpeed", true},
    {"weatherWindDir", false}, {"weatherCondition", false},
};

// An incident row as a map of its columns: texts made valid, optional values of the wrong kind
// made absent.
Value incidentRowMap(const sql::Statement& s, size_t rowNumber) {
    Value row = s.rowAsMap();
    RowRepairs repairs;
    // This also covers the joined columns, so the position's address and the planned unit ids are
    // valid UTF-8 before they are used below.
    for (auto& [column, value] : row.items()) {
        if (value.is_string()) {
            const std::string& raw = value.get_ref<const std::string&>();
            bool mended = false;
            std::string text = validText(raw, mended);
            if (mended) {
                repairs.mended = true;
                value = std::move(text);
            }
        }
    }
    for (const OptionalColumn& column : kOptionalIncidentColumns) {
        auto it = row.find(column.name);
        if (it == row.end() || it->is_null()) {
            continue;
        }
        // A weatherTemp stored as the text "mild" becomes null and is reported; the key itself
        // stays in the map.
        if (column.number ? !it->is_number() : !it->is_string()) {
            *it = nullptr;
            repairs.blanked.push_back(column.name);
        }
    }
    // The found position, joined from incident_positions, as the record's one "position".
    Value position = Value::object();
    // The joined columns are erased whether or not they hold a value, so the finished map never
    // shows them beside "position".
    for (const char* column : {"positionLatitude", "positionLongitude", "positionAddress"}) {
        if (auto it = row.find(column); it != row.end()) {
            if (!it->is_null()) {
                position[std::string(column) == "positionAddress"    ? "address"
                         : std::string(column) == "positionLatitude" ? "latitude"
                                                                     : "longitude"] = *it;
            }
            row.erase(it);
        }
    }
    // A position counts only when complete: latitude and longitude without an address make two
    // members, and the incident then has no "position".
    if (position.size() == 3) {
        row["position"] = std::move(position);
    }
    // The timed alarm, joined from planned_alarms, as the record's one "plannedAlarm". A row that
    // cannot be read (a time or a list of ids that is none) is left out with a line in the log.
    Value at;
    Value units;
    if (auto it = row.find("plannedAlarmAt"); it != row.end()) {
        at = std::move(*it);
        row.erase(it);
    }
    if (auto it = row.find("plannedUnitIds"); it != row.end()) {
        units = std::move(*it);
        row.erase(it);
    }
    // The outer join gives null here when no alarm is planned. A time without unit ids does enter
    // the block, fails on reading the text and is logged.
    if (!at.is_null()) {
        try {
            Value plan = Value{{"alarmAt", at}, {"unitIds", Value::parse(units.get<std::string>())}};
            // Called only for the exception it throws on an unreadable plan; the result is
            // dropped, and the map is stored once it has passed.
            plannedAlarmFromMap(plan);
            row["plannedAlarm"] = std::move(plan);
        } catch (const std::exception& e) {
            logLine("[Database] Zeitalarm des Einsatzes in Zeile " + std::to_string(rowNumber) +
                    " ist nicht lesbar und wird übergangen: " + e.what());
        }
    }
    repairs.log("incidents", rowNumber);
    return row;
}

// Outer joins keep incidents that have no position or alarm. Both joined tables have incidentId as
// primary key, so an incident never yields two rows. The aliases matter because the map is keyed
// by column name and incidents has an "address" of its own.
constexpr const char* kSelectIncidents =
    "SELECT incidents.*, p.latitude AS positionLatitude, p.longitude AS positionLongitude, p.address AS "
    "positionAddress, pa.alarmAt AS plannedAlarmAt, pa.unitIds AS plannedUnitIds FROM incidents LEFT JOIN "
    "incident_positions p ON p.incidentId = incidents.id LEFT JOIN planned_alarms pa ON pa.incidentId = "
    "incidents.id";

std::vector<std::string> loopTargets(const std::string& text) {
    std::vector<std::string> targets;
    if (text.empty()) {
        return targets;
    }
    try {
        // JSON of another shape also ends in the comma reading: the text 12 parses as a number,
        // fails to convert to a list and becomes the single id "12".
        return Value::parse(text).get<std::vector<std::string>>();
    } catch (const std::exception&) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) {
                comma = text.size();
            }
            // Empty pieces are dropped: "a,,b" gives "a" from 0 to 1, nothing at 2, then "b" from
            // 3 to the end at 4. Blanks around an id are kept.
            if (comma > start) {
                targets.push_back(text.substr(start, comma - start));
            }
            start = comma + 1;
        }
    }
    return targets;
}

} // namespace

// The row number counts the rows as they were stepped through, from 1; it is not the rowid.
void logSkippedRow(const std::string& line, const std::string& table, size_t rowNumber) {
    logLine(line);
    logLine("    bei DatabaseHelper::_updateAllCaches, Tabelle " + table + ", Zeile " +
            std::to_string(rowNumber));
}

std::vector<Unit> readUnits(sql::Connection& db, const std::vector<Unit>& previous) {
    auto s =
        db.prepare("SELECT id, callsign, vehicleType, currentStatus, statusTimestamp, assignedIncidentId, "
                   "latitude, longitude, pagerLoop, strength_total, strength_agt, strength_youth FROM units");
    std::vector<Unit> units;
    for (size_t rowNo = 1; s.step(); ++rowNo) {
        Row r{s, {}};
        try {
            Unit::Fields f;
            f.id = r.requireText(0, "id");
            f.callsign = r.requireText(1, "callsign");
            f.vehicleType = r.requireText(2, "vehicleType");
            // Read without requireText, so an unknown status does not cost the row; it falls back
            // to status2ReadyStation.
            f.currentStatus = lenientStatus(s.text(3));
            f.statusTimestamp = DateTime::parse(r.requireText(4, "statusTimestamp"));
            f.assignedIncidentId = r.optionalText(5, "assignedIncidentId");
            f.latitude = r.optionalReal(6, "latitude");
            f.longitude = r.optionalReal(7, "longitude");
            f.pagerLoop = r.optionalText(8, "pagerLoop");
            // The arguments are total, youth, agt, while the SELECT lists agt (10) before youth
            // (11); the crossed indexes are needed.
            f.strength = UnitStrength(r.countOrZero(9), r.countOrZero(11), r.countOrZero(10));
            Unit unit(std::move(f));
            r.repairs.log("units", rowNo);
            // The place among the units kept, not the row number: if row 2 is skipped each time,
            // row 3 is still compared with previous[1].
            const size_t at = units.size();
            units.push_back(at < previous.size() && previous[at] == unit ? previous[at] : std::move(unit));
        } catch (const std::exception& e) {
            // The statement still stands on the failed row, so its callsign can be fetched for the
            // message.
            std::string callsign = s.isNull(1) ? "null" : s.text(1);
            logSkippedRow("[Database-Fehler] Fehler beim Parsen von Fahrzeug " + callsign + ": " + e.what(),
                          "units", rowNo);
        }
    }
    return units;
}

std::vector<TimelineEntry> readTimelineEntries(sql::Connection& db,
                                               const std::vector<TimelineEntry>& previous) {
    auto s = db.prepare("SELECT id, incidentId, timestamp, message FROM timeline_entries");
    std::vector<TimelineEntry> entries;
    entries.reserve(previous.size() + 8);
    for (size_t rowNo = 1; s.step(); ++rowNo) {
        Row r{s, {}};
        const size_t at = rowNo - 1;
        // Compared before anything is built, unlike the units, so an unchanged entry needs no new
        // record. A miss only means that the entry is read afresh.
        if (at < previous.size() && r.sameTimelineEntry(previous[at])) {
            entries.push_back(previous[at]);
            continue;
        }
        try {
            entries.emplace_back(r.requireText(0, "id"), r.requireText(1, "incidentId"),
                                 DateTime::parse(r.requireText(2, "timestamp")), r.requireText(3, "message"));
            r.repairs.log("timeline_entries", rowNo);
        } catch (const std::exception& e) {
            logSkippedRow(std::string("[Database-Fehler] Fehler beim Parsen eines Timeline-Eintrags: ") +
                              e.what(),
                          "timeline_entries", rowNo);
        }
    }
    return entries;
}

std::vector<IncidentRow> readIncidentRows(sql::Connection& db, const std::vector<IncidentRow>& previous) {
    // The fixed order keeps an incident at the same place between reads despite the joins, which
    // the comparison by position relies on.
    auto s = db.prepare((std::string(kSelectIncidents) + " ORDER BY incidents.rowid").c_str());
    std::vector<IncidentRow> rows;
    rows.reserve(previous.size() + 1);
    for (size_t rowNo = 1; s.step(); ++rowNo) {
        auto row = std::make_shared<const Value>(incidentRowMap(s, rowNo));
        const size_t at = rows.size();
        // Compares contents but keeps the old pointer, so an unchanged row remains the same
        // object. The pointers in `previous` must not be null.
        rows.push_back(at < previous.size() && *previous[at] == *row ? previous[at] : std::move(row));
    }
    return rows;
}

IncidentRow readIncidentRow(sql::Connection& db, const std::string& incidentId) {
    auto s = db.prepare((std::string(kSelectIncidents) + " WHERE incidents.id = ?").c_str());
    s.bind(1, incidentId);
    if (!s.step()) {
        return nullptr;
    }
    // The row number is always 1 here, so log lines from this path do not tell the incident's
    // place in the table.
    return std::make_shared<const Value>(incidentRowMap(s, 1));
}

std::vector<RadioChannel> readRadioChannels(sql::Connection& db) {
    auto s = db.prepare("SELECT id, name, assignedIncidentId FROM radio_channels");
    std::vector<RadioChannel> channels;
    for (size_t rowNo = 1; s.step(); ++rowNo) {
        Row r{s, {}};
        try {
            channels.emplace_back(r.requireText(0, "id"), r.requireText(1, "name"),
                                  r.optionalText(2, "assignedIncidentId"));
            r.repairs.log("radio_channels", rowNo);
        } catch (const std::exception& e) {
            logSkippedRow(std::string("[Database-Fehler] Fehler beim Parsen von Funkkanal: ") + e.what(),
                          "radio_channels", rowNo);
        }
    }
    return channels;
}

std::vector<AlarmLoop> readAlarmLoops(sql::Connection& db) {
    auto s = db.prepare("SELECT id, name, remarks, targetUnitIds FROM alarm_loops");
    std::vector<AlarmLoop> loops;
    for (size_t rowNo = 1; s.step(); ++rowNo) {
        Row r{s, {}};
        try {
            // Targets that cannot be read leave the loop without targets rather than hide it.
            std::vector<std::string> targets = loopTargets(r.optionalText(3, "targetUnitIds").value_or(""));
            // Only the targets are lenient: a name or remarks that is not text still drops the
            // whole loop.
            loops.emplace_back(r.requireText(0, "id"), r.requireText(1, "name"), r.requireText(2, "remarks"),
                               std::move(targets));
            r.repairs.log("alarm_loops", rowNo);
        } catch (const std::exception& e) {
            logSkippedRow(std::string("[Database-Fehler] Fehler beim Parsen von Alarmschleife: ") + e.what(),
                          "alarm_loops", rowNo);
        }
    }
    return loops;
}

std::map<std::string, std::string> readSettings(sql::Connection& db) {
    auto s = db.prepare("SELECT key, value FROM settings");
    std::map<std::string, std::string> settings;
    for (size_t rowNo = 1; s.step(); ++rowNo) {
        Row r{s, {}};
        try {
            std::string key = r.requireText(0, "key");
            // A null or non-text value keeps its key with an empty string; only the non-text one
            // is reported. If mending makes two keys equal, the later row wins.
            settings[key] = r.optionalText(1, "value").value_or("");
            r.repairs.log("settings", rowNo);
        } catch (const std::exception& e) {
            logSkippedRow(std::string("[Database-Fehler] Fehler beim Parsen einer Einstellung: ") + e.what(),
                          "settings", rowNo);
        }
    }
    return settings;
}

} // namespace feldora
