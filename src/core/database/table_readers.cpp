#include "core/database/table_readers.h"

#include "core/database/sqlite.h"
#include "platform/util/log.h"
#include "platform/util/text.h"

namespace feldora {

namespace {

// A stored status is matched without regard to case and surrounding blanks; an unknown one reads
// as "free at the station".
FmsStatus lenientStatus(const std::string& stored) {
    const std::string wanted = lowerCase(trimmed(stored));
    for (FmsStatus s : kAllFmsStatuses) {
        if (lowerCase(std::string(fmsName(s))) == wanted) {
            return s;
        }
    }
    return FmsStatus::status2ReadyStation;
}

// Column access with the record rules: required texts, optional texts and reals.
struct Row {
    const sql::Statement& s;
    std::string requireText(int col, const char* name) const {
        if (s.columnType(col) != SQLITE_TEXT) {
            throw RecordError(std::string("Spalte \"") + name + "\" ist kein Text");
        }
        return s.text(col);
    }
    std::optional<std::string> optionalText(int col, const char* name) const {
        if (s.isNull(col)) {
            return std::nullopt;
        }
        return requireText(col, name);
    }
    std::optional<double> optionalReal(int col, const char* name) const {
        int t = s.columnType(col);
        if (t == SQLITE_NULL) {
            return std::nullopt;
        }
        if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) {
            throw RecordError(std::string("Spalte \"") + name + "\" ist keine Zahl");
        }
        return s.real(col);
    }
    int countOrZero(int col) const { return s.isNull(col) ? 0 : int(s.integer(col)); }
    bool textEquals(int col, const std::string& expected) const {
        return s.columnType(col) == SQLITE_TEXT && s.textView(col) == expected;
    }
    // The row (id, incidentId, timestamp, message) holds exactly this entry.
    bool sameTimelineEntry(const TimelineEntry& e) const {
        if (!textEquals(0, e.id()) || !textEquals(1, e.incidentId()) || !textEquals(3, e.message()) ||
            s.columnType(2) != SQLITE_TEXT) {
            return false;
        }
        auto stamp = DateTime::tryParse(s.textView(2));
        return stamp && *stamp == e.timestamp();
    }
};

std::vector<std::string> loopTargets(const std::string& text) {
    std::vector<std::string> targets;
    if (text.empty()) {
        return targets;
    }
    try {
        return Value::parse(text).get<std::vector<std::string>>();
    } catch (const std::exception&) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) {
                comma = text.size();
            }
            if (comma > start) {
                targets.push_back(text.substr(start, comma - start));
            }
            start = comma + 1;
        }
    }
    return targets;
}

} // namespace

void logSkippedRow(const std::string& line, const std::string& table, size_t rowNumber) {
    logLine(line);
    logLine("    bei DatabaseHelper::_updateAllCaches, Tabelle " + table + ", Zeile " + std::to_string(rowNumber));
}

std::vector<Unit> readUnits(sql::Connection& db, const std::vector<Unit>& previous) {
    auto s = db.prepare("SELECT id, callsign, vehicleType, currentStatus, statusTimestamp, assignedIncidentId, "
                        "latitude, longitude, pagerLoop, strength_total, strength_agt, strength_youth FROM units");
    std::vector<Unit> units;
    for (size_t rowNo = 1; s.step(); ++rowNo) {
        Row r{s};
        try {
            Unit::Fields f;
            f.id = r.requireText(0, "id");
            f.callsign = r.requireText(1, "callsign");
            f.vehicleType = r.requireText(2, "vehicleType");
            f.currentStatus = lenientStatus(s.text(3));
            f.statusTimestamp = DateTime::parse(r.requireText(4, "statusTimestamp"));
            f.assignedIncidentId = r.optionalText(5, "assignedIncidentId");
            f.latitude = r.optionalReal(6, "latitude");
            f.longitude = r.optionalReal(7, "longitude");
            f.pagerLoop = r.optionalText(8, "pagerLoop");
            f.strength = UnitStrength(r.countOrZero(9), r.countOrZero(11), r.countOrZero(10));
            Unit unit(std::move(f));
            const size_t at = units.size();
            units.push_back(at < previous.size() && previous[at] == unit ? previous[at] : std::move(unit));
        } catch (const std::exception& e) {
            std::string callsign = s.isNull(1) ? "null" : s.text(1);
            logSkippedRow("[Database-Fehler] Fehler beim Parsen von Fahrzeug " + callsign + ": " + e.what(), "units",
                          rowNo);
        }
    }
    return units;
}

std::vector<TimelineEntry> readTimelineEntries(sql::Connection& db, const std::vector<TimelineEntry>& previous) {
    auto s = db.prepare("SELECT id, incidentId, timestamp, message FROM timeline_entries");
    std::vector<TimelineEntry> entries;
    entries.reserve(previous.size() + 8);
    for (size_t rowNo = 1; s.step(); ++rowNo) {
        Row r{s};
        const size_t at = rowNo - 1;
        if (at < previous.size() && r.sameTimelineEntry(previous[at])) {
            entries.push_back(previous[at]);
            continue;
        }
        try {
            entries.emplace_back(r.requireText(0, "id"), r.requireText(1, "incidentId"),
                                 DateTime::parse(r.requireText(2, "timestamp")), r.requireText(3, "message"));
        } catch (const std::exception& e) {
            logSkippedRow(std::string("[Database-Fehler] Fehler beim Parsen eines Timeline-Eintrags: ") + e.what(),
                          "timeline_entries", rowNo);
        }
    }
    return entries;
}

std::vector<IncidentRow> readIncidentRows(sql::Connection& db, const std::vector<IncidentRow>& previous) {
    auto s = db.prepare("SELECT * FROM incidents");
    std::vector<IncidentRow> rows;
    rows.reserve(previous.size() + 1);
    while (s.step()) {
        auto row = std::make_shared<const Value>(s.rowAsMap());
        const size_t at = rows.size();
        rows.push_back(at < previous.size() && *previous[at] == *row ? previous[at] : std::move(row));
    }
    return rows;
}

IncidentRow readIncidentRow(sql::Connection& db, const std::string& incidentId) {
    auto s = db.prepare("SELECT * FROM incidents WHERE id = ?");
    s.bind(1, incidentId);
    if (!s.step()) {
        return nullptr;
    }
    return std::make_shared<const Value>(s.rowAsMap());
}

std::vector<RadioChannel> readRadioChannels(sql::Connection& db) {
    auto s = db.prepare("SELECT id, name, assignedIncidentId FROM radio_channels");
    std::vector<RadioChannel> channels;
    for (size_t rowNo = 1; s.step(); ++rowNo) {
        Row r{s};
        try {
            channels.emplace_back(r.requireText(0, "id"), r.requireText(1, "name"),
                                  r.optionalText(2, "assignedIncidentId"));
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
        Row r{s};
        try {
            std::vector<std::string> targets = loopTargets(r.requireText(3, "targetUnitIds"));
            loops.emplace_back(r.requireText(0, "id"), r.requireText(1, "name"), r.requireText(2, "remarks"),
                               std::move(targets));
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
    while (s.step()) {
        if (s.columnType(0) != SQLITE_TEXT) {
            throw sql::Error("Einstellungsschlüssel ist kein Text");
        }
        settings[s.text(0)] = s.text(1);
    }
    return settings;
}

} // namespace feldora
