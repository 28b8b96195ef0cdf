#include "core/database/database_helper.h"

#include "core/database/sqlite.h"
#include "platform/util/log.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace feldora {

namespace {

constexpr const char* kNotInitialised =
    "Datenbank wurde nicht initialisiert. Zuerst initializeDatabase() aufrufen.";

constexpr const char* kCreateTables[] = {
    "CREATE TABLE units (id TEXT PRIMARY KEY, callsign TEXT NOT NULL, vehicleType TEXT NOT NULL, "
    "currentStatus TEXT NOT NULL, statusTimestamp TEXT NOT NULL, assignedIncidentId TEXT, latitude REAL, "
    "longitude REAL, pagerLoop TEXT, strength_total INTEGER NOT NULL, strength_agt INTEGER NOT NULL, "
    "strength_youth INTEGER NOT NULL)",
    "CREATE TABLE incidents (id TEXT PRIMARY KEY, incidentNumber TEXT NOT NULL, keyword TEXT NOT NULL, "
    "address TEXT NOT NULL, priority TEXT NOT NULL, reporter TEXT NOT NULL, remarks TEXT NOT NULL, "
    "status TEXT NOT NULL, radioChannelId TEXT, weatherTemp REAL, weatherWindSpeed REAL, weatherWindDir "
    "TEXT, "
    "weatherCondition TEXT)",
    "CREATE TABLE timeline_entries (id TEXT PRIMARY KEY, incidentId TEXT NOT NULL, timestamp TEXT NOT NULL, "
    "message TEXT NOT NULL, FOREIGN KEY (incidentId) REFERENCES incidents (id) ON DELETE CASCADE)",
    "CREATE TABLE radio_channels (id TEXT PRIMARY KEY, name TEXT NOT NULL, assignedIncidentId TEXT)",
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE alarm_loops (id TEXT PRIMARY KEY, name TEXT NOT NULL, remarks TEXT NOT NULL, "
    "targetUnitIds TEXT NOT NULL)",
};

constexpr const char* kWeatherColumns[] = {
    "ALTER TABLE incidents ADD COLUMN weatherTemp REAL",
    "ALTER TABLE incidents ADD COLUMN weatherWindSpeed REAL",
    "ALTER TABLE incidents ADD COLUMN weatherWindDir TEXT",
    "ALTER TABLE incidents ADD COLUMN weatherCondition TEXT",
};

std::string lowerTrimmed(std::string s) {
    auto notSpace = [](unsigned char c) {
        return !std::isspace(c);
    };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

FmsStatus lenientStatus(const std::string& stored) {
    std::string wanted = lowerTrimmed(stored);
    for (FmsStatus s : kAllFmsStatuses) {
        if (lowerTrimmed(std::string(fmsName(s))) == wanted) {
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

void logSkipped(const std::string& line, const std::string& context) {
    logLine(line);
    logLine("    bei " + context);
}

} // namespace

DatabaseStateError::DatabaseStateError() : std::logic_error(kNotInitialised) {}

DatabaseHelper::DatabaseHelper(std::optional<std::string> documentsDir)
    : documentsDir_(std::move(documentsDir)) {}

DatabaseHelper::~DatabaseHelper() = default;

std::string DatabaseHelper::defaultDocumentsDir() {
    // GLib names no documents folder when the desktop has none configured; the home folder stands
    // in for it then, as xdg-user-dir does.
    const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    return docs ? docs : g_get_home_dir();
}

sql::Connection& DatabaseHelper::database() {
    if (!db_) {
        throw DatabaseStateError();
    }
    return *db_;
}

std::optional<std::string> DatabaseHelper::getSetting(const std::string& key) const {
    auto it = settings_.find(key);
    if (it == settings_.end()) {
        return std::nullopt;
    }
    return it->second;
}

Task<void> DatabaseHelper::initializeDatabase() {
    if (db_) {
        co_return;
    }
    try {
        std::string folder = documentsDir_.value_or(defaultDocumentsDir()) + "/Feldora";
        if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR) &&
            g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
            throw sql::Error("Ordner konnte nicht angelegt werden: " + folder);
        }
        filePath_ = folder + "/feldora.db";
        logLine("[Database] Speicherort der echten DB: " + filePath_);
        openAndMigrate(filePath_);
        logLine("[Database] SQLite-Verbindung steht. Befülle Caches...");
        _updateAllCaches();
        logLine("[Database] Caches erfolgreich initialisiert!");
    } catch (...) {
        logLine("KRITISCHER FEHLER bei SQLite-Initialisierung: " + currentErrorText());
        logLine("    bei DatabaseHelper::initializeDatabase (" + filePath_ + ")");
    }
}

void DatabaseHelper::openAndMigrate(const std::string& path) {
    auto conn = std::make_unique<sql::Connection>(path);
    // Write-ahead log: one sync per write instead of several, and windows that read never wait for
    // a window that writes. Every commit is still synced to disk.
    conn->exec("PRAGMA journal_mode = WAL");
    conn->exec("PRAGMA synchronous = FULL");
    // Every write re-reads every table: keep the pages in memory rather than reading them again.
    conn->exec("PRAGMA cache_size = -65536");
    conn->exec("PRAGMA mmap_size = 268435456");
    {
        sql::Transaction tx(*conn, sql::Transaction::Kind::Exclusive);
        int version = conn->userVersion();
        if (version == 0) {
            for (const char* create : kCreateTables) {
                conn->exec(create);
            }
            logLine("[Database] Relationales Datenbankschema erfolgreich generiert.");
        } else if (version < kSchemaVersion) {
            logLine("[Database] Upgrade-Handler ausgelöst. Altwersion: " + std::to_string(version) +
                    ", Neuversion: " + std::to_string(kSchemaVersion));
            try {
                for (const char* alter : kWeatherColumns) {
                    conn->exec(alter);
                }
                logLine("[Database] Schema-Upgrade auf Version 2 erfolgreich abgeschlossen: Wetterspalten "
                        "nachgerüstet.");
            } catch (const std::exception& e) {
                logLine(std::string("[Database] Fehler oder Wetterspalten existierten bereits: ") + e.what());
            }
        }
        if (version != kSchemaVersion) {
            conn->setUserVersion(kSchemaVersion);
        }
        tx.commit();
    }
    db_ = std::move(conn);
}

void DatabaseHelper::_updateAllCaches() {
    refresh(kAllTables);
}

void DatabaseHelper::refresh(unsigned changed, const WriteHint& hint) {
    sql::Connection& db = database();
    // A commit of another connection (another window) may have changed any table.
    long long dataVersion = 0;
    {
        auto v = db.prepare("PRAGMA data_version");
        v.step();
        dataVersion = v.integer(0);
    }
    // What this connection wrote is known exactly only while no other connection has committed.
    bool ownWriteOnly = refreshCount_ > 0 && dataVersion == lastDataVersion_;
    if (!ownWriteOnly) {
        changed = kAllTables;
    }
    lastDataVersion_ = dataVersion;

    // 1. units
    if (changed & kUnits) {
        auto s = db.prepare(
            "SELECT id, callsign, vehicleType, currentStatus, statusTimestamp, assignedIncidentId, "
            "latitude, longitude, pagerLoop, strength_total, strength_agt, strength_youth FROM units");
        std::vector<Unit> units;
        for (int rowNo = 0; s.step(); ++rowNo) {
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
                // An unchanged row keeps its record, so that everything built from it stays too.
                size_t at = units.size();
                units.push_back(at < units_.size() && units_[at] == unit ? units_[at] : std::move(unit));
            } catch (const std::exception& e) {
                std::string callsign = s.isNull(1) ? "null" : s.text(1);
                logSkipped("[Database-Fehler] Fehler beim Parsen von Fahrzeug " + callsign + ": " + e.what(),
                           "DatabaseHelper::_updateAllCaches, Tabelle units, Zeile " +
                               std::to_string(rowNo + 1));
            }
        }
        units_ = std::move(units);
    }

    // 2. timeline_entries, then grouped by incident and sorted by time
    if ((changed & kTimeline) && ownWriteOnly && hint.appendedEntry) {
        // A row this connection has just inserted: it is read back last (rows come in stored
        // order and a new row is stored after all others), so the cache takes it at the end and
        // only its incident's chronicle changes.
        const TimelineEntry& e = *hint.appendedEntry;
        timelineEntries_.push_back(e);
        auto& list = timelineByIncident_[e.incidentId()];
        auto grown =
            std::make_shared<std::vector<TimelineEntry>>(list ? *list : std::vector<TimelineEntry>());
        auto place =
            std::upper_bound(grown->begin(), grown->end(), e.timestamp(),
                             [](const DateTime& t, const TimelineEntry& x) { return t < x.timestamp(); });
        grown->insert(place, e);
        list = std::move(grown);
    } else if (changed & kTimeline) {
        auto s = db.prepare("SELECT id, incidentId, timestamp, message FROM timeline_entries");
        // Rows come in stored order, which refreshes keep: a row equal to the cached entry at its
        // place reuses that entry instead of building it anew (the chronicle is the largest table).
        const std::vector<TimelineEntry>& previous = timelineEntries_;
        std::vector<TimelineEntry> entries;
        entries.reserve(previous.size() + 8);
        for (int rowNo = 0; s.step(); ++rowNo) {
            Row r{s};
            if (size_t(rowNo) < previous.size() && r.sameTimelineEntry(previous[size_t(rowNo)])) {
                entries.push_back(previous[size_t(rowNo)]);
                continue;
            }
            try {
                entries.emplace_back(r.requireText(0, "id"), r.requireText(1, "incidentId"),
                                     DateTime::parse(r.requireText(2, "timestamp")),
                                     r.requireText(3, "message"));
            } catch (const std::exception& e) {
                logSkipped(std::string("[Database-Fehler] Fehler beim Parsen eines Timeline-Eintrags: ") +
                               e.what(),
                           "DatabaseHelper::_updateAllCaches, Tabelle timeline_entries, Zeile " +
                               std::to_string(rowNo + 1));
            }
        }
        timelineEntries_ = std::move(entries);
        std::unordered_map<std::string, std::vector<TimelineEntry>> byIncident;
        for (const TimelineEntry& e : timelineEntries_) {
            byIncident[e.incidentId()].push_back(e);
        }
        std::unordered_map<std::string, TimelineList> grouped;
        for (auto& [id, list] : byIncident) {
            std::stable_sort(list.begin(), list.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
                return a.timestamp() < b.timestamp();
            });
            // An incident whose chronicle is unchanged keeps its list.
            auto old = timelineByIncident_.find(id);
            if (old != timelineByIncident_.end() && *old->second == list) {
                grouped.emplace(id, old->second);
            } else {
                grouped.emplace(id, std::make_shared<const std::vector<TimelineEntry>>(std::move(list)));
            }
        }
        timelineByIncident_ = std::move(grouped);
    }

    // 3. incidents, built from their rows with their chronicle and units
    if ((changed & kIncidents) && ownWriteOnly && hint.savedIncidentId) {
        // One row this connection has just stored again: "INSERT OR REPLACE" gives it a new place
        // after all others, where a full read would find it.
        std::erase_if(incidentRows_, [&](const IncidentRow& row) {
            auto id = row->find("id");
            return id != row->end() && id->is_string() &&
                   id->get_ref<const std::string&>() == *hint.savedIncidentId;
        });
        auto s = db.prepare("SELECT * FROM incidents WHERE id = ?");
        s.bind(1, *hint.savedIncidentId);
        if (s.step()) {
            incidentRows_.push_back(std::make_shared<const Value>(s.rowAsMap()));
        }
    } else if (changed & kIncidents) {
        auto s = db.prepare("SELECT * FROM incidents");
        std::vector<IncidentRow> rows;
        rows.reserve(incidentRows_.size() + 1);
        while (s.step()) {
            auto row = std::make_shared<const Value>(s.rowAsMap());
            size_t at = rows.size();
            rows.push_back(at < incidentRows_.size() && *incidentRows_[at] == *row ? incidentRows_[at]
                                                                                   : std::move(row));
        }
        incidentRows_ = std::move(rows);
    }
    if (changed & (kIncidents | kUnits | kTimeline)) {
        // An incident whose row, chronicle list and bound units are all unchanged keeps its record.
        std::unordered_map<const Value*, const Incident*> previousByRow;
        previousByRow.reserve(incidents_.size());
        for (size_t i = 0; i < incidents_.size() && i < incidentRowOf_.size(); ++i) {
            previousByRow.emplace(incidentRowOf_[i], &incidents_[i]);
        }
        std::vector<const Value*> rowOf;
        rowOf.reserve(incidentRows_.size());
        auto boundUnits = unitsByIncident(units_);
        static const TimelineList kNoEntries = std::make_shared<const std::vector<TimelineEntry>>();
        std::vector<Incident> incidents;
        incidents.reserve(incidentRows_.size());
        for (size_t rowNo = 0; rowNo < incidentRows_.size(); ++rowNo) {
            const Value& row = *incidentRows_[rowNo];
            try {
                std::string id = fields::requireString(row, "id");
                auto t = timelineByIncident_.find(id);
                TimelineList timeline = t != timelineByIncident_.end() ? t->second : kNoEntries;
                auto units = std::make_shared<std::vector<Unit>>();
                if (auto it = boundUnits.find(id); it != boundUnits.end()) {
                    *units = std::move(it->second);
                }
                auto previous = previousByRow.find(&row);
                if (previous != previousByRow.end() && previous->second->timelineList() == timeline &&
                    previous->second->assignedUnits() == *units) {
                    incidents.push_back(*previous->second);
                } else {
                    incidents.push_back(Incident::fromMap(row, std::move(timeline), std::move(units)));
                }
                rowOf.push_back(&row);
            } catch (const std::exception& e) {
                auto idIt = row.find("id");
                std::string id = idIt != row.end() && idIt->is_string() ? idIt->get<std::string>() : "null";
                logSkipped("[Database-Fehler] Fehler beim Parsen von Einsatz-ID " + id + ": " + e.what(),
                           "DatabaseHelper::_updateAllCaches, Tabelle incidents, Zeile " +
                               std::to_string(rowNo + 1));
            }
        }
        incidents_ = std::move(incidents);
        incidentRowOf_ = std::move(rowOf);
    }

    // 4. radio_channels
    if (changed & kChannels) {
        auto s = db.prepare("SELECT id, name, assignedIncidentId FROM radio_channels");
        std::vector<RadioChannel> channels;
        for (int rowNo = 0; s.step(); ++rowNo) {
            Row r{s};
            try {
                channels.emplace_back(r.requireText(0, "id"), r.requireText(1, "name"),
                                      r.optionalText(2, "assignedIncidentId"));
            } catch (const std::exception& e) {
                logSkipped(std::string("[Database-Fehler] Fehler beim Parsen von Funkkanal: ") + e.what(),
                           "DatabaseHelper::_updateAllCaches, Tabelle radio_channels, Zeile " +
                               std::to_string(rowNo + 1));
            }
        }
        radioChannels_ = std::move(channels);
    }

    // 5. alarm_loops: targets as a JSON list, or leniently as ids joined by commas
    if (changed & kLoops) {
        auto s = db.prepare("SELECT id, name, remarks, targetUnitIds FROM alarm_loops");
        std::vector<AlarmLoop> loops;
        for (int rowNo = 0; s.step(); ++rowNo) {
            Row r{s};
            try {
                std::string text = r.requireText(3, "targetUnitIds");
                std::vector<std::string> targets;
                if (!text.empty()) {
                    try {
                        targets = Value::parse(text).get<std::vector<std::string>>();
                    } catch (const std::exception&) {
                        targets.clear();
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
                }
                loops.emplace_back(r.requireText(0, "id"), r.requireText(1, "name"),
                                   r.requireText(2, "remarks"), std::move(targets));
            } catch (const std::exception& e) {
                logSkipped(std::string("[Database-Fehler] Fehler beim Parsen von Alarmschleife: ") + e.what(),
                           "DatabaseHelper::_updateAllCaches, Tabelle alarm_loops, Zeile " +
                               std::to_string(rowNo + 1));
            }
        }
        alarmLoops_ = std::move(loops);
    }

    // 6. settings
    if (changed & kSettings) {
        auto s = db.prepare("SELECT key, value FROM settings");
        std::map<std::string, std::string> settings;
        while (s.step()) {
            if (s.columnType(0) != SQLITE_TEXT) {
                throw sql::Error("Einstellungsschlüssel ist kein Text");
            }
            settings[s.text(0)] = s.text(1);
        }
        settings_ = std::move(settings);
    }

    ++refreshCount_;

    // 7. tell the listeners, after the current task
    postToLoop([this, watch = alive_.watch()] {
        if (watch) {
            onDataChanged_.emit();
        }
    });
}

// Runs the SQL steps in one transaction, then the refresh. A failure (no connection, SQL error)
// fails the returned task; then neither refresh nor notification happens.
template <typename Fn>
Task<void> DatabaseHelper::write(unsigned tables, Fn&& sqlSteps, const WriteHint& hint) {
    try {
        sql::Connection& db = database();
        {
            sql::Transaction tx(db);
            sqlSteps(db);
            tx.commit();
        }
        refresh(tables, hint);
        return readyTask();
    } catch (...) {
        Completer<void> failed;
        failed.fail(std::current_exception());
        return failed.task();
    }
}

Task<void> DatabaseHelper::saveIncident(const Incident& incident) {
    WriteHint hint;
    hint.savedIncidentId = incident.id();
    return write(
        kIncidents | kUnits | kChannels,
        [&](sql::Connection& db) {
            db.prepare("INSERT OR REPLACE INTO incidents (id, incidentNumber, keyword, address, priority, "
                       "reporter, "
                       "remarks, status, radioChannelId, weatherTemp, weatherWindSpeed, weatherWindDir, "
                       "weatherCondition) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, incident.id())
                .bind(2, incident.incidentNumber())
                .bind(3, incident.keyword())
                .bind(4, incident.address())
                .bind(5, std::string(priorityName(incident.priority())))
                .bind(6, incident.reporter())
                .bind(7, incident.remarks())
                .bind(8, std::string(statusName(incident.status())))
                .bind(9, incident.radioChannelId())
                .bind(10, incident.weatherTemp())
                .bind(11, incident.weatherWindSpeed())
                .bind(12, incident.weatherWindDir())
                .bind(13, incident.weatherCondition())
                .run();
            db.prepare("UPDATE units SET assignedIncidentId = NULL WHERE assignedIncidentId = ?")
                .bind(1, incident.id())
                .run();
            auto bindUnit = db.prepare("UPDATE units SET assignedIncidentId = ? WHERE id = ?");
            for (const Unit& u : incident.assignedUnits()) {
                bindUnit.bind(1, incident.id()).bind(2, u.id()).run();
            }
            db.prepare("UPDATE radio_channels SET assignedIncidentId = NULL WHERE assignedIncidentId = ?")
                .bind(1, incident.id())
                .run();
            if (incident.radioChannelId()) {
                db.prepare("UPDATE radio_channels SET assignedIncidentId = ? WHERE id = ?")
                    .bind(1, incident.id())
                    .bind(2, *incident.radioChannelId())
                    .run();
            }
        },
        hint);
}

Task<void> DatabaseHelper::deleteIncident(const std::string& incidentId) {
    return write(kIncidents | kUnits | kChannels | kTimeline, [&](sql::Connection& db) {
        db.prepare("UPDATE units SET assignedIncidentId = NULL, currentStatus = 'status2ReadyStation' "
                   "WHERE assignedIncidentId = ?")
            .bind(1, incidentId)
            .run();
        db.prepare("UPDATE radio_channels SET assignedIncidentId = NULL WHERE assignedIncidentId = ?")
            .bind(1, incidentId)
            .run();
        db.prepare("DELETE FROM timeline_entries WHERE incidentId = ?").bind(1, incidentId).run();
        db.prepare("DELETE FROM incidents WHERE id = ?").bind(1, incidentId).run();
    });
}

namespace {
constexpr const char* kInsertUnit = "INSERT INTO units (id, callsign, vehicleType, currentStatus, "
                                    "statusTimestamp, assignedIncidentId, latitude, "
                                    "longitude, pagerLoop, strength_total, strength_agt, strength_youth) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Runs an insert of all twelve unit columns, followed by `conflictClause`.
void insertUnit(sql::Connection& db, const Unit& unit, const std::string& conflictClause) {
    const std::string sqlText = std::string(kInsertUnit) + conflictClause;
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
        insertUnit(db, unit,
                   " ON CONFLICT(id) DO UPDATE SET callsign = excluded.callsign, vehicleType = "
                   "excluded.vehicleType, currentStatus = excluded.currentStatus, statusTimestamp = "
                   "excluded.statusTimestamp, assignedIncidentId = excluded.assignedIncidentId, latitude = "
                   "excluded.latitude, longitude = excluded.longitude, pagerLoop = excluded.pagerLoop, "
                   "strength_total = excluded.strength_total, strength_agt = excluded.strength_agt, "
                   "strength_youth = excluded.strength_youth");
    });
}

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
        db.prepare(
              "UPDATE units SET currentStatus = ?, statusTimestamp = ?, assignedIncidentId = ? WHERE id = ?")
            .bind(1, std::string(fmsName(unit.currentStatus())))
            .bind(2, unit.statusTimestamp().toIsoString())
            .bind(3, unit.assignedIncidentId())
            .bind(4, unit.id())
            .run();
    });
}

