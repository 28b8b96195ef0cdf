// The window's store of the one database file: opens (creates, upgrades) it, keeps every table
// in memory as records, serves reads from that copy, runs every write as SQL in a transaction,
// then refreshes the copy and announces the change. A refresh re-reads only the tables the write
// touched (every table after another window's commit) and keeps each record whose row is
// unchanged. One instance per window; each has its own connection.
#pragma once

#include "core/database/record_caches.h"
#include "core/database/schema.h"
#include "core/records/alarm_loop.h"
#include "core/records/incident.h"
#include "core/records/participation.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"
#include "platform/async/task.h"
#include "platform/util/file_lock.h"

#include <sigc++/signal.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace feldora {

namespace sql {
class Connection;
}

// A write or the `database` accessor before a successful open.
class DatabaseStateError : public std::logic_error {
public:
    DatabaseStateError();
};

class DatabaseHelper {
public:
    static constexpr int kSchemaVersion = ::feldora::kSchemaVersion;

    // The file lives in <documentsDir>/Feldora/feldora.db; without a folder given, the user's
    // documents folder (or the home folder when the desktop names none).
    explicit DatabaseHelper(std::optional<std::string> documentsDir = std::nullopt);
    ~DatabaseHelper();
    DatabaseHelper(const DatabaseHelper&) = delete;
    DatabaseHelper& operator=(const DatabaseHelper&) = delete;

    static std::string defaultDocumentsDir();

    // Opens the file and fills the caches. Failures are logged, never thrown.
    Task<void> initializeDatabase();
    bool isOpen() const { return static_cast<bool>(db_); }
    // Why the file could not be opened or written (path and reason), after a failed initialisation.
    const std::optional<std::string>& openFailure() const { return openFailure_; }
    sql::Connection& database();
    const std::string& filePath() const { return filePath_; }

    // Which tables the caches hold. The master's store reads every table after every change, so
    // its helper keeps them all. A sub-window's store lives on the master's snapshots and its
    // screens read a table of the file rarely (vehicle management: the units): its helper starts
    // with the settings only and fills any other cache on its first read, then keeps it current.
    enum class Caches { all, onDemand };
    // Before initializeDatabase.
    void setCaches(Caches caches) { caches_ = caches; }
    // The master's helper: one program at a time may be master of a file. Its helper takes a lock
    // beside the file (held until the helper goes, or the process ends or crashes); when another
    // program holds it, nothing is opened and `inUseElsewhere()` tells so. Before initializeDatabase.
    void setExclusive(bool exclusive) { exclusive_ = exclusive; }
    bool inUseElsewhere() const { return inUseElsewhere_; }
    // Where the master can be reached by a second start (platform/messaging/program_presence.h):
    // written into the lock once taken. Before initializeDatabase.
    void setHolderNote(std::string note) { holderNote_ = std::move(note); }
    // After a start that found the file in use: the note of the program that holds it.
    const std::string& holderNote() const { return holderNote_; }

    // Reads from the caches: new lists holding the cached (shared, immutable) records.
    std::vector<Incident> getAllIncidents() const {
        ensureLoaded(kIncidents | kUnits | kTimeline);
        return incidents_.incidents();
    }
    std::vector<Unit> getAllUnits() const {
        ensureLoaded(kUnits);
        return units_;
    }
    std::vector<RadioChannel> getAllRadioChannels() const {
        ensureLoaded(kChannels);
        return radioChannels_;
    }
    std::vector<AlarmLoop> getAllAlarmLoops() const {
        ensureLoaded(kLoops);
        return alarmLoops_;
    }
    std::vector<TimelineEntry> getAllTimelineEntries() const {
        ensureLoaded(kTimeline);
        return chronicle_.entries();
    }
    std::map<std::string, std::string> getSettings() const { return settings_; }
    // A window whose master is on another computer: the master's settings replace the ones read
    // here (they are not written); listeners hear of it as of any change.
    void adoptSettings(std::map<std::string, std::string> settings);
    std::optional<std::string> getSetting(const std::string& key) const;

    // Writes; each ends with a refresh and one change notification. A failed write (no
    // connection, SQL error) fails the task and changes neither the caches nor the file.
    // The incident's row with its units' and channel's binding; with `chronicleLine`, that line
    // is added to its chronicle in the same transaction (both are stored, or neither).
    Task<void> saveIncident(const Incident& incident,
                            std::optional<std::string> chronicleLine = std::nullopt);
    Task<void> deleteIncident(const std::string& incidentId);
    // Where the incident's address was found: stored when `position.address` is the incident's
    // address in the file and no position is stored for that address yet; nothing otherwise.
    Task<void> saveIncidentPosition(const std::string& incidentId, const IncidentPosition& position);
    // The incident's timed alarm, set or moved (one row per incident); only for an incident in
    // the file that is still prepared, otherwise nothing is stored and the task fails with the
    // reason. deletePlannedAlarm removes it (nothing when there is none).
    Task<void> savePlannedAlarm(const std::string& incidentId, const PlannedAlarm& plan);
    Task<void> deletePlannedAlarm(const std::string& incidentId);
    Task<void> saveUnit(const Unit& unit);
    // The unit and its crew code setting.
    Task<void> deleteUnit(const std::string& unitId);
    Task<void> saveTimelineEntry(const TimelineEntry& entry);
    Task<void> saveRadioChannel(const RadioChannel& channel);
    Task<void> deleteRadioChannel(const std::string& channelId);
    Task<void> saveAlarmLoop(const AlarmLoop& loop);
    Task<void> deleteAlarmLoop(const std::string& loopId);
    Task<void> saveSetting(const std::string& key, const std::string& value);

