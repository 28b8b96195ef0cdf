// The database store on a real file in a temporary folder.
#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <functional>
#include <thread>

using namespace feldora;
using test::makeIncident;
using test::makeUnit;

namespace {

// Runs the store against a real SQLite file, each test in a temporary folder of its own. A test
// usually opens a helper, waits for its writes, and compares the helper's cached lists with what a
// second connection or a freshly opened helper finds in the same file. Opening the same folder
// again stands for a restart or a second window. Rows written past the helper do not reach its
// caches by themselves, so such tests call reload() or make another write first. Files of older
// versions or with damage are prepared before the helper under test is opened.
struct DatabaseTest : ::testing::Test {
    test::TempDir docs;
    // Must name the same place the helper derives from the folder it is given; the tests that look
    // into the file by themselves depend on it.
    std::string path() const { return docs.path() + "/Feldora/feldora.db"; }
    // Waits until the initialisation has finished. A refused file does not make this throw: the
    // helper comes back closed, with openFailure() set, so a test that may meet a refusal has to
    // check isOpen() itself. The caller owns the helper, and several may be open on one file at
    // once.
    std::unique_ptr<DatabaseHelper> open() {
        auto db = std::make_unique<DatabaseHelper>(docs.path());
        test::await(db->initializeDatabase());
        return db;
    }
    // Runs raw SQL on the file through a connection of the test's own.
    void raw(const std::string& sqlText) {
        // The connection lives for this call only, so it stands in no later write's way. A helper
        // that is already open keeps its old caches until reload() or its next write.
        sql::Connection c(path());
        c.exec(sqlText.c_str());
    }
};

// Rows of sqlite_master are added as tables are created, so ordering by rowid gives the order of
// creation. SQLite's own tables are listed too: sqlite_sequence is made by SQLite along with the
// first AUTOINCREMENT table, which fixes its place in the expected list.
std::vector<std::string> tableOrder(sql::Connection& c) {
    std::vector<std::string> names;
    auto s = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    while (s.step()) {
        names.push_back(s.text(0));
    }
    return names;
}

} // namespace

TEST_F(DatabaseTest, FirstStartCreatesFolderFileTablesAndVersion) {
    test::LogCapture log;
    auto db = open();
    EXPECT_TRUE(g_file_test(path().c_str(), G_FILE_TEST_IS_REGULAR));
    EXPECT_TRUE(log.contains("[Database] Speicherort der echten DB: " + path()));
    // Counted rather than merely looked for, so that a schema built twice in one start would show.
    EXPECT_EQ(log.count("[Database] Relationales Datenbankschema erfolgreich generiert."), 1);
    EXPECT_TRUE(log.contains("[Database] Caches erfolgreich initialisiert!"));
    sql::Connection c(path());
    EXPECT_EQ(c.userVersion(), 5);
    EXPECT_EQ(tableOrder(c),
              (std::vector<std::string>{"units", "incidents", "timeline_entries", "radio_channels",
                                        "settings", "alarm_loops", "incident_participation",
                                        "sqlite_sequence", "incident_positions", "planned_alarms"}));
    // Without clearing, the lines of the first start would still be in the log and the two checks
    // below would fail. The second start finds version 5 and must neither build the schema nor
    // upgrade, even while the first helper is still open.
    log.clear();
    auto second = open();
    EXPECT_FALSE(log.contains("generiert"));
    EXPECT_FALSE(log.contains("Upgrade-Handler"));
}

