#include "core/database/database_helper.h"

#include "core/database/schema.h"
#include "core/database/sqlite.h"
#include "platform/util/log.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

namespace feldora {

namespace {

constexpr const char* kNotInitialised =
    "Datenbank wurde nicht initialisiert. Zuerst initializeDatabase() aufrufen.";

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

// The gate to the connection: it throws until initializeDatabase has succeeded, and again after a
// failed attempt. Inside write the exception becomes a failed task.
sql::Connection& DatabaseHelper::database() {
    if (!db_) {
        throw DatabaseStateError();
    }
    return *db_;
}

// Answers from the cache without touching the file. A missing key gives nullopt, which callers can
// tell apart from a stored empty value.
std::optional<std::string> DatabaseHelper::getSetting(const std::string& key) const {
    auto it = settings_.find(key);
    if (it == settings_.end()) {
        return std::nullopt;
    }
    return it->second;
}

namespace {

// The file holds the access codes of the screens on other computers: it, its journals and its
// folder are the user's alone. A new file is made so; an older one loses what others may do.
void keepPrivate(const std::string& folder, const std::string& file) {
    // Clears the group and other bits and leaves the owner's: 0644 & 077 is 044, not zero, so the
    // mode becomes 0600; a folder with 0755 becomes 0700. A path that does not exist fails g_stat
    // and is skipped.
    auto tighten = [](const std::string& path) {
        GStatBuf st;
        if (g_stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
            g_chmod(path.c_str(), int(st.st_mode & 0700));
        }
    };
    tighten(folder);
    // O_EXCL makes this fail when the file already exists, so existing data is never touched.
    // SQLite accepts the new empty file as an empty database.
    const int made = g_open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0) {
        close(made);
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        tighten(file + suffix);
    }
}

} // namespace

// Errors do not leave this method: they are logged and kept in openFailure_, and the task
// completes normally with db_ empty. A call after success returns at once; a call after a failure
// tries again from the start.
Task<void> DatabaseHelper::initializeDatabase() {
    if (db_) {
        co_return;
    }
    try {
        std::string folder = documentsDir_.value_or(defaultDocumentsDir()) + "/Feldora";
        filePath_ = folder + "/feldora.db";
        if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR) &&
            g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
            throw sql::Error("Ordner konnte nicht angelegt werden: " + folder);
        }
        // The write-ahead log lives beside the file: a folder we cannot write to makes every
        // write fail later, so it is found here.
        if (g_access(folder.c_str(), W_OK) != 0) {
            throw sql::Error("Der Ordner ist schreibgeschützt: " + folder);
        }
        // The lock is taken before the database is opened, so that a second program turns back
        // without having touched the file.
        if (exclusive_) {
            switch (masterLock_.acquire(filePath_ + ".lock")) {
            case ExclusiveFileLock::Result::acquired:
                masterLock_.writeNote(holderNote_);
                break;
            case ExclusiveFileLock::Result::heldElsewhere:
                inUseElsewhere_ = true;
                // From here holderNote_ is the note of the program that holds the lock, no longer
                // the one this program would have written.
                holderNote_ = ExclusiveFileLock::readNote(filePath_ + ".lock");
                openFailure_ = "Feldora läuft bereits mit dieser Datenbank.";
                logLine("[Database] Feldora läuft bereits: " + filePath_ +
                        " wird von einem anderen Feldora-Programm verwendet. Die Datei wird nicht geöffnet.");
                co_return;
            // A lock file that cannot be used does not stop the start: the database is opened all
            // the same, only without detecting a second program.
            case ExclusiveFileLock::Result::failed:
                logLine("[Database] Sperrdatei " + filePath_ + ".lock nicht verfügbar (" +
                        masterLock_.error() + "); ein zweites Programm auf dieser Datei wird nicht erkannt.");
                break;
            }
        }
        logLine("[Database] Speicherort der echten DB: " + filePath_);
        // Must come before opening: SQLite gives its journal files the permissions of the database
        // file, so they are private from their creation.
        keepPrivate(folder, filePath_);
        // db_ has to be set before the caches are filled, because refresh gets its connection
        // through database().
        db_ = openDatabaseFile(filePath_);
        logLine("[Database] SQLite-Verbindung steht. Befülle Caches...");
        _updateAllCaches();
        logLine("[Database] Caches erfolgreich initialisiert!");
    } catch (...) {
        // A connection that was opened but could not be read is not used: every write would fail.
        // Nor is the file claimed: the next program is told what is wrong with it, not that it runs.
        db_.reset();
        // Released only after the connection is closed, so the next holder of the lock does not
        // meet this one still open.
        masterLock_.release();
        // The launcher shows the reason in German; SQLite's own text goes to the log.
        openFailure_ = sql::userReason(std::current_exception());
        logLine("KRITISCHER FEHLER bei SQLite-Initialisierung: " + currentErrorText());
        logLine("    bei DatabaseHelper::initializeDatabase (" + filePath_ + ")");
    }
}

