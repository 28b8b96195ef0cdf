#include "core/database/schema.h"

#include "core/database/sqlite.h"
#include "platform/util/log.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace feldora {

namespace {

// Version 3: who took part in an incident, kept after closing released them.
constexpr const char* kCreateParticipation =
    "CREATE TABLE IF NOT EXISTS incident_participation (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "incidentId TEXT NOT NULL, kind TEXT NOT NULL, subjectId TEXT NOT NULL, name TEXT NOT NULL, "
    "detail TEXT NOT NULL, timestamp TEXT NOT NULL)";
constexpr const char* kIndexParticipation =
    "CREATE INDEX IF NOT EXISTS incident_participation_by_incident ON incident_participation (incidentId)";

// Version 4: where an incident's address was found, with the address text it was found for.
constexpr const char* kCreatePositions =
    "CREATE TABLE IF NOT EXISTS incident_positions (incidentId TEXT PRIMARY KEY REFERENCES incidents (id) "
    "ON DELETE CASCADE, latitude REAL NOT NULL, longitude REAL NOT NULL, address TEXT NOT NULL)";

// Version 5: the timed alarms planned for prepared incidents (the time and the first units).
constexpr const char* kCreatePlannedAlarms =
    "CREATE TABLE IF NOT EXISTS planned_alarms (incidentId TEXT PRIMARY KEY REFERENCES incidents (id) "
    "ON DELETE CASCADE, alarmAt TEXT NOT NULL, unitIds TEXT NOT NULL)";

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
    kCreateParticipation,
    kIndexParticipation,
    kCreatePositions,
    kCreatePlannedAlarms,
};

// Version 1 had no weather columns.
struct AddedColumn {
    const char* name;
    const char* alter;
};
constexpr AddedColumn kWeatherColumns[] = {
    {"weatherTemp", "ALTER TABLE incidents ADD COLUMN weatherTemp REAL"},
    {"weatherWindSpeed", "ALTER TABLE incidents ADD COLUMN weatherWindSpeed REAL"},
    {"weatherWindDir", "ALTER TABLE incidents ADD COLUMN weatherWindDir TEXT"},
    {"weatherCondition", "ALTER TABLE incidents ADD COLUMN weatherCondition TEXT"},
};