// The file holds the screens' access codes: it, its journals and its folder are the user's alone,
// whether made now or found more open.
TEST_F(DatabaseTest, TheFileAndItsFolderAreTheUsersAlone) {
    const std::string folder = docs.path() + "/Feldora";
    // Masks off the file type and keeps the nine permission bits. A path that cannot be read gives
    // -1, which no real mode can equal, so "not there" and "no rights at all" stay apart.
    auto modeOf = [](const std::string& p) {
        GStatBuf st{};
        return g_stat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    struct Case {
        const char* what;
        int folderBefore; // -1: no folder yet
        int fileBefore;   // -1: no file yet
    };
    // The cases share one path and differ in what the helper finds: nothing, a folder and file
    // readable by everybody, or ones open to the group. All three must end as 0700 for the folder
    // and 0600 for the file.
    for (const Case& c :
         {Case{"made now", -1, -1}, Case{"found open", 0755, 0644}, Case{"group only", 0770, 0660}}) {
        SCOPED_TRACE(c.what);
        if (c.folderBefore >= 0) {
            ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
            // The mode given to mkdir is narrowed by the process's umask; chmod sets the exact
            // bits, so the case starts from the stated rights whatever the umask is.
            g_chmod(folder.c_str(), c.folderBefore);
            if (c.fileBefore >= 0) {
                // This connection stays open while the rights are changed, because SQLite removes
                // the -wal and -shm files when the last connection to a WAL database closes. The
                // table t is none of the store's own, so the file is still taken as one to set up,
                // unlike a version 0 file that already holds our tables.
                sql::Connection made(path());
                made.exec("PRAGMA journal_mode=WAL");
                made.exec("CREATE TABLE IF NOT EXISTS t(x)");
                g_chmod(path().c_str(), c.fileBefore);
                for (const char* journal : {"-wal", "-shm"}) {
                    g_chmod((path() + journal).c_str(), c.fileBefore);
                }
            }
        }
        {
            auto db = open();
            // A write makes SQLite use its journal files, so their rights are checked at a moment
            // when they are likely to exist.
            test::await(db->saveSetting("screen_code_display", "WAND2345"));
            EXPECT_EQ(modeOf(folder), 0700);
            EXPECT_EQ(modeOf(path()), 0600);
            for (const char* journal : {"-wal", "-shm"}) {
                const int mode = modeOf(path() + journal);
                // A journal that is not there is as good as one with the right mode; what must not
                // happen is a journal that others can read, since it holds the same values as the
                // database.
                EXPECT_TRUE(mode == -1 || mode == 0600) << journal << " " << std::oct << mode;
            }
        }
        // The next case needs the path empty again. The helper has gone out of scope by now, and
        // the error_code overload keeps a failed removal from throwing.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

TEST_F(DatabaseTest, SchemaColumnsExactly) {
    auto db = open();
    struct Col {
        std::string name, type;
        bool notNull;
        bool pk;
    };
    // The columns stand in the order of the tables, since they are compared by position. A key
    // column is expected as not NOT NULL: SQLite reports that flag only where it was declared, and
    // a TEXT PRIMARY KEY does not imply it. incident_participation is not compared here.
    const std::map<std::string, std::vector<Col>> expected = {
        {"units",
         {{"id", "TEXT", false, true},
          {"callsign", "TEXT", true, false},
          {"vehicleType", "TEXT", true, false},
          {"currentStatus", "TEXT", true, false},
          {"statusTimestamp", "TEXT", true, false},
          {"assignedIncidentId", "TEXT", false, false},
          {"latitude", "REAL", false, false},
          {"longitude", "REAL", false, false},
          {"pagerLoop", "TEXT", false, false},
          {"strength_total", "INTEGER", true, false},
          {"strength_agt", "INTEGER", true, false},
          {"strength_youth", "INTEGER", true, false}}},
        {"incidents",
         {{"id", "TEXT", false, true},
          {"incidentNumber", "TEXT", true, false},
          {"keyword", "TEXT", true, false},
          {"address", "TEXT", true, false},
          {"priority", "TEXT", true, false},
          {"reporter", "TEXT", true, false},
          {"remarks", "TEXT", true, false},
          {"status", "TEXT", true, false},
          {"radioChannelId", "TEXT", false, false},
          {"weatherTemp", "REAL", false, false},
          {"weatherWindSpeed", "REAL", false, false},
          {"weatherWindDir", "TEXT", false, false},
          {"weatherCondition", "TEXT", false, false}}},
        {"timeline_entries",
         {{"id", "TEXT", false, true},
          {"incidentId", "TEXT", true, false},
          {"timestamp", "TEXT", true, false},
          {"message", "TEXT", true, false}}},
        {"radio_channels",
         {{"id", "TEXT", false, true},
          {"name", "TEXT", true, false},
          {"assignedIncidentId", "TEXT", false, false}}},
        {"settings", {{"key", "TEXT", false, true}, {"value", "TEXT", true, false}}},
        {"alarm_loops",
         {{"id", "TEXT", false, true},
          {"name", "TEXT", true, false},
          {"remarks", "TEXT", true, false},
          {"targetUnitIds", "TEXT", true, false}}},
        {"incident_positions",
         {{"incidentId", "TEXT", false, true},
          {"latitude", "REAL", true, false},
          {"longitude", "REAL", true, false},
          {"address", "TEXT", true, false}}},
        {"planned_alarms",
         {{"incidentId", "TEXT", false, true},
          {"alarmAt", "TEXT", true, false},
          {"unitIds", "TEXT", true, false}}},
    };
    sql::Connection c(path());
    for (const auto& [table, cols] : expected) {
        SCOPED_TRACE(table);
        auto s = c.prepare(("PRAGMA table_info(" + table + ")").c_str());
        size_t i = 0;
        while (s.step()) {
            // Ends the test before an extra column in the file would index past the expected list.
            // A missing column is caught by the count after the loop instead.
            ASSERT_LT(i, cols.size());
            EXPECT_EQ(s.text(1), cols[i].name);
            EXPECT_EQ(s.text(2), cols[i].type);
            EXPECT_EQ(s.integer(3) != 0, cols[i].notNull) << cols[i].name;
            EXPECT_EQ(s.integer(5) != 0, cols[i].pk) << cols[i].name;
            ++i;
        }
        EXPECT_EQ(i, cols.size());
    }
    // The result columns are 2 the referenced table, 3 the column here, 4 the column there and 6
    // the action on delete; 5 would be the action on update. SQLite obeys such a declaration only
    // on connections that have foreign_keys switched on.
    auto fk = c.prepare("PRAGMA foreign_key_list(timeline_entries)");
    ASSERT_TRUE(fk.step());
    EXPECT_EQ(fk.text(2), "incidents");
    EXPECT_EQ(fk.text(3), "incidentId");
    EXPECT_EQ(fk.text(4), "id");
    EXPECT_EQ(fk.text(6), "CASCADE");
}

namespace {
// A version-1 file: every table of today, the incidents without the weather columns listed in
// `weatherColumns` (", weatherTemp REAL" …), one incident.
void writeVersionOneFile(const std::string& folder, const std::string& weatherColumns) {
    // Makes the folder first, because SQLite creates a missing file but no missing folder.
    g_mkdir_with_parents((folder + "/Feldora").c_str(), 0755);
    sql::Connection c(folder + "/Feldora/feldora.db");
    // The extra columns are put straight behind radioChannelId TEXT, which is why a non-empty list
    // has to begin with a comma. An empty string closes the table there, with no weather column at
    // all.
    c.exec(("CREATE TABLE incidents (id TEXT PRIMARY KEY, incidentNumber TEXT NOT NULL, "
            "keyword TEXT NOT NULL, address TEXT NOT NULL, priority TEXT NOT NULL, "
            "reporter TEXT NOT NULL, remarks TEXT NOT NULL, status TEXT NOT NULL, radioChannelId TEXT" +
            weatherColumns + ")")
               .c_str());
    c.exec("CREATE TABLE units (id TEXT PRIMARY KEY, callsign TEXT NOT NULL, vehicleType TEXT NOT NULL, "
           "currentStatus TEXT NOT NULL, statusTimestamp TEXT NOT NULL, assignedIncidentId TEXT, "
           "latitude REAL, longitude REAL, pagerLoop TEXT, strength_total INTEGER NOT NULL, "
           "strength_agt INTEGER NOT NULL, strength_youth INTEGER NOT NULL)");
    c.exec("CREATE TABLE timeline_entries (id TEXT PRIMARY KEY, incidentId TEXT NOT NULL, "
           "timestamp TEXT NOT NULL, message TEXT NOT NULL)");
    c.exec("CREATE TABLE radio_channels (id TEXT PRIMARY KEY, name TEXT NOT NULL, assignedIncidentId TEXT)");
    c.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    c.exec("CREATE TABLE alarm_loops (id TEXT PRIMARY KEY, name TEXT NOT NULL, remarks TEXT NOT NULL, "
           "targetUnitIds TEXT NOT NULL)");
    // Names its columns, so the same statement fits the table however many weather columns it was
    // given; those stay NULL.
    c.exec("INSERT INTO incidents (id, incidentNumber, keyword, address, priority, reporter, remarks, "
           "status, radioChannelId) VALUES ('i1','2024-001','B1','Weg 1','low','R','', 'closed', NULL)");
    // The version is what sends the helper down the upgrade path. Left at 0, the file would count
    // as one with our tables but no schema version, and would be refused.
    c.setUserVersion(1);
}
} // namespace

TEST_F(DatabaseTest, UpgradeFromVersionOneAddsOnlyTheMissingColumns) {
    struct Case {
        const char* name;
        std::string presentColumns;
    };
    // SQLite refuses to add a column whose name is already there, so the upgrade has to look
    // first. In the second case weatherTemp and weatherWindDir exist, and only weatherWindSpeed
    // and weatherCondition are left to add; in the third nothing is.
    const Case cases[] = {
        {"none there", ""},
        {"some there", ", weatherTemp REAL, weatherWindDir TEXT"},
        {"all there",
         ", weatherTemp REAL, weatherWindSpeed REAL, weatherWindDir TEXT, weatherCondition TEXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        writeVersionOneFile(dir.path(), c.presentColumns);
        test::LogCapture log;
        DatabaseHelper db(dir.path());
        test::await(db.initializeDatabase());
        EXPECT_TRUE(log.contains("[Database] Upgrade-Handler ausgelöst. Altwersion: 1, Neuversion: 5"));
        EXPECT_TRUE(log.contains("[Database] Schema-Upgrade auf Version 2 erfolgreich abgeschlossen"));
        // This line is logged when adding the columns fails, so its absence shows that existing
        // columns were skipped rather than run into.
        EXPECT_FALSE(log.contains("[Database] Fehler oder Wetterspalten existierten bereits: "));
        EXPECT_TRUE(log.contains("[Database] Caches erfolgreich initialisiert!"));
        {
            sql::Connection raw(dir.path() + "/Feldora/feldora.db");
            EXPECT_EQ(raw.userVersion(), 5);
        }
        ASSERT_EQ(db.getAllIncidents().size(), 1u);
        // Every later save writes all four weather columns: it must work.
        Incident edited = db.getAllIncidents()[0].copy({.keyword = "B2"});
        test::await(db.saveIncident(edited));
        ASSERT_EQ(db.getAllIncidents().size(), 1u);
        EXPECT_EQ(db.getAllIncidents()[0].keyword(), "B2");
    }
}

TEST_F(DatabaseTest, FailedUpgradeLeavesVersionOneAndTheFileUnused) {
    // A view named like a column's table cannot be altered: the upgrade fails midway.
    test::TempDir dir;
    writeVersionOneFile(dir.path(), "");
    {
        // Renaming keeps the data and frees the name for the view. Reading through the view still
        // works, so the trouble first shows when the upgrade wants to alter it.
        sql::Connection c(dir.path() + "/Feldora/feldora.db");
        c.exec("ALTER TABLE incidents RENAME TO incidents_old");
        c.exec("CREATE VIEW incidents AS SELECT * FROM incidents_old");
    }
    test::LogCapture log;
    DatabaseHelper db(dir.path());
    test::await(db.initializeDatabase());
    // The message mentions columns that already exist, yet it is logged here for another failure:
    // it stands for any error met in this step, with SQLite's text after the colon.
    EXPECT_TRUE(log.contains("[Database] Fehler oder Wetterspalten existierten bereits: "));
    EXPECT_FALSE(log.contains("[Database] Schema-Upgrade auf Version 2 erfolgreich abgeschlossen"));
    EXPECT_FALSE(db.isOpen());
    ASSERT_TRUE(db.openFailure().has_value());
    sql::Connection raw(dir.path() + "/Feldora/feldora.db");
    // The version must not move ahead of the columns. With version 1 still in the file, a later
    // start takes the upgrade path again instead of treating the half-done schema as finished.
    EXPECT_EQ(raw.userVersion(), 1);
}

TEST_F(DatabaseTest, NewerVersionIsOpenedWithoutRewritingIt) {
    // Builds a complete file and closes it at once, so the next line can change its version with
    // no helper attached.
    open().reset();
    // One above the version this program writes. All the tables it needs are there, so the file is
    // opened with a warning; a newer file that lacks one of them is refused, as the version 99
    // case of another test shows.
    raw("PRAGMA user_version = 6");
    test::LogCapture log;
    auto db = open();
    EXPECT_TRUE(db->isOpen());
    EXPECT_TRUE(log.contains("[Database] Warnung: Die Datenbank hat Version 6"));
    test::await(db->saveSetting("theme_mode", "dark"));
    sql::Connection c(path());
    // Checked after a write, so that both opening and saving are shown to leave the newer number
    // alone. Setting it back to 5 would make the newer program upgrade a file it had already
    // upgraded.
    EXPECT_EQ(c.userVersion(), 6);
}

TEST_F(DatabaseTest, UnusableFileIsLeftUntouchedAndNamed) {
    // make puts the unusable thing at the given path. The two texts are looked for in different
    // places: reason in openFailure(), raw in the log and not in openFailure().
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> make;
        const char* reason; // German, for the screen
        const char* raw;    // SQLite's own text, for the log
    };
    // As long as one common database page, so the file is neither empty, which SQLite would accept
    // as a new database, nor too short to have a header.
    const std::string garbage(4096, 'x');
    const Case cases[] = {
        {"garbage file",
         [&](const std::string& file) {
             g_file_set_contents(file.c_str(), garbage.data(), gssize(garbage.size()), nullptr);
         },
         "keine Feldora-Datenbank", "not a database"},
        {"folder in its place", [](const std::string& file) { g_mkdir_with_parents(file.c_str(), 0755); },
         "kann nicht geöffnet werden", "unable to open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        g_mkdir_with_parents((dir.path() + "/Feldora").c_str(), 0755);
        const std::string file = dir.path() + "/Feldora/feldora.db";
        c.make(file);
        test::LogCapture log;
        DatabaseHelper db(dir.path());
        test::await(db.initializeDatabase());
        EXPECT_FALSE(db.isOpen());
        ASSERT_TRUE(db.openFailure().has_value());
        EXPECT_NE(db.openFailure()->find(c.reason), std::string::npos) << *db.openFailure();
        EXPECT_EQ(db.filePath(), file);
        EXPECT_EQ(db.openFailure()->find(c.raw), std::string::npos) << *db.openFailure();
        EXPECT_TRUE(log.contains("KRITISCHER FEHLER bei SQLite-Initialisierung: "));
        EXPECT_TRUE(log.contains(c.raw));
        // Only the garbage case leaves a regular file to compare; in the other case the path is a
        // folder. The bytes are taken with their length, and the buffer GLib allocated has to be
        // given back with g_free.
        if (g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
            gchar* contents = nullptr;
            gsize length = 0;
            ASSERT_TRUE(g_file_get_contents(file.c_str(), &contents, &length, nullptr));
            EXPECT_EQ(std::string(contents, length), garbage);
            g_free(contents);
        }
        // Opening in WAL mode would leave a -wal file beside the database, a sign that something
        // was written before the file was judged.
        EXPECT_FALSE(g_file_test((file + "-wal").c_str(), G_FILE_TEST_EXISTS));
    }
}

TEST_F(DatabaseTest, RefusedSchemaFilesKeepEveryByte) {
    // Each file starts as a complete file of our schema in rollback-journal mode and is then spoilt.
    struct Case {
        const char* name;
        const char* spoil;
        const char* reason;
    };
    // What must be there depends on the version in the file. A version 3 file without
    // incident_positions is upgraded, because that table came with version 4; at version 4 its
    // absence is damage. The last case therefore drops planned_alarms as well, which a version 4
    // file lacks by nature, and still expects the complaint to name incident_positions.
    const Case cases[] = {
        {"version 0 with our tables", "PRAGMA user_version = 0", "keine Schemaversion"},
        {"version 99 without alarm_loops", "DROP TABLE alarm_loops; PRAGMA user_version = 99",
         "fehlt die Tabelle alarm_loops"},
        {"version 2 without units",
         "DROP TABLE units; DROP TABLE incident_participation; PRAGMA user_version = 2",
         "fehlt die Tabelle units"},
        {"version 1 without the chronicle", "DROP TABLE timeline_entries; PRAGMA user_version = 1",
         "fehlt die Tabelle timeline_entries"},
        {"this version without a unit column", "ALTER TABLE units DROP COLUMN pagerLoop",
         "fehlen Spalten: pagerLoop"},
        {"this version without the positions", "DROP TABLE incident_positions",
         "fehlt die Tabelle incident_positions"},
        {"this version without the timed alarms", "DROP TABLE planned_alarms",
         "fehlt die Tabelle planned_alarms"},
        {"version 4 without the positions",
         "DROP TABLE incident_positions; DROP TABLE planned_alarms; PRAGMA user_version = 4",
         "fehlt die Tabelle incident_positions"},
    };
    // Reads the file as raw bytes. When reading fails GLib leaves the pointer null, hence the
    // guard; the test is then already marked as failed.
    auto contents = [](const std::string& file) {
        gchar* data = nullptr;
        gsize length = 0;
        EXPECT_TRUE(g_file_get_contents(file.c_str(), &data, &length, nullptr));
        std::string out(data ? data : "", length);
        g_free(data);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string file = dir.path() + "/Feldora/feldora.db";
        {
            // The helper itself builds the file, so apart from the spoiling it is a genuine one.
            // The block ends its connection before the file is altered.
            DatabaseHelper made(dir.path());
            test::await(made.initializeDatabase());
            ASSERT_TRUE(made.isOpen());
        }
        {
            sql::Connection spoil(file);
            spoil.exec(c.spoil);
            // Leaving WAL mode moves the logged changes into the main file, so comparing that one
            // file covers everything. The mode is also noted in the file's header: a helper that
            // switched to WAL before its checks would change those bytes and be caught.
            spoil.exec("PRAGMA journal_mode = DELETE");
        }
        const std::string before = contents(file);
        // An SQLite header alone takes 100 bytes. Without this check two failed, empty reads would
        // count as equal.
        ASSERT_GT(before.size(), 100u);
        test::LogCapture log;
        DatabaseHelper db(dir.path());
        test::await(db.initializeDatabase());
        EXPECT_FALSE(db.isOpen());
        ASSERT_TRUE(db.openFailure().has_value());
        EXPECT_NE(db.openFailure()->find(c.reason), std::string::npos) << *db.openFailure();
        // This is SQLite's wording when a table is created twice. It would appear if the version 0
        // file were taken for a new one and the schema built on top of our tables.
        EXPECT_EQ(db.openFailure()->find("already exists"), std::string::npos) << *db.openFailure();
        // Compared outside the macro, so a failure prints the short message and not the whole
        // binary content twice.
        EXPECT_TRUE(contents(file) == before) << "the refused file was changed";
        EXPECT_FALSE(g_file_test((file + "-wal").c_str(), G_FILE_TEST_EXISTS));
        EXPECT_FALSE(g_file_test((file + "-journal").c_str(), G_FILE_TEST_EXISTS));
    }
}

TEST_F(DatabaseTest, BadTextsAndNonsenseOptionalValuesHideNothing) {
    auto db = open();
    // One byte that is no UTF-8 in a keyword, a chronicle line and a callsign; nonsense in the
    // optional weather, position and loop target columns; a settings row without a key.
    raw("INSERT INTO incidents VALUES ('i1','2025-001',CAST(X'4272616E64FF' AS TEXT),'Weg','high','R','',"
        "'active',X'01','warm',NULL,X'02',NULL)");
    raw("INSERT INTO timeline_entries VALUES ('t1','i1','2025-05-17T10:00:01.000',CAST(X'4CF6736368' AS "
        "TEXT))");
    raw("INSERT INTO units VALUES ('u1',CAST(X'466CFF' AS "
        "TEXT),'HLF','status3','2025-05-17T14:03:09.120','i1',"
        "'nord','süd',NULL,9,4,0)");
    // Names nobody: a target list that is a blob instead of text is read as empty, and the loop
    // itself is kept.
    raw("INSERT INTO alarm_loops VALUES ('l1','Schleife','', X'00FF')");
    // SQLite allows NULL in a TEXT PRIMARY KEY, so such a row can really exist. It is logged and
    // passed over, and the good row after it must still be read.
    raw("INSERT INTO settings VALUES (NULL, 'x')");
    raw("INSERT INTO settings VALUES ('theme_mode', 'dark')");
    test::LogCapture log;
    // The rows were written past the helper, so its caches do not know them yet.
    test::await(db->reload());

    auto incidents = db->getAllIncidents();
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0].keyword(), "Brand\uFFFD");
    // 'warm' cannot be turned into a number, so SQLite keeps it as text even in a REAL column. The
    // reader gives such an optional value up and keeps the incident; the same goes for the blobs
    // in the channel and the wind direction.
    EXPECT_EQ(incidents[0].weatherTemp(), std::nullopt);
    EXPECT_EQ(incidents[0].radioChannelId(), std::nullopt);
    EXPECT_EQ(incidents[0].weatherWindDir(), std::nullopt);
    ASSERT_EQ(incidents[0].timeline().size(), 1u);
    EXPECT_EQ(incidents[0].timeline()[0].message(), "L\uFFFDsch");
    // The unit is joined to the incident by its assignedIncidentId, even though its callsign and
    // its position were damaged.
    ASSERT_EQ(incidents[0].assignedUnits().size(), 1u);
    auto units = db->getAllUnits();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].callsign(), "Fl\uFFFD");
    EXPECT_EQ(units[0].latitude(), std::nullopt);
    ASSERT_EQ(db->getAllAlarmLoops().size(), 1u);
    EXPECT_TRUE(db->getAllAlarmLoops()[0].targetUnitIds().empty());
    EXPECT_EQ(db->getSetting("theme_mode"), "dark");
    // Everything read can be written as a message again.
    EXPECT_NO_THROW((void)incidents[0].toMap().dump());
    EXPECT_TRUE(log.contains("[Database] Ungültige Zeichen in Tabelle incidents, Zeile 1"));
    EXPECT_TRUE(log.contains("[Database] Ungültige Zeichen in Tabelle timeline_entries, Zeile 1"));
    EXPECT_TRUE(
        log.contains("[Database] Unlesbarer Wert in Spalte \"weatherTemp\" (Tabelle incidents, Zeile 1)"));
    EXPECT_TRUE(log.contains("[Database] Unlesbarer Wert in Spalte \"latitude\" (Tabelle units, Zeile 1)"));
    EXPECT_TRUE(log.contains("Fehler beim Parsen einer Einstellung"));
}