Task<void> DatabaseHelper::deleteUnit(const std::string& unitId) {
    return write(kUnits, [&](sql::Connection& db) {
        db.prepare("DELETE FROM units WHERE id = ?").bind(1, unitId).run();
    });
}

Task<void> DatabaseHelper::saveTimelineEntry(const TimelineEntry& entry) {
    return write(kTimeline, [&](sql::Connection& db) {
        db.prepare("INSERT OR REPLACE INTO timeline_entries (id, incidentId, timestamp, message) VALUES (?, "
                   "?, ?, ?)")
            .bind(1, entry.id())
            .bind(2, entry.incidentId())
            .bind(3, entry.timestamp().toIsoString())
            .bind(4, entry.message())
            .run();
    });
}

Task<TimelineEntry> DatabaseHelper::addTimelineEntry(const std::string& incidentId,
                                                     const std::string& message) {
    WriteHint hint;
    co_await write(
        kTimeline,
        [&](sql::Connection& db) {
            // Inside the write transaction no other connection can take the same id.
            long long millis = std::max<long long>(currentEpochMillis(), lastTimelineMillis_ + 1);
            auto taken = db.prepare("SELECT 1 FROM timeline_entries WHERE id = ?");
            while (true) {
                taken.bind(1, std::to_string(millis));
                bool exists = taken.step();
                taken.reset();
                if (!exists) {
                    break;
                }
                ++millis;
            }
            lastTimelineMillis_ = millis;
            // The entry as reading its row back gives it.
            std::string stamp = DateTime::now().toIsoString();
            db.prepare(
                  "INSERT INTO timeline_entries (id, incidentId, timestamp, message) VALUES (?, ?, ?, ?)")
                .bind(1, std::to_string(millis))
                .bind(2, incidentId)
                .bind(3, stamp)
                .bind(4, message)
                .run();
            hint.appendedEntry.emplace(std::to_string(millis), incidentId, DateTime::parse(stamp), message);
        },
        hint);
    co_return *hint.appendedEntry;
}