std::set<std::string> columnsOf(sql::Connection& conn, const char* table) {
    // The table name is one of our own constants, never outside input.
    auto s = conn.prepare((std::string("PRAGMA table_info(") + table + ")").c_str());
    std::set<std::string> columns;
    while (s.step()) {
        columns.insert(s.text(1));
    }
    return columns;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

// Why a file of schema version `version` cannot be used (nothing when it can), found by reading
// alone: a refused file is left exactly as it was. The tables and columns it must have are those
// of our own schema, made in memory.
std::optional<std::string> refusalOf(sql::Connection& conn, int version) {
    sql::Connection reference(":memory:");
    for (const char* create : kCreateTables) {
        reference.exec(create);
    }
    std::vector<std::string> tables;
    {
        auto s = reference.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                   "'sqlite_%' ORDER BY rowid");
        while (s.step()) {
            tables.push_back(s.text(0));
        }
    }
    if (version == 0) {
        std::vector<std::string> present;
        for (const std::string& table : tables) {
            if (!columnsOf(conn, table.c_str()).empty()) {
                present.push_back(table);
            }
        }
        if (present.empty()) {
            return std::nullopt;
        }
        return "Die Datei hat keine Schemaversion, enthält aber schon Feldora-Tabellen (" + joined(present) +
               "). Feldora legt darin nichts neu an, um keine Daten zu überschreiben.";
    }
    for (const std::string& table : tables) {
        if ((version < 3 && table == "incident_participation") ||
            (version < 4 && table == "incident_positions") || (version < 5 && table == "planned_alarms")) {
            continue; // added by the upgrade
        }
        const std::set<std::string> present = columnsOf(conn, table.c_str());
        if (present.empty()) {
            return "In der Datei (Schemaversion " + std::to_string(version) + ") fehlt die Tabelle " + table +
                   ".";
        }
        std::vector<std::string> missing;
        for (const std::string& column : columnsOf(reference, table.c_str())) {
            const bool addedByUpgrade = version < 2 && table == "incidents" &&
                                        std::any_of(std::begin(kWeatherColumns), std::end(kWeatherColumns),
                                                    [&](const AddedColumn& c) { return column == c.name; });
            if (!present.contains(column) && !addedByUpgrade) {
                missing.push_back(column);
            }
        }
        if (!missing.empty()) {
            return "In der Tabelle " + table + " der Datei (Schemaversion " + std::to_string(version) +
                   ") fehlen Spalten: " + joined(missing) + ".";
        }
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<sql::Connection> openDatabaseFile(const std::string& path) {
    auto conn = std::make_unique<sql::Connection>(path);
    if (conn->isReadOnly()) {
        throw sql::Error("Die Datei ist schreibgeschützt: " + path);
    }
    // Checked before anything is written: a file that is refused keeps every byte.
    {
        const int version = conn->userVersion();
        if (std::optional<std::string> reason = refusalOf(*conn, version)) {
            throw sql::Error(*reason);
        }
    }
    conn->exec("PRAGMA synchronous = FULL");
    // A refresh after another window's commit re-reads every table: keep the pages in memory
    // rather than reading them from the file again.
    conn->exec("PRAGMA cache_size = -65536");
    conn->exec("PRAGMA mmap_size = 268435456");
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
        // A file that was half upgraded (by hand or by a program that stopped midway) may have some
        // of the columns already: only the missing ones are added. Any failure leaves the whole
        // upgrade undone, version included, and the file is not used.
        if (version < 2) {
            try {
                const std::set<std::string> present = columnsOf(*conn, "incidents");
                for (const AddedColumn& column : kWeatherColumns) {
                    if (!present.contains(column.name)) {
                        conn->exec(column.alter);
                    }
                }
            } catch (const std::exception& e) {
                logLine(std::string("[Database] Fehler oder Wetterspalten existierten bereits: ") + e.what());
                throw;
            }
            logLine("[Database] Schema-Upgrade auf Version 2 erfolgreich abgeschlossen: Wetterspalten "
                    "nachgerüstet.");
        }
        if (version < 3) {
            conn->exec(kCreateParticipation);
            conn->exec(kIndexParticipation);
            logLine("[Database] Schema-Upgrade auf Version 3 erfolgreich abgeschlossen: Einsatzbeteiligung "
                    "nachgerüstet.");
        }
        if (version < 4) {
            conn->exec(kCreatePositions);
            logLine("[Database] Schema-Upgrade auf Version 4 erfolgreich abgeschlossen: Einsatzorte "
                    "nachgerüstet.");
        }
        conn->exec(kCreatePlannedAlarms);
        logLine("[Database] Schema-Upgrade auf Version 5 erfolgreich abgeschlossen: Zeitalarme "
                "nachgerüstet.");
    } else if (version > kSchemaVersion) {
        // Written by a newer Feldora: its version stays, or that program would upgrade its own
        // schema again.
        logLine("[Database] Warnung: Die Datenbank hat Version " + std::to_string(version) +
                ", dieses Programm kennt Version " + std::to_string(kSchemaVersion) +
                ". Sie wird ohne Änderung der Version geöffnet.");
    }
    if (version < kSchemaVersion) {
        conn->setUserVersion(kSchemaVersion);
    }
    tx.commit();
    // Write-ahead log, switched on once the schema is ours (a failed upgrade leaves the file in the
    // mode it had): one sync per write instead of several, and windows that read never wait for a
    // window that writes. Every commit is still synced to disk.
    conn->exec("PRAGMA journal_mode = WAL");
    return conn;
}

} // namespace feldora