TEST_F(DatabaseTest, RowsAreReadLenientlyOrSkippedWithALogLine) {
    auto db = open();
    raw("INSERT INTO units VALUES ('u1','Florian 1','HLF','  STATUS4ONSCENE "
        "','2025-05-17T14:03:09.120',NULL,NULL,NULL,"
        "NULL,9,4,0)");
    raw("INSERT INTO units VALUES ('u2','Florian "
        "2','LF','status9','2025-05-17T14:03:09.120',NULL,1,2,NULL,0,0,"
        "0)");
    raw("INSERT INTO units VALUES ('u3','Florian "
        "3','LF','status1ReadyRadio','gestern',NULL,NULL,NULL,NULL,1,1,0)");
    raw("INSERT INTO alarm_loops VALUES ('l1','Komma','', 'u1,,u2')");
    raw("INSERT INTO alarm_loops VALUES ('l2','Leer','', '')");
    raw("INSERT INTO alarm_loops VALUES ('l3','JSON','', '[\"u1\",\"u2\"]')");
    raw("INSERT INTO incidents VALUES "
        "('i1','2025-001','B1','Weg','dringend','R','','unbekannt',NULL,NULL,NULL,NULL,"
        "NULL)");
    raw("INSERT INTO timeline_entries VALUES ('3','i1','2025-05-17T10:00:03.000','drei')");
    raw("INSERT INTO timeline_entries VALUES ('1','i1','2025-05-17T10:00:01.000','eins')");
    raw("INSERT INTO timeline_entries VALUES ('2','i1','2025-05-17T10:00:02.000','zwei')");
    test::LogCapture log;
    test::await(db->reload());

    auto units = db->getAllUnits();
    ASSERT_EQ(units.size(), 2u);
    // Spaces around the stored status and its upper and lower case do not matter. An unknown one,
    // here status9 of the second unit, becomes status2ReadyStation instead of costing the vehicle.
    EXPECT_EQ(units[0].currentStatus(), FmsStatus::status4OnScene);
    EXPECT_EQ(units[1].currentStatus(), FmsStatus::status2ReadyStation);
    EXPECT_EQ(units[1].latitude(), 1.0);
    // A time stamp has no such fallback: 'gestern' cannot be read, so the third vehicle is left
    // out and two of the three remain. The log line names it by its callsign.
    EXPECT_TRUE(log.contains("[Database-Fehler] Fehler beim Parsen von Fahrzeug Florian 3: "));

    auto loops = db->getAllAlarmLoops();
    ASSERT_EQ(loops.size(), 3u);
    // Target lists are accepted in two forms, separated by commas or as a JSON array. The empty
    // piece between the two commas of 'u1,,u2' is dropped, and an empty text gives an empty list
    // rather than one empty id.
    EXPECT_EQ(loops[0].targetUnitIds(), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_TRUE(loops[1].targetUnitIds().empty());
    EXPECT_EQ(loops[2].targetUnitIds(), (std::vector<std::string>{"u1", "u2"}));

    auto incidents = db->getAllIncidents();
    ASSERT_EQ(incidents.size(), 1u);
    // Unknown words fall back to fixed values, 'dringend' to medium and 'unbekannt' to dispatched,
    // so the incident stays visible.
    EXPECT_EQ(incidents[0].priority(), IncidentPriority::medium);
    EXPECT_EQ(incidents[0].status(), IncidentStatus::dispatched);
    std::vector<std::string> messages;
    for (const auto& e : incidents[0].timeline()) {
        messages.push_back(e.message());
    }
    // The lines were inserted as three, one, two; an incident's chronicle comes out by time, not
    // in the order of the rows.
    EXPECT_EQ(messages, (std::vector<std::string>{"eins", "zwei", "drei"}));
}

TEST_F(DatabaseTest, SaveIncidentBindsExactlyItsUnitsAndChannel) {
    auto db = open();
    for (const char* id : {"u1", "u2", "u3"}) {
        test::await(db->saveUnit(makeUnit(id, std::string("F-") + id)));
    }
    test::await(db->saveRadioChannel(RadioChannel("c1", "Kanal 1", std::nullopt)));
    test::await(db->saveRadioChannel(RadioChannel("c2", "Kanal 2", std::nullopt)));
    test::await(db->saveIncident(
        makeIncident("other", "2025-002", IncidentStatus::active, {makeUnit("u3", "F-u3")})));
    test::await(db->saveIncident(makeIncident("i1", "2025-001", IncidentStatus::active,
                                              {makeUnit("u1", "F-u1"), makeUnit("u2", "F-u2")}, "c1")));
    test::await(db->addTimelineEntry("i1", "Einsatz übernommen / gestartet."));

    // u2 lost, u3 moved over from the other incident, channel changed.
    test::await(db->saveIncident(makeIncident("i1", "2025-001", IncidentStatus::active,
                                              {makeUnit("u1", "F-u1"), makeUnit("u3", "F-u3")}, "c2")));
    // Goes through the helper's current list on every call and returns a copy, so each check sees
    // the state after the latest save. An id that is not found throws, which ends the test with a
    // clear message.
    auto byId = [&](const std::string& id) {
        for (const Unit& u : db->getAllUnits()) {
            if (u.id() == id)
                return u;
        }
        throw std::runtime_error("missing " + id);
    };
    EXPECT_EQ(byId("u1").assignedIncidentId(), "i1");
    // The list passed to the save is the whole truth: u2 is freed because it is no longer in it,
    // and u3 leaves the other incident because it can belong to one only.
    EXPECT_EQ(byId("u2").assignedIncidentId(), std::nullopt);
    EXPECT_EQ(byId("u3").assignedIncidentId(), "i1");
    auto channels = db->getAllRadioChannels();
    EXPECT_EQ(channels[0].assignedIncidentId(), std::nullopt);
    EXPECT_EQ(channels[1].assignedIncidentId(), "i1");
    // The incident named other was saved first, so i1 is the second in the list; saving i1 again
    // does not change that.
    const Incident i1 = db->getAllIncidents()[1];
    EXPECT_EQ(i1.assignedUnits().size(), 2u);
    // The incident passed in carried no lines, so what is in the file must not be overwritten with
    // the object's empty chronicle.
    EXPECT_EQ(i1.timeline().size(), 1u) << "saving keeps the chronicle";

    // Without a channel the former one is released.
    test::await(db->saveIncident(makeIncident("i1", "2025-001", IncidentStatus::active, {})));
    EXPECT_EQ(db->getAllRadioChannels()[1].assignedIncidentId(), std::nullopt);
}

TEST_F(DatabaseTest, DeleteIncidentFreesUnitsChannelAndChronicle) {
    auto db = open();
    test::await(db->saveUnit(makeUnit("u1", "F1", FmsStatus::status4OnScene)));
    test::await(db->saveUnit(makeUnit("u2", "F2", FmsStatus::status3Assigned)));
    test::await(db->saveRadioChannel(RadioChannel("c1", "Kanal 1", std::nullopt)));
    test::await(db->saveAlarmLoop(AlarmLoop("l1", "Alle", "", {"u1", "u2"})));
    test::await(db->saveIncident(makeIncident("i1", "2025-001", IncidentStatus::active,
                                              {makeUnit("u1", "F1"), makeUnit("u2", "F2")}, "c1")));
    test::await(db->addTimelineEntry("i1", "eins"));
    // Taken before the deletion, as the value that must survive the change of status.
    DateTime stamp = db->getAllUnits()[0].statusTimestamp();

    test::await(db->deleteIncident("i1"));
    EXPECT_TRUE(db->getAllIncidents().empty());
    for (const Unit& u : db->getAllUnits()) {
        // Both vehicles end in this status, whatever they were in before: one was stored on scene,
        // the other assigned.
        EXPECT_EQ(u.currentStatus(), FmsStatus::status2ReadyStation);
        EXPECT_EQ(u.assignedIncidentId(), std::nullopt);
    }
    EXPECT_EQ(db->getAllUnits()[0].statusTimestamp(), stamp) << "the timestamp is left as it is";
    EXPECT_EQ(db->getAllRadioChannels()[0].assignedIncidentId(), std::nullopt);
    EXPECT_TRUE(db->getAllTimelineEntries().empty());

    test::await(db->saveSetting("crew_code_u1", "CREW2345"));
    test::await(db->saveSetting("crew_code_u2", "CREW6789"));
    test::await(db->deleteUnit("u1"));
    // Deleting a vehicle does not clean the alarm loops. u1 remains as a target, so whoever reads
    // a loop has to expect ids with no unit behind them.
    EXPECT_EQ(db->getAllAlarmLoops()[0].targetUnitIds(), (std::vector<std::string>{"u1", "u2"}));
    // The deleted vehicle's crew code goes with it; the other vehicle keeps its own.
    EXPECT_EQ(db->getSetting("crew_code_u1"), std::nullopt);
    EXPECT_EQ(db->getSetting("crew_code_u2"), "CREW6789");
}

// A file of the version before (no table of positions) is upgraded in place: the table is added,
// every incident and chronicle line is kept, and a position can be stored at once.
TEST_F(DatabaseTest, UpgradeFromVersionThreeAddsThePositionsAndKeepsTheData) {
    {
        auto db = open();
        test::await(db->saveIncident(makeIncident("i1", "2025-001", IncidentStatus::active)));
        test::await(db->addTimelineEntry("i1", "Lage erkundet"));
    }
    // Takes away what versions 4 and 5 added, so the file really looks like version 3. Changing
    // only the number would leave tables the upgrade is meant to create.
    raw("DROP TABLE incident_positions; DROP TABLE planned_alarms; PRAGMA user_version = 3");
    test::LogCapture log;
    auto db = open();
    ASSERT_TRUE(db->isOpen()) << db->openFailure().value_or("");
    EXPECT_TRUE(log.contains("[Database] Upgrade-Handler ausgelöst. Altwersion: 3, Neuversion: 5"));
    // The upgrade starts at the step after the file's version; the one for the weather columns
    // belongs to version 2 and must not run again.
    EXPECT_FALSE(log.contains("Version 2 erfolgreich"));
    {
        sql::Connection c(path());
        EXPECT_EQ(c.userVersion(), 5);
        // The statement cannot even be prepared unless the table exists; the count of 0 then shows
        // that no position was invented for the old incident.
        auto s = c.prepare("SELECT count(*) FROM incident_positions");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.integer(0), 0);
    }
    ASSERT_EQ(db->getAllIncidents().size(), 1u);
    const Incident kept = db->getAllIncidents()[0];
    EXPECT_EQ(kept.incidentNumber(), "2025-001");
    ASSERT_EQ(kept.timeline().size(), 1u);
    EXPECT_EQ(kept.timeline()[0].message(), "Lage erkundet");
    EXPECT_FALSE(kept.position());
    // Uses the incident's own address, because a position found for any other text would not be
    // stored.
    test::await(db->saveIncidentPosition("i1", {51.79, 11.14, kept.address()}));
    ASSERT_TRUE(db->getAllIncidents()[0].position());
}