void DatabaseHelper::_updateAllCaches() {
    // An on-demand helper reads only the settings and the tables asked for so far; otherwise
    // everything is read.
    refresh(caches_ == Caches::all ? kAllTables : kSettings | loaded_);
}

// Fills the caches of the given tables on first use. With no open connection it does nothing, and
// the caches stay as they are.
void DatabaseHelper::ensureLoaded(unsigned tables) const {
    if ((loaded_ & tables) == tables || !db_) {
        return;
    }
    // Filling a cache is no change of the data: the const helper reads its file once more. The
    // helper itself is never a const object.
    auto* self = const_cast<DatabaseHelper*>(this);
    // Marked as loaded before the refresh, since refresh masks its work with loaded_ and would
    // otherwise skip these very tables. As a first fill it reads everything held again, not just
    // the new tables, so the data version it records holds for all of them.
    self->loaded_ |= tables;
    self->refresh(tables, {}, true);
}

// SQLite changes this number when another connection commits, not for commits made on this one.
// Equal values on the same connection therefore mean that nobody else has written in between.
long long DatabaseHelper::dataVersionOf(sql::Connection& db) {
    auto v = db.prepare("PRAGMA data_version");
    v.step();
    return v.integer(0);
}

namespace {

// The incidents a change of units touches: those the changed, new and removed units were bound to
// before and are bound to now.
std::vector<std::string> incidentsOfChangedUnits(const std::vector<Unit>& before,
                                                 const std::vector<Unit>& now) {
    // The keys are views and the values pointers into the earlier list, so that list must stay
    // unchanged while the map is in use.
    std::unordered_map<std::string_view, const Unit*> old;
    old.reserve(before.size());
    for (const Unit& u : before) {
        old.emplace(u.id(), &u);
    }
    std::vector<std::string> touched;
    auto touch = [&](const std::optional<std::string>& incidentId) {
        if (incidentId) {
            touched.push_back(*incidentId);
        }
    };
    for (const Unit& u : now) {
        auto it = old.find(u.id());
        if (it == old.end()) {
            touch(u.assignedIncidentId());
            continue;
        }
        if (!(*it->second == u)) {
            // Both sides count: a unit moved from incident A to B touches A, which loses it, and
            // B, which gains it. An unchanged unit touches neither.
            touch(it->second->assignedIncidentId());
            touch(u.assignedIncidentId());
        }
        // Units found again are taken out, so what remains after the loop are the removed ones,
        // whose former incidents are touched below.
        old.erase(it);
    }
    for (const auto& [id, u] : old) {
        touch(u->assignedIncidentId());
    }
    // Several units may name the same incident; unique drops only neighbouring duplicates, hence
    // the sort.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    return touched;
}

} // namespace