    // Column-narrow unit writes. Windows write units from caches that may be older than the file;
    // each writer stores only the columns it owns so that it never overwrites another window's
    // newer change of the other columns.
    //  - master data (vehicle management): call sign, type, position, pager loop, strength; a new
    //    unit is inserted whole;
    Task<void> saveUnitMasterData(const Unit& unit);
    //  - radio status and incident binding (incident operations).
    Task<void> saveUnitState(const Unit& unit);

    // Stores a chronicle entry whose id is the creation time in milliseconds. The id is never
    // reused: when the millisecond is taken, the next free one is used. Returns the stored entry.
    Task<TimelineEntry> addTimelineEntry(const std::string& incidentId, const std::string& message);

    // The history of one incident (or of all), oldest first, read from the file: who took part,
    // their status changes, the channels used. Empty without a connection.
    std::vector<ParticipationEvent>
    readParticipation(const std::optional<std::string>& incidentId = std::nullopt);

    // Re-reads every table (no write), for changes another window made through its connection.
    Task<void> reload();
    // The tables. A write names those it touches; a refresh re-reads those (all of them when
    // another connection has committed since the last refresh) and rebuilds the incidents when any
    // table they are built from changed; the caches come out as a full re-read would give them.
    enum Table : unsigned {
        kUnits = 1,
        kTimeline = 2,
        kIncidents = 4,
        kChannels = 8,
        kLoops = 16,
        kSettings = 32,
        kAllTables = 63,
    };
    // Re-reads what the caches hold when another connection has committed since this one last
    // looked (SQLite's data_version), and announces it; false when nothing changed elsewhere.
    // When the master names the tables its writes changed (a change set), only those are read
    // again; the commits stay unaccounted for the others, so that a later change set naming every
    // table (another window wrote through its own connection) still finds them.
    bool refreshIfChangedElsewhere(unsigned changedTables = kAllTables);
    // Master: the tables its refreshes read again since the last call (all of them after another
    // connection's commit), for the next change set.
    unsigned takeChangedTables() { return std::exchange(changedSinceTaken_, 0u); }

    // Fired once after every completed refresh, after the current task.
    sigc::signal<void()>& onDataChanged() { return onDataChanged_; }

    // Runs the refresh now (the hot path every write ends with).
    void _updateAllCaches();
    // Counts completed refreshes: equal counts mean equal caches.
    unsigned long long refreshCount() const { return refreshCount_; }

private:
    // Inserts a chronicle line (inside a write transaction) and gives the entry as read back.
    TimelineEntry insertTimelineEntry(sql::Connection& db, const std::string& incidentId,
                                      const std::string& message);
    static void recordUnitTakingPart(sql::Connection& db, const std::string& incidentId,
                                     const std::string& unitId, const std::string& timestamp);
    // SQLite's count of commits by other connections, as this connection sees it.
    static long long dataVersionOf(sql::Connection& db);
    // Fills the caches of `tables` that an on-demand helper has not read yet.
    void ensureLoaded(unsigned tables) const;

    // What a write knows of its own change, so that the refresh need not read the whole table.
    struct WriteHint {
        std::optional<TimelineEntry> appendedEntry; // a chronicle row inserted
        std::optional<std::string> savedIncidentId; // an incident row stored again
    };
    Task<void> write(unsigned tables, const std::function<void(sql::Connection&)>& sqlSteps,
                     const WriteHint& hint = {});
    // `firstFill`: an on-demand cache is being filled (every table it now holds is read).
    // `named`: the tables are those the master named; other connections' commits are not taken as
    // seen.
    void refresh(unsigned changedTables, const WriteHint& hint = {}, bool firstFill = false,
                 bool named = false);

    std::optional<std::string> documentsDir_;
    std::string filePath_;
    std::optional<std::string> openFailure_;
    std::unique_ptr<sql::Connection> db_;
    Caches caches_ = Caches::all;
    bool exclusive_ = false;
    bool inUseElsewhere_ = false;
    std::string holderNote_;
    ExclusiveFileLock masterLock_;
    unsigned loaded_ = 0; // the tables whose caches are filled
    std::vector<Unit> units_;
    ChronicleCache chronicle_;
    IncidentCache incidents_;
    std::vector<RadioChannel> radioChannels_;
    std::vector<AlarmLoop> alarmLoops_;
    std::map<std::string, std::string> settings_;
    long long lastTimelineMillis_ = 0;
    unsigned long long refreshCount_ = 0;
    long long lastDataVersion_ = 0;
    unsigned changedSinceTaken_ = 0;
    sigc::signal<void()> onDataChanged_;
    LifetimeToken alive_;
};

} // namespace feldora