// A position is kept for the address it was found for: the first one found stays, one found for
// another address text is not stored, and after the address changed the old one is no position of
// the incident any more until one is found for the new text. It is read back after a restart and
// goes with the incident.
TEST_F(DatabaseTest, IncidentPositionIsKeptForItsAddressAcrossARestart) {
    // Has to match the address that makeIncident gives its incidents, otherwise the positions
    // below would be turned away like the one for Bahnhofstraße 9.
    const std::string address = "Hauptstraße 1, Musterstadt";
    {
        auto db = open();
        test::await(db->saveIncident(makeIncident("i1", "2025-001")));
        test::await(db->saveIncident(makeIncident("i2", "2025-002")));
        test::await(db->saveIncidentPosition("i1", {52.0, 11.0, "Bahnhofstraße 9"}));
        EXPECT_FALSE(db->getAllIncidents()[0].storedPosition()) << "found for another address";
        test::await(db->saveIncidentPosition("i1", {51.5, 11.25, address}));
        // Same incident and same address as the line before, but other coordinates: it must have
        // no effect, as the check for 51.5 and 11.25 after the restart shows.
        test::await(db->saveIncidentPosition("i1", {40.0, 10.0, address}));
        test::await(db->saveIncidentPosition("i2", {-33.5, -70.75, address}));
    }
    auto db = open();
    // Returns a copy from the present list on each call, so a result taken before a write does not
    // follow later changes.
    auto find = [&](const std::string& id) {
        for (const Incident& i : db->getAllIncidents()) {
            if (i.id() == id) {
                return i;
            }
        }
        throw std::runtime_error("no incident " + id);
    };
    ASSERT_TRUE(find("i1").position());
    EXPECT_EQ(*find("i1").position(), (IncidentPosition{51.5, 11.25, address})) << "the first one is kept";
    EXPECT_EQ(*find("i2").position(), (IncidentPosition{-33.5, -70.75, address}));
    // Through the wire form as well.
    EXPECT_EQ(Incident::fromMap(find("i1").toMap()), find("i1"));
    // Compared separately as well, so that the position is checked even if comparing two incidents
    // should not take it into account.
    EXPECT_EQ(Incident::fromMap(find("i1").toMap()).position(), find("i1").position());

    // Saving the incident again keeps its position; a new address leaves it without one.
    test::await(db->saveIncident(find("i1").copy({.keyword = "B4"})));
    EXPECT_TRUE(find("i1").position());
    test::await(db->saveIncident(find("i1").copy({.address = "Marktplatz 2, Musterstadt"})));
    EXPECT_FALSE(find("i1").position());
    // The rule that the first one stays holds per address. The stored row belongs to the old text,
    // so this one takes its place.
    test::await(db->saveIncidentPosition("i1", {51.6, 11.3, "Marktplatz 2, Musterstadt"}));
    ASSERT_TRUE(find("i1").position());
    EXPECT_EQ(find("i1").position()->latitude, 51.6);

    test::await(db->deleteIncident("i1"));
    // Looks at the table itself: once the incident is gone, the helper's lists could not show a
    // position row left behind. Exactly one row, that of i2, may remain.
    sql::Connection c(path());
    auto s = c.prepare("SELECT incidentId FROM incident_positions");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "i2");
    EXPECT_FALSE(s.step());
}