// Brings the caches in line with the file. The mask names the changed tables, the hint narrows a
// write to single records, firstFill forces a full read of what is held, and named means the
// caller knows which tables another connection changed.
void DatabaseHelper::refresh(unsigned changed, const WriteHint& hint, bool firstFill, bool named) {
    sql::Connection& db = database();
    // A commit of another connection (another window) may have changed any table; what this
    // connection wrote is known exactly only while no other connection has committed.
    const long long dataVersion = dataVersionOf(db);
    // The very first refresh has no earlier data version to compare with, so it never counts as an
    // own write.
    const bool ownWriteOnly = refreshCount_ > 0 && dataVersion == lastDataVersion_ && !firstFill;
    if (!named) {
        if (!ownWriteOnly) {
            changed = kAllTables;
        }
        // Stored only when everything held is current. A named refresh leaves the old number, so
        // the next unnamed one still sees the foreign commit and reads all held tables.
        lastDataVersion_ = dataVersion;
    }
    // An on-demand helper reads only what it holds (and what it is filling now).
    if (caches_ == Caches::onDemand) {
        loaded_ |= kSettings;
        changed &= loaded_;
    } else {
        loaded_ = kAllTables;
    }

    // A write of this connection that added a chronicle line, stored one incident again or changed
    // units changes only the incidents it names: those are built again, the others stay.
    const bool fewIncidents = ownWriteOnly && !named && (!(changed & kTimeline) || hint.appendedEntry) &&
                              (!(changed & kIncidents) || hint.savedIncidentId);
    // Ids of the incidents to build again. They matter only in the narrow case; the full rebuild
    // ignores them.
    std::vector<std::string> touched;
    if (changed & kUnits) {
        // Units and chronicle are refreshed before the incidents, which are built from both. The
        // old units are compared with the new ones before being replaced.
        std::vector<Unit> units = readUnits(db, units_);
        if (fewIncidents) {
            touched = incidentsOfChangedUnits(units_, units);
        }
        units_ = std::move(units);
    }
    if ((changed & kTimeline) && hint.appendedEntry) {
        touched.push_back(hint.appendedEntry->incidentId());
    }
    // Appending is right only if no one else has committed; otherwise foreign lines could be
    // missing, and the whole chronicle is read instead.
    if ((changed & kTimeline) && ownWriteOnly && hint.appendedEntry) {
        chronicle_.append(*hint.appendedEntry);
    } else if (changed & kTimeline) {
        chronicle_.replace(readTimelineEntries(db, chronicle_.entries()));
    }
    // With one named incident and no foreign commit, a single row is read instead of the whole
    // table.
    if ((changed & kIncidents) && ownWriteOnly && hint.savedIncidentId) {
        incidents_.replaceRow(*hint.savedIncidentId, readIncidentRow(db, *hint.savedIncidentId));
    } else if (changed & kIncidents) {
        incidents_.replaceRows(readIncidentRows(db, incidents_.rows()));
    }
    // Incidents carry their units and chronicle, so a change to either means building them again,
    // even when no incident row changed. A helper that does not hold incidents skips this.
    if ((changed & (kIncidents | kUnits | kTimeline)) && (loaded_ & kIncidents)) {
        if (fewIncidents) {
            incidents_.update(chronicle_, units_, touched,
                              (changed & kIncidents) ? hint.savedIncidentId : std::nullopt);
        } else {
            incidents_.rebuild(chronicle_, units_);
        }
    }
    if (changed & kChannels) {
        radioChannels_ = readRadioChannels(db);
    }
    if (changed & kLoops) {
        alarmLoops_ = readAlarmLoops(db);
    }
    if (changed & kSettings) {
        settings_ = readSettings(db);
    }
    // Collected over several refreshes, hence the OR: a units change followed by a settings change
    // leaves both bits set.
    changedSinceTaken_ |= changed;
    ++refreshCount_;

    // Listeners hear of it after the current task.
    postToLoop([this, watch = alive_.watch()] {
        // The helper may be gone by the time the loop runs this; the watch is then false and the
        // dangling this is not used.
        if (watch) {
            onDataChanged_.emit();
        }
    });
}

// Replaces the settings in memory and tells the listeners, but writes nothing to the file. The
// next refresh that reads kSettings overwrites them with the stored ones.
void DatabaseHelper::adoptSettings(std::map<std::string, std::string> settings) {
    settings_ = std::move(settings);
    postToLoop([this, watch = alive_.watch()] {
        if (watch) {
            onDataChanged_.emit();
        }
    });
}