Task<void> DatabaseHelper::saveRadioChannel(const RadioChannel& channel) {
    return write(kChannels, [&](sql::Connection& db) {
        db.prepare("INSERT OR REPLACE INTO radio_channels (id, name, assignedIncidentId) VALUES (?, ?, ?)")
            .bind(1, channel.id())
            .bind(2, channel.name())
            .bind(3, channel.assignedIncidentId())
            .run();
    });
}

Task<void> DatabaseHelper::deleteRadioChannel(const std::string& channelId) {
    return write(kChannels, [&](sql::Connection& db) {
        db.prepare("DELETE FROM radio_channels WHERE id = ?").bind(1, channelId).run();
    });
}

Task<void> DatabaseHelper::saveAlarmLoop(const AlarmLoop& loop) {
    return write(kLoops, [&](sql::Connection& db) {
        db.prepare(
              "INSERT OR REPLACE INTO alarm_loops (id, name, remarks, targetUnitIds) VALUES (?, ?, ?, ?)")
            .bind(1, loop.id())
            .bind(2, loop.name())
            .bind(3, loop.remarks())
            .bind(4, Value(loop.targetUnitIds()).dump())
            .run();
    });
}

Task<void> DatabaseHelper::deleteAlarmLoop(const std::string& loopId) {
    return write(kLoops, [&](sql::Connection& db) {
        db.prepare("DELETE FROM alarm_loops WHERE id = ?").bind(1, loopId).run();
    });
}

Task<void> DatabaseHelper::saveSetting(const std::string& key, const std::string& value) {
    return write(kSettings, [&](sql::Connection& db) {
        db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)")
            .bind(1, key)
            .bind(2, value)
            .run();
    });
}

Task<void> DatabaseHelper::reload() {
    return write(kAllTables, [](sql::Connection&) {});
}

} // namespace feldora