TEST_F(DatabaseTest, WriteBeforeOpenFails) {
    DatabaseHelper db(docs.path());
    // Written out instead of EXPECT_THROW because the text matters too: it is shown to the user as
    // it is.
    try {
        test::await(db.saveSetting("theme_mode", "dark"));
        FAIL() << "write without connection must fail";
    } catch (const DatabaseStateError& e) {
        EXPECT_STREQ(e.what(), "Datenbank wurde nicht initialisiert. Zuerst initializeDatabase() aufrufen.");
    }
    EXPECT_THROW(db.database(), DatabaseStateError);
    // Reading is milder than writing: before the file is opened the caches are simply empty, while
    // a write or a call of database() throws.
    EXPECT_TRUE(db.getAllUnits().empty());
}

TEST_F(DatabaseTest, SettingSavedTwiceKeepsOneRow) {
    auto db = open();
    test::await(db->saveSetting("home_address", "Alt"));
    test::await(db->saveSetting("home_address", "Neu"));
    EXPECT_EQ(db->getSetting("home_address"), "Neu");
    sql::Connection c(path());
    auto s = c.prepare("SELECT COUNT(*) FROM settings");
    s.step();
    // Counts the rows in the file, since the cache would show the new value even if both rows had
    // been kept. It also shows that a new file starts without settings of its own.
    EXPECT_EQ(s.integer(0), 1);
}