// Runs the SQL steps in one transaction, then the refresh. A failure (no connection, SQL error)
// fails the returned task; then neither refresh nor notification happens.
Task<void> DatabaseHelper::write(unsigned tables, const std::function<void(sql::Connection&)>& sqlSteps,
                                 const WriteHint& hint) {
    // Everything here runs before the method returns, as it is no coroutine. Callers may therefore
    // pass lambdas and hints that refer to their own local variables.
    try {
        sql::Connection& db = database();
        {
            // The inner block ends the transaction before refresh, which thus reads committed
            // data. The steps may still fill in the hint, because refresh looks at it only
            // afterwards.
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

Task<void> DatabaseHelper::saveIncident(const Incident& incident, std::optional<std::string> chronicleLine) {
    WriteHint hint;
    hint.savedIncidentId = incident.id();
    return write(
        kIncidents | kUnits | kChannels | (chronicleLine ? kTimeline : 0u),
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
            if (incident.status() == IncidentStatus::active) {
                const std::string now = DateTime::now().toIsoString();
                for (const Unit& u : incident.assignedUnits()) {
                    recordUnitTakingPart(db, incident.id(), u.id(), now);
                }
                if (incident.radioChannelId()) {
                    db.prepare(
                          "INSERT INTO incident_participation (incidentId, kind, subjectId, name, detail, "
                          "timestamp) SELECT ?1, 'channel', c.id, c.name, '', ?3 FROM radio_channels c "
                          "WHERE c.id = ?2 AND NOT EXISTS (SELECT 1 FROM incident_participation p WHERE "
                          "p.incidentId = ?1 AND p.kind = 'channel' AND p.subjectId = ?2)")
                        .bind(1, incident.id())
                        .bind(2, *incident.radioChannelId())
                        .bind(3, now)
                        .run();
                }
            }
            if (incident.status() != IncidentStatus::dispatched) {
                // Launched (by hand or at its time) or closed: its timed alarm is over.
                db.prepare("DELETE FROM planned_alarms WHERE incidentId = ?").bind(1, incident.id()).run();
            }
            if (chronicleLine) {
                hint.appendedEntry = insertTimelineEntry(db, incident.id(), *chronicleLine);
            }
        },
        hint);
}

Task<void> DatabaseHelper::deleteIncident(const std::string& incidentId) {
    return write(kIncidents | kUnits | kChannels | kTimeline, [&](sql::Connection& db) {
        db.prepare("DELETE FROM incident_participation WHERE incidentId = ?").bind(1, incidentId).run();
        db.prepare("UPDATE units SET assignedIncidentId = NULL, currentStatus = 'status2ReadyStation' "
                   "WHERE assignedIncidentId = ?")
            .bind(1, incidentId)
            .run();
        db.prepare("UPDATE radio_channels SET assignedIncidentId = NULL WHERE assignedIncidentId = ?")
            .bind(1, incidentId)
            .run();
        db.prepare("DELETE FROM timeline_entries WHERE incidentId = ?").bind(1, incidentId).run();
        db.prepare("DELETE FROM incident_positions WHERE incidentId = ?").bind(1, incidentId).run();
        db.prepare("DELETE FROM planned_alarms WHERE incidentId = ?").bind(1, incidentId).run();
        db.prepare("DELETE FROM incidents WHERE id = ?").bind(1, incidentId).run();
    });
}

Task<void> DatabaseHelper::saveIncidentPosition(const std::string& incidentId,
                                                const IncidentPosition& position) {
    // The incident's row keeps its place in the table (it is not stored again): the incidents
    // are read again as a whole, not as one row moved to the end.
    return write(kIncidents, [&](sql::Connection& db) {
        // Only for the address the incident has in the file now; a position found for that
        // address before stays (the first one found is kept).
        db.prepare("INSERT INTO incident_positions (incidentId, latitude, longitude, address) SELECT id, "
                   "?2, ?3, address FROM incidents WHERE id = ?1 AND address = ?4 ON CONFLICT (incidentId) "
                   "DO UPDATE SET latitude = excluded.latitude, longitude = excluded.longitude, address = "
                   "excluded.address WHERE incident_positions.address <> excluded.address")
            .bind(1, incidentId)
            .bind(2, std::optional<double>(position.latitude))
            .bind(3, std::optional<double>(position.longitude))
            .bind(4, position.address)
            .run();
    });
}

Task<void> DatabaseHelper::savePlannedAlarm(const std::string& incidentId, const PlannedAlarm& plan) {
    // The incident's row keeps its place in the table (it is not stored again): the incidents
    // are read again as a whole, not as one row moved to the end.
    return write(kIncidents, [&](sql::Connection& db) {
        auto status = db.prepare("SELECT status FROM incidents WHERE id = ?");
        status.bind(1, incidentId);
        if (!status.step()) {
            throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + incidentId + ").");
        }
        if (status.text(0) != statusName(IncidentStatus::dispatched)) {
            throw std::runtime_error(
                "Der Einsatz läuft schon oder ist beendet; ein Zeitalarm ist nur für einen "
                "vorbereiteten Einsatz möglich.");
        }
        db.prepare("INSERT INTO planned_alarms (incidentId, alarmAt, unitIds) VALUES (?, ?, ?) ON CONFLICT "
                   "(incidentId) DO UPDATE SET alarmAt = excluded.alarmAt, unitIds = excluded.unitIds")
            .bind(1, incidentId)
            .bind(2, plan.alarmAt.toIsoString())
            .bind(3, plannedAlarmToMap(plan)["unitIds"].dump())
            .run();
    });
}

Task<void> DatabaseHelper::deletePlannedAlarm(const std::string& incidentId) {
    // The incident's row keeps its place in the table (it is not stored again): the incidents
    // are read again as a whole, not as one row moved to the end.
    return write(kIncidents, [&](sql::Connection& db) {
        db.prepare("DELETE FROM planned_alarms WHERE incidentId = ?").bind(1, incidentId).run();
    });
}

// An entry with a known id replaces the old line, so this is not necessarily an append; without a
// hint the whole chronicle is read again.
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

// Must run inside a write transaction. The id is the clock in milliseconds, but at least one above
// the last id given out: with 1000 as the last and the clock still at 1000 it tries 1001, and 1002
// if that is taken.
TimelineEntry DatabaseHelper::insertTimelineEntry(sql::Connection& db, const std::string& incidentId,
                                                  const std::string& message) {
    // Inside the write transaction no other connection can take the same id.
    long long millis = std::max<long long>(currentEpochMillis(), lastTimelineMillis_ + 1);
    auto taken = db.prepare("SELECT 1 FROM timeline_entries WHERE id = ?");
    while (true) {
        taken.bind(1, std::to_string(millis));
        bool exists = taken.step();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // comes before the next round.
        taken.reset();
        if (!exists) {
            break;
        }
        ++millis;
    }
    lastTimelineMillis_ = millis;
    // The entry as reading its row back gives it.
    std::string stamp = DateTime::now().toIsoString();
    db.prepare("INSERT INTO timeline_entries (id, incidentId, timestamp, message) VALUES (?, ?, ?, ?)")
        .bind(1, std::to_string(millis))
        .bind(2, incidentId)
        .bind(3, stamp)
        .bind(4, message)
        .run();
    return TimelineEntry(std::to_string(millis), incidentId, DateTime::parse(stamp), message);
}

Task<TimelineEntry> DatabaseHelper::addTimelineEntry(const std::string& incidentId,
                                                     const std::string& message) {
    WriteHint hint;
    co_await write(
        kTimeline,
        [&](sql::Connection& db) { hint.appendedEntry = insertTimelineEntry(db, incidentId, message); },
        hint);
    // Reached only after a successful write, whose step has set the entry; a failure is thrown at
    // the co_await above.
    co_return *hint.appendedEntry;
}

// Replaces the whole row, including the binding, so the channel passed in must carry its current
// incident id or the binding is lost.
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
        // The target units are kept as JSON text in a single column, for example ["u1","u2"].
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

// Returns true only if caches were read again. Commits of this connection do not count, as they
// leave the data version unchanged.
bool DatabaseHelper::refreshIfChangedElsewhere(unsigned changedTables) {
    if (!db_) {
        return false;
    }
    if (dataVersionOf(*db_) == lastDataVersion_) {
        return false;
    }
    if ((changedTables & kAllTables) == kAllTables) {
        refresh(kAllTables);
        return true;
    }
    if ((changedTables & loaded_) == 0) {
        return false; // nothing this helper holds
    }
    // Reads just the named tables this helper holds. Since the remembered data version stays old,
    // a later call still reports a difference and can fetch other tables.
    refresh(changedTables & loaded_, {}, false, true);
    return true;
}

// An empty transaction used for the refresh behind it; this way a missing connection or a read
// error arrives as a failed task, as with any write.
Task<void> DatabaseHelper::reload() {
    return write(kAllTables, [](sql::Connection&) {});
}

} // namespace feldora