TEST_F(DatabaseTest, ChangeNotificationOncePerWriteAfterTheCurrentTask) {
    auto db = open();
    // Opening may have left a notification waiting in the loop. It is delivered here, before the
    // counter is connected, so the counter sees only the writes that follow.
    test::drainLoop();
    int fired = 0;
    db->onDataChanged().connect([&] { ++fired; });
    test::await(db->saveSetting("a", "1"));
    // The write is already finished, but its notification is only queued. A listener therefore
    // never runs in the middle of the code that did the saving.
    EXPECT_EQ(fired, 0) << "delivered after the current task";
    test::drainLoop();
    EXPECT_EQ(fired, 1);
    // A failing write neither refreshes nor notifies.
    raw("DROP TABLE settings");
    // With its table gone the write must fail. The counter staying at 1 shows that the
    // notification depends on success and is not sent for the attempt.
    EXPECT_THROW(test::await(db->saveSetting("a", "2")), sql::Error);
    test::drainLoop();
    EXPECT_EQ(fired, 1);
}

TEST_F(DatabaseTest, ChronicleIdsAreNeverReusedWithinOneMillisecond) {
    auto db = open();
    // Two helpers share the file but not their memory, so a counter kept inside one of them would
    // not be enough to keep the ids apart.
    auto other = open(); // another window's connection to the same file
    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i) {
        // The writes alternate between the two helpers and follow each other quickly, so several
        // can fall into the same millisecond. The incident i1 is not stored in this test; lines
        // are accepted without it.
        ids.push_back(
            test::await((i % 2 ? other : db)->addTimelineEntry("i1", "Zeile " + std::to_string(i))).id());
    }
    std::set<std::string> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size());
    // Half of the lines came through the other helper, so the count is taken from a full read. Had
    // an id been used twice with the row replaced, fewer than 20 would be left.
    test::await(db->reload());
    EXPECT_EQ(db->getAllTimelineEntries().size(), 20u) << "no entry replaced another";
    for (const std::string& id : ids) {
        EXPECT_TRUE(std::all_of(id.begin(), id.end(), ::isdigit)) << id;
    }
}

TEST_F(DatabaseTest, WaitsForAnotherConnectionsWriteLock) {
    auto db = open();
    // Shared by two threads, hence atomic.
    std::atomic<bool> locked{false};
    std::thread holder([&] {
        sql::Connection c(path());
        c.exec("BEGIN IMMEDIATE");
        c.exec("INSERT INTO settings VALUES ('from_other', 'x')");
        // Set only once the lock is held. If it came before BEGIN IMMEDIATE, the main thread could
        // save first and the test would pass without any waiting.
        locked = true;
        // 300000 microseconds, 0.3 seconds: long enough for the save to meet the lock, and it must
        // be shorter than the helper's own wait.
        g_usleep(300000);
        c.exec("COMMIT");
    });
    while (!locked) {
        g_usleep(1000);
    }
    EXPECT_NO_THROW(test::await(db->saveSetting("mine", "y")));
    holder.join();
    // The helper never wrote this row. Its refresh after its own write has to pick up what the
    // other connection committed in the meantime.
    EXPECT_EQ(db->getSetting("from_other"), "x");
    EXPECT_EQ(db->getSetting("mine"), "y");
}

TEST_F(DatabaseTest, CachesAfterOwnWritesEqualAFullRead) {
    // The refresh after a chronicle line or a stored incident reads only what the write changed;
    // the caches must come out as reading the whole file gives them.
    auto db = open();
    test::await(db->saveUnit(makeUnit("u1", "Florian 1")));
    test::await(db->saveUnit(makeUnit("u2", "Florian 2")));
    test::await(db->saveIncident(makeIncident("i1", "2026-001")));
    test::await(db->saveIncident(
        makeIncident("i2", "2026-002", IncidentStatus::active, {makeUnit("u1", "Florian 1")})));
    test::await(db->saveIncident(makeIncident("i3", "2026-003")));
    // Opens a second helper, which reads the whole file, and sets its lists against those kept up
    // to date step by step. The order counts as well as the content. The size is asserted first so
    // the loop cannot run past the shorter list; that assertion leaves only this lambda, not the
    // test.
    auto compare = [&](const char* step) {
        SCOPED_TRACE(step);
        auto fresh = open();
        EXPECT_EQ(db->getAllTimelineEntries(), fresh->getAllTimelineEntries());
        EXPECT_EQ(db->getAllUnits(), fresh->getAllUnits());
        ASSERT_EQ(db->getAllIncidents().size(), fresh->getAllIncidents().size());
        for (size_t i = 0; i < fresh->getAllIncidents().size(); ++i) {
            EXPECT_EQ(db->getAllIncidents()[i], fresh->getAllIncidents()[i]) << i;
        }
    };
    test::await(db->addTimelineEntry("i2", "Erste Zeile"));
    test::await(db->addTimelineEntry("i1", "Andere Lage"));
    test::await(db->addTimelineEntry("i2", "Zweite Zeile"));
    compare("chronicle lines");
    // A line whose time lies before the last one of its incident is sorted in, not appended.
    raw("UPDATE timeline_entries SET timestamp = '2099-01-01T00:00:00.000' WHERE message = 'Erste Zeile'");
    test::await(db->reload());
    test::await(db->addTimelineEntry("i2", "Dritte Zeile"));
    compare("line sorted before a later one");
    // The order goes from i1, i2, i3 to i2, i3, i1, because storing the row again places it last.
    // The cache has to move its entry in the same way.
    test::await(db->saveIncident(db->getAllIncidents().front().copy({.keyword = "TH 2"})));
    compare("first incident stored again moves to the end");
    test::await(db->saveIncident(makeIncident("i4", "2026-004")));
    test::await(
        db->saveUnitState(db->getAllUnits().back().copy({.currentStatus = FmsStatus::status3Assigned})));
    compare("new incident and a unit status");
    // Another connection's write in between: the next own write sees it too.
    auto other = open();
    // Written behind this helper's back. If its next refresh took in only its own new line, this
    // one would be missing from the cache.
    test::await(other->addTimelineEntry("i3", "Von nebenan"));
    test::await(db->addTimelineEntry("i3", "Von hier"));
    compare("after another connection's line");
    ASSERT_EQ(db->getAllIncidents().size(), 4u);
    // An incident stored with its chronicle line (a take-over): both in one write.
    test::drainLoop();
    int fired = 0;
    db->onDataChanged().connect([&] { ++fired; });
    test::await(db->saveIncident(db->getAllIncidents().front().copy({.status = IncidentStatus::active}),
                                 std::string("Einsatz übernommen / gestartet.")));
    test::drainLoop();
    EXPECT_EQ(fired, 1) << "one write, one notification";
    compare("incident with its chronicle line");
    // Erste Zeile is stamped 2099 and yet is not the last one: this overall list does not follow
    // the time stamps, unlike the chronicle inside an incident.
    EXPECT_EQ(db->getAllTimelineEntries().back().message(), "Einsatz übernommen / gestartet.");
}

TEST_F(DatabaseTest, IncidentAndItsChronicleLineAreStoredTogetherOrNotAtAll) {
    auto db = open();
    test::await(db->saveIncident(makeIncident("i1", "2026-001")));
    // The chronicle cannot be written: the incident's new state is not stored either.
    raw("CREATE TRIGGER no_lines BEFORE INSERT ON timeline_entries BEGIN SELECT RAISE(ABORT, 'voll'); END");
    EXPECT_THROW(test::await(db->saveIncident(makeIncident("i1", "2026-001", IncidentStatus::active),
                                              std::string("Einsatz übernommen / gestartet."))),
                 sql::Error);
    auto fresh = open();
    // Read by a new helper, hence from the file and not from a cache. The old state shows that the
    // incident's part was rolled back together with the line.
    EXPECT_EQ(fresh->getAllIncidents().front().status(), IncidentStatus::dispatched);
    EXPECT_TRUE(fresh->getAllTimelineEntries().empty());
}

TEST(SqliteReasonTest, EverySqliteFailureHasAGermanReason) {
    struct Case {
        int code;
        const char* reason;
    };
    // Extended codes carry their basic code in the lowest eight bits: SQLITE_IOERR_WRITE is 778,
    // and 778 modulo 256 is 10, SQLITE_IOERR. Such pairs must give the same reason.
    // SQLITE_MISMATCH has no sentence of its own and shows the fallback, which names the number
    // 20.
    const Case cases[] = {
        {SQLITE_FULL, "Der Speicherplatz ist voll"},
        {SQLITE_NOTADB, "keine Feldora-Datenbank"},
        {SQLITE_CORRUPT, "beschädigt"},
        {SQLITE_CORRUPT_INDEX, "beschädigt"},
        {SQLITE_READONLY, "schreibgeschützt"},
        {SQLITE_READONLY_DBMOVED, "schreibgeschützt"},
        {SQLITE_IOERR, "Ein-/Ausgabefehler"},
        {SQLITE_IOERR_WRITE, "Ein-/Ausgabefehler"},
        {SQLITE_IOERR_FSYNC, "Ein-/Ausgabefehler"},
        {SQLITE_BUSY, "gesperrt"},
        {SQLITE_LOCKED, "gesperrt"},
        {SQLITE_CANTOPEN, "kann nicht geöffnet werden"},
        {SQLITE_PERM, "Berechtigung"},
        {SQLITE_NOMEM, "Arbeitsspeicher"},
        {SQLITE_CONSTRAINT_TRIGGER, "abgelehnt"},
        {SQLITE_MISMATCH, "Code 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string reason = sql::germanReason(c.code);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // SQLite's own words never reach the screen.
        EXPECT_EQ(reason.find(sqlite3_errstr(c.code)), std::string::npos) << reason;
    }
}

TEST_F(DatabaseTest, FailedWritesCarrySqlitesTextForTheLogAndAGermanReasonForTheScreen) {
    auto db = open();
    test::await(db->saveIncident(makeIncident("i1", "2026-001")));
    // breakIt changes the writer's own connection, while lockedElsewhere asks for a second
    // connection to hold the lock. raw is expected in what(), reason in the text meant for the
    // screen.
    struct Case {
        const char* name;
        std::function<void(sql::Connection& own)> breakIt;
        bool lockedElsewhere;
        const char* raw;
        const char* reason;
    };
    const Case cases[] = {
        // The file may not grow by a single page: as a full disk is met.
        {"file cannot grow", [](sql::Connection& own) { own.exec("PRAGMA max_page_count = 1"); }, false,
         "database or disk is full", "Der Speicherplatz ist voll"},
        // Another program holds the write lock longer than the wait allows.
        {"locked by another program", [](sql::Connection& own) { sqlite3_busy_timeout(own.handle(), 1); },
         true, "database is locked", "gesperrt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new helper for each case, because the page limit and the shortened wait belong to a
        // connection and would otherwise carry over into the next one.
        auto writer = open();
        sql::Connection other(path());
        // Declared after the connection it works on, so it is destroyed first; being optional, it
        // can also be ended early, before the file is checked.
        std::optional<sql::Transaction> held;
        if (c.lockedElsewhere) {
            held.emplace(other);
        }
        c.breakIt(writer->database());
        // 64 KiB do not fit into the free space of the existing pages, so the file would have to
        // grow. SQLite does not set the page limit below the present size, which means a small
        // text might still have been stored.
        std::string big(64 * 1024, 'x');
        try {
            test::await(writer->saveIncident(makeIncident("i1", "2026-001").copy({.remarks = big})));
            // Marks the failure but goes on, so the lock is still released and the file is still
            // looked at.
            ADD_FAILURE() << "the write was stored";
        } catch (const sql::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.raw), std::string::npos) << e.what();
            // Has to be called inside the handler, as std::current_exception() gives nothing
            // outside it.
            const std::string reason = sql::userReason(std::current_exception());
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
        // Lets go of the lock before another helper is opened on the file, which might otherwise
        // have to wait for it or fail.
        held.reset();
        EXPECT_EQ(open()->getAllIncidents().front().remarks(), makeIncident("i1", "2026-001").remarks());
    }
    // Errors of the program's own are German already and pass unchanged.
    EXPECT_EQ(sql::userReason(std::make_exception_ptr(DatabaseStateError())),
              "Datenbank wurde nicht initialisiert. Zuerst initializeDatabase() aufrufen.");
    // The same error type as SQLite's failures, but made from a text alone: with no SQLite code to
    // translate, the text itself is the reason.
    EXPECT_EQ(sql::userReason(std::make_exception_ptr(sql::Error("Der Ordner ist schreibgeschützt: /x"))),
              "Der Ordner ist schreibgeschützt: /x");
}

// A file of version 4 (no table of timed alarms) is upgraded in place: the table is added and the
// incidents and their positions are kept; a plan can then be stored, is read back with its
// incident after a restart, moves, and goes with the incident.
TEST_F(DatabaseTest, UpgradeFromVersionFourAddsTheTimedAlarmsAndKeepsThem) {
    {
        auto db = open();
        test::await(db->saveIncident(makeIncident("i1", "2025-001")));
        test::await(db->saveIncidentPosition("i1", {51.79, 11.14, db->getAllIncidents()[0].address()}));
    }
    // Removes only what version 5 added; the positions belong to version 4 and stay, with the row
    // stored above.
    raw("DROP TABLE planned_alarms; PRAGMA user_version = 4");
    // The ids are deliberately out of order, so a list that was sorted on the way would be
    // noticed. No such units are stored: a plan may name ids the file does not know.
    const PlannedAlarm plan{DateTime::fromParts(2027, 5, 17, 10, 15, 0), {"u2", "u1"}};
    {
        test::LogCapture log;
        auto db = open();
        ASSERT_TRUE(db->isOpen()) << db->openFailure().value_or("");
        EXPECT_TRUE(log.contains("[Database] Upgrade-Handler ausgelöst. Altwersion: 4, Neuversion: 5"));
        EXPECT_FALSE(log.contains("Version 4 erfolgreich"));
        {
            sql::Connection c(path());
            EXPECT_EQ(c.userVersion(), 5);
        }
        ASSERT_EQ(db->getAllIncidents().size(), 1u);
        EXPECT_TRUE(db->getAllIncidents()[0].position());
        // The new table is empty, so an incident from before the upgrade has no plan until one is
        // saved.
        EXPECT_FALSE(db->getAllIncidents()[0].plannedAlarm());
        test::await(db->savePlannedAlarm("i1", plan));
    }
    auto db = open();
    ASSERT_TRUE(db->getAllIncidents()[0].plannedAlarm());
    EXPECT_EQ(*db->getAllIncidents()[0].plannedAlarm(), plan);
    {
        sql::Connection c(path());
        // Fixes the form in the file, which other versions have to be able to read: the time with
        // milliseconds and without a zone, the ids as a JSON array in the given order.
        auto s = c.prepare("SELECT alarmAt, unitIds FROM planned_alarms WHERE incidentId = 'i1'");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.text(0), "2027-05-17T10:15:00.000");
        EXPECT_EQ(s.text(1), "[\"u2\",\"u1\"]");
    }
    const PlannedAlarm moved{DateTime::fromParts(2027, 5, 17, 11, 40, 0), {"u1"}};
    // An incident has one plan at most, as its id is the key of the table. Unlike a position,
    // where the first one stays, a later plan replaces the earlier one with its time and its
    // units.
    test::await(db->savePlannedAlarm("i1", moved));
    EXPECT_EQ(*db->getAllIncidents()[0].plannedAlarm(), moved);
    test::await(db->deleteIncident("i1"));
    sql::Connection c(path());
    auto s = c.prepare("SELECT count(*) FROM planned_alarms");
    ASSERT_TRUE(s.step());
    // Counted in the table, because with the incident gone the helper could not show a plan that
    // was left over.
    EXPECT_EQ(s.integer(0), 0);
}

// A plan is stored only for a prepared incident that is in the file; a row a script wrote badly is
// left out with a log line and the incident is read all the same.
TEST_F(DatabaseTest, TimedAlarmOnlyForAPreparedIncidentAndBadRowsAreSkipped) {
    auto db = open();
    test::await(db->saveIncident(makeIncident("i1", "2025-001", IncidentStatus::active)));
    test::await(db->saveIncident(makeIncident("i2", "2025-002")));
    const PlannedAlarm plan{DateTime::fromParts(2027, 5, 17, 10, 15, 0), {}};
    // Refused for its state: i1 is active already, so there is nothing left to prepare. The next
    // line is refused because no incident has that id.
    EXPECT_THROW(test::await(db->savePlannedAlarm("i1", plan)), std::runtime_error);
    EXPECT_THROW(test::await(db->savePlannedAlarm("fehlt", plan)), std::runtime_error);
    EXPECT_FALSE(db->getAllIncidents()[0].plannedAlarm());
    struct Case {
        const char* name;
        const char* alarmAt;
        const char* unitIds;
    };
    // Each row is wrong in one respect only. The second shows that the form with commas, which
    // alarm loops accept, is not accepted here; the third is a proper JSON array whose elements
    // are numbers instead of texts.
    const Case cases[] = {
        {"no time", "morgen früh", "[]"},
        {"no list", "2027-05-17T10:15:00", "u1,u2"},
        {"ids that are no texts", "2027-05-17T10:15:00", "[1, 2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the row of the case before, so the table holds a single plan each time and the
        // case is judged alone.
        raw(std::string("INSERT OR REPLACE INTO planned_alarms VALUES ('i2', '") + c.alarmAt + "', '" +
            c.unitIds + "')");
        test::LogCapture log;
        test::await(db->reload());
        ASSERT_EQ(db->getAllIncidents().size(), 2u);
        EXPECT_FALSE(db->getAllIncidents()[1].plannedAlarm());
        // The 2 is the place of i2 among the incidents; in the table of plans there is only one
        // row.
        EXPECT_TRUE(log.contains("[Database] Zeitalarm des Einsatzes in Zeile 2 ist nicht lesbar"));
    }
}
