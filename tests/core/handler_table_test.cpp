// The master's handler table as a whole, and the store verbs that send a fixed series of messages.
#include "core/database/sqlite.h"
#include "core/protocol/master_handlers.h"
#include "core/protocol/messages.h"
#include "core/store/incident_commands.h"
#include "protocol_fixture.h"

#include <set>

using namespace feldora;
using namespace feldora::test;

namespace {

enum class Expect { value, errorAnswer };

struct HandlerCase {
    const char* method;
    Value argument;
    Expect expect;
    Value answer;       // with Expect::value; ignored for getState (checked apart)
    const char* logged; // a log line that must appear, or nullptr
};

// The handler's entry in the table: every failure is logged with its prefix.
std::string failurePrefix(const std::string& method) {
    const MasterHandler* handler = findMasterHandler(method);
    return handler ? handler->failureLog : "";
}

} // namespace

// Every message of the table, sent with an argument of the wrong kind, answers as the protocol
// says: a write that cannot be made reaches the sender as an error answer with a German reason and
// is logged with the entry's prefix, and an argument that is no map counts as an empty map. A name
// the table does not hold answers null.
TEST_F(ProtocolFixture, HandlerTableAnswersWrongArgumentsAsTheProtocolSays) {
    seed({makeUnit("u1", "F1")}, {makeIncident("a", "2026-001")});
    const Value wrong = 42;
    const std::vector<HandlerCase> cases = {
        {"getState", wrong, Expect::value, Value(), nullptr},
        {"create_window", wrong, Expect::value, true, "[Master IPC] Erstelle neues Fenster vom Typ: null"},
        {"set_focused_incident", wrong, Expect::value, true, nullptr},
        {"set_focused_incident", Value{{"incidentId", 5}}, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei set_focused_incident: "},
        {"set_focused_incident", Value{{"incidentId", "gibt-es-nicht"}}, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei set_focused_incident: "},
        {"add_log_entry", wrong, Expect::value, true, nullptr},
        {"add_log_entry", Value{{"message", 5}}, Expect::errorAnswer, Value(), nullptr},
        {"update_unit_status", wrong, Expect::value, true, nullptr},
        {"unassign_unit", wrong, Expect::value, true, nullptr},
        {"close_incident", wrong, Expect::errorAnswer, Value(),
         "[Master IPC] close_incident aufgerufen für ID: null"},
        {"close_incident", Value{{"incidentId", "nope"}}, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei close_incident: "},
        {"ipc_assign_units", wrong, Expect::value, true, nullptr},
        {"open_browser_url", wrong, Expect::value, true, nullptr},
        {"ipc_activate_incident", wrong, Expect::value, true, nullptr},
        {"ipc_activate_incident", Value{{"incidentId", "gibt-es-nicht"}}, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei ipc_activate_incident: "},
        {"ipc_save_incident", wrong, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei ipc_save_incident: "},
        {"ipc_save_incident", nullptr, Expect::errorAnswer, Value(), nullptr},
        {"ipc_delete_incident", wrong, Expect::errorAnswer, Value(), nullptr},
        {"ipc_delete_incident", nullptr, Expect::errorAnswer, Value(), nullptr},
        {"ipc_reactivate_incident_draft", wrong, Expect::errorAnswer, Value(), nullptr},
        {"ipc_reactivate_incident_draft", "gibt-es-nicht", Expect::errorAnswer, Value(), nullptr},
        {"ipc_save_incident_position", wrong, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei ipc_save_incident_position: "},
        {"ipc_save_incident_position",
         Value{{"incidentId", "a"}, {"latitude", 91.0}, {"longitude", 11.0}, {"address", "x"}},
         Expect::errorAnswer, Value(), nullptr},
        {"ipc_save_incident_position",
         Value{{"incidentId", "gibt-es-nicht"}, {"latitude", 51.0}, {"longitude", 11.0}, {"address", "x"}},
         Expect::errorAnswer, Value(), nullptr},
        {"add_log_entry", Value{{"message", "Lage"}, {"remoteIncidentId", "gibt-es-nicht"}},
         Expect::errorAnswer, Value(), nullptr},
        {"ipc_set_planned_alarm", wrong, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei ipc_set_planned_alarm: "},
        {"ipc_set_planned_alarm", Value{{"incidentId", "a"}, {"alarmAt", "morgen"}, {"unitIds", {"u1"}}},
         Expect::errorAnswer, Value(), nullptr},
        {"ipc_set_planned_alarm",
         Value{{"incidentId", "a"}, {"alarmAt", "2030-05-17T10:15:00.000"}, {"unitIds", {"gibt-es-nicht"}}},
         Expect::errorAnswer, Value(), nullptr},
        {"ipc_set_planned_alarm",
         Value{{"incidentId", "gibt-es-nicht"}, {"alarmAt", "2030-05-17T10:15:00.000"}, {"unitIds", {"u1"}}},
         Expect::errorAnswer, Value(), nullptr},
        {"ipc_cancel_planned_alarm", wrong, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei ipc_cancel_planned_alarm: "},
        {"ipc_cancel_planned_alarm", Value{{"incidentId", "gibt-es-nicht"}}, Expect::errorAnswer, Value(),
         nullptr},
        {"ipc_assign_units", Value{{"incidentId", "a"}, {"unitIds", {"gibt-es-nicht"}}}, Expect::errorAnswer,
         Value(), nullptr},
        {"unassign_unit", Value{{"unitId", "gibt-es-nicht"}}, Expect::errorAnswer, Value(), nullptr},
        {"update_unit_status", Value{{"unitId", "gibt-es-nicht"}, {"statusIndex", 3}}, Expect::errorAnswer,
         Value(), nullptr},
        {"trigger_alarm_audio", wrong, Expect::value, false, nullptr},
        {"ipc_save_radio_channel", wrong, Expect::errorAnswer, Value(), nullptr},
        {"ipc_delete_radio_channel", wrong, Expect::errorAnswer, Value(), nullptr},
        {"ipc_save_setting", wrong, Expect::errorAnswer, Value(), nullptr},
        {"ipc_save_alarm_loop", wrong, Expect::errorAnswer, Value(), nullptr},
        {"ipc_delete_alarm_loop", wrong, Expect::errorAnswer, Value(), nullptr},
        {"ipc_reload_database", wrong, Expect::value, true, nullptr},
        {"ipc_catch_up", wrong, Expect::value, Value(), nullptr},
        {"ipc_screen_status", wrong, Expect::value, Value(), nullptr},
        {"ipc_disconnect_screen", wrong, Expect::errorAnswer, Value(), nullptr},
        {"ipc_disconnect_screen", Value{{"window", 77}}, Expect::value, false, nullptr},
        {"ipc_playback_days", wrong, Expect::value, Value::array(), nullptr},
        {"ipc_playback_start", wrong, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei ipc_playback_start: "},
        {"ipc_playback_start", Value{{"day", "2026-02-30"}}, Expect::errorAnswer, Value(), nullptr},
        {"ipc_playback_control", wrong, Expect::errorAnswer, Value(),
         "[Master IPC] Fehler bei ipc_playback_control: "},
        {"ipc_playback_stop", wrong, Expect::value, true, nullptr},
        {"launch_rockets", wrong, Expect::value, Value(), nullptr},
    };

    // Every entry of the table is covered here.
    std::set<std::string> covered;
    for (const HandlerCase& c : cases) {
        covered.insert(c.method);
    }
    for (const MasterHandler& h : masterHandlers()) {
        EXPECT_TRUE(covered.count(h.method)) << "no case for " << h.method;
    }

    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.argument.dump());
        const Value before = _collectFullState(store());
        const size_t windowsBefore = backend->facility().subWindowIds().size();
        LogCapture log;
        if (c.expect == Expect::errorAnswer) {
            EXPECT_THROW(send(c.method, c.argument), MessageError);
            // Logged with the entry's prefix; the reason the sender gets is checked below.
            EXPECT_TRUE(log.contains(failurePrefix(c.method))) << failurePrefix(c.method);
        } else {
            Value answer = send(c.method, c.argument);
            if (std::string(c.method) == "getState") {
                EXPECT_EQ(answer, _collectFullState(store()));
            } else if (std::string(c.method) == "ipc_catch_up") {
                EXPECT_EQ(answer, (Value{{"seq", master->masterProtocol()->changeSeq()}}));
            } else if (std::string(c.method) == "ipc_screen_status") {
                // The offer is off until it is switched on.
                EXPECT_EQ(answer.value("enabled", true), false) << answer.dump();
            } else {
                EXPECT_EQ(answer, c.answer);
            }
        }
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        drainLoop();
        // Nothing stored changed; only "create_window" made a window.
        EXPECT_EQ(_collectFullState(store()), before);
        EXPECT_EQ(backend->facility().subWindowIds().size(),
                  windowsBefore + (std::string(c.method) == "create_window" ? 1 : 0));
    }
}

namespace {

struct Recorded {
    std::string method;
    Value argument;
};

// How the stand-in master answers the launch's steps.
enum class Step { answerNonsense, fail, closeMaster };

} // namespace

// The launch as the overview runs it: the first units, then focus, activation and the workspace
// window, each step after the previous answer. The answers are not used (nonsense answers change
// nothing), and the first step that fails ends the series.
TEST_F(ProtocolFixture, LaunchSendsItsFourStepsInOrderAndStopsAtTheFirstFailure) {
    seed({makeUnit("u1", "F1"), makeUnit("u2", "F2")}, {makeIncident("a", "2026-001")});
    ApplicationInstance& overview = openSubWindow("incident_overview");
    const std::vector<std::string> all = {"ipc_assign_units", "set_focused_incident", "ipc_activate_incident",
                                          "create_window"};
    struct Case {
        int failAt; // index of the failing step; 4: none fails
        Step how;
        size_t sent; // steps the master receives
    };
    for (const Case& c : std::vector<Case>{{4, Step::answerNonsense, 4},
                                           {0, Step::fail, 1},
                                           {1, Step::fail, 2},
                                           {2, Step::fail, 3},
                                           {3, Step::fail, 4},
                                           {1, Step::closeMaster, 1}}) {
        SCOPED_TRACE("failAt " + std::to_string(c.failAt) + " how " + std::to_string(int(c.how)));
        std::vector<Recorded> recorded;
        backend->facility().windowOpened(0);
        backend->facility().setMethodHandler(
            0, plainHandler([&](const std::string& m, Value arg, int) -> Task<Value> {
                recorded.push_back({m, arg});
                if (int(recorded.size()) == c.failAt + 1 && c.how == Step::fail) {
                    throw std::runtime_error("Testfehler");
                }
                if (int(recorded.size()) == c.failAt && c.how == Step::closeMaster) {
                    backend->facility().windowClosed(0);
                }
                return readyTask(Value("Unsinn"));
            }));
        IncidentProvider& store = *overview.provider();
        LogCapture log;
        bool finished = false;
        [](IncidentProvider& store, WindowChannel channel, Incident incident,
           bool& finished) -> Task<void> {
            try {
                std::vector<std::string> firstUnits = {"u2", "u1"}; // no braces inside co_await (g++ 12)
                co_await assignFirstUnits(channel, incident.id(), std::move(firstUnits));
                co_await launchIncident(store, channel, incident);
            } catch (const MessageError&) {
                // the first units could not be bound: no launch
            }
            finished = true;
        }(store, channelOf(overview.channel().windowId()), incidentIn(store, "a"), finished)
                                  .detach();
        ASSERT_TRUE(runLoopUntil([&] { return finished; }));
        drainLoop();
        ASSERT_EQ(recorded.size(), c.sent);
        for (size_t i = 0; i < recorded.size(); ++i) {
            EXPECT_EQ(recorded[i].method, all[i]);
        }
        EXPECT_EQ(recorded[0].argument, (Value{{"incidentId", "a"}, {"unitIds", {"u2", "u1"}}}));
        if (recorded.size() == 4) {
            EXPECT_EQ(recorded[3].argument,
                      (Value{{"type", "incident_workspace"}, {"data", {{"incidentId", "a"}}}}));
        }
        // A failure after the first units is the launch's own, and logged as such.
        EXPECT_EQ(log.contains("[Overview-Launch] Fehler beim Aktivieren des Einsatzes: "),
                  c.failAt >= 1 && c.failAt <= 3);
    }
}

// Every write message, refused by the database (another program holds the file's write lock longer
// than the master waits), fails for its sender with the reason in German; SQLite's own text goes
// to the log with the entry's prefix, and the file keeps what it had.
TEST_F(ProtocolFixture, WriteRefusedByTheDatabaseFailsWithAGermanReason) {
    seed({makeUnit("u1", "F1"), makeUnit("u2", "F2").copy({.assignedIncidentId = "a"})},
         {makeIncident("a", "2026-001"), makeIncident("b", "2026-002")});
    await(db().saveRadioChannel(RadioChannel("k1", "Kanal 1", std::nullopt)));
    drainLoop();
    const Value incidentMap = incidentIn(store(), "b").copy({.keyword = "B3"}).toMap();
    struct Case {
        const char* method;
        Value argument;
    };
    const std::vector<Case> cases = {
        {"ipc_save_incident", incidentMap},
        {"ipc_delete_incident", "b"},
        {"ipc_activate_incident", Value{{"incidentId", "b"}}},
        {"ipc_reactivate_incident_draft", "b"},
        {"ipc_save_incident_position", Value{{"incidentId", "a"},
                                             {"latitude", 51.0},
                                             {"longitude", 11.0},
                                             {"address", "Hauptstraße 1, Musterstadt"}}},
        {"ipc_assign_units", Value{{"incidentId", "a"}, {"unitIds", {"u1"}}}},
        {"ipc_set_planned_alarm",
         Value{{"incidentId", "b"}, {"alarmAt", "2030-05-17T10:15:00.000"}, {"unitIds", {"u1"}}}},
        {"unassign_unit", Value{{"unitId", "u2"}}},
        {"update_unit_status", Value{{"unitId", "u1"}, {"statusIndex", 3}}},
        {"add_log_entry", Value{{"message", "Lage unverändert"}, {"remoteIncidentId", "a"}}},
        {"close_incident", Value{{"incidentId", "a"}}},
        {"ipc_save_radio_channel", RadioChannel("k2", "Kanal 2", std::nullopt).toMap()},
        {"ipc_delete_radio_channel", "k1"},
        {"ipc_save_setting", Value{{"key", "home_address"}, {"value", "Hauptstraße 1"}}},
        {"ipc_save_alarm_loop", AlarmLoop("l1", "Schleife", "", {"u1"}).toMap()},
    };
    ApplicationInstance& overview = openSubWindow("incident_overview");
    const int from = overview.channel().windowId();
    const Value before = _collectFullState(store());
    int toldTheMaster = 0;
    sigc::connection heard =
        store().signalWriteFailed().connect([&](const std::string&) { ++toldTheMaster; });
    sql::Connection other(db().filePath());
    sqlite3_busy_timeout(db().database().handle(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        LogCapture log;
        std::optional<std::string> reason;
        {
            sql::Transaction held(other);
            try {
                send(c.method, c.argument, from);
            } catch (const MessageError& e) {
                reason = e.what();
            }
        }
        ASSERT_TRUE(reason) << "answered as if stored";
        EXPECT_NE(reason->find("Die Datenbank ist gerade von einem anderen Programm gesperrt"),
                  std::string::npos)
            << *reason;
        EXPECT_EQ(reason->find("database is locked"), std::string::npos) << *reason;
        EXPECT_TRUE(log.contains(failurePrefix(c.method) + "database is locked")) << failurePrefix(c.method);
        drainLoop();
        EXPECT_EQ(_collectFullState(store()), before);
    }
    // The master's own window was told nothing: the failures were the sub-window's.
    EXPECT_EQ(toldTheMaster, 0);
    heard.disconnect();
    sqlite3_busy_timeout(db().database().handle(), 10000);
    auto fresh = std::make_unique<DatabaseHelper>(docs.path());
    await(fresh->initializeDatabase());
    EXPECT_EQ(fresh->getAllIncidents().size(), 2u);
    EXPECT_EQ(fresh->getAllRadioChannels().size(), 1u);
    EXPECT_TRUE(fresh->getAllTimelineEntries().empty());
    EXPECT_FALSE(fresh->getSetting("home_address"));
}

// The sub-window form takes an answer that says the write was not made for a failure, with the
// master's reason where it gives one; an answer of true (or any other) is success.
TEST_F(ProtocolFixture, SubWindowWriteFailsOnARefusingAnswer) {
    seed({makeUnit("u1", "F1")}, {makeIncident("a", "2026-001")});
    ApplicationInstance& overview = openSubWindow("incident_overview");
    struct Case {
        Value answer;
        std::optional<std::string> reason; // none: success
    };
    const std::vector<Case> cases = {
        {true, std::nullopt},
        {Value(), std::nullopt},
        {Value{{"success", true}}, std::nullopt},
        {false, "Das Hauptfenster hat die Änderung nicht übernommen."},
        {Value{{"success", false}}, "Das Hauptfenster hat die Änderung nicht übernommen."},
        {Value{{"success", false}, {"error", "Der Speicherplatz ist voll"}}, "Der Speicherplatz ist voll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        backend->facility().setMethodHandler(0,
                                             plainHandler([&](const std::string&, Value, int) -> Task<Value> {
                                                 return readyTask(Value(c.answer));
                                             }));
        std::vector<std::string> told;
        sigc::connection heard = overview.provider()->signalWriteFailed().connect(
            [&](const std::string& reason) { told.push_back(reason); });
        std::optional<std::string> failure;
        try {
            await(overview.provider()->saveSetting("theme_mode", "dark"));
        } catch (const MessageError& e) {
            failure = e.what();
        }
        heard.disconnect();
        EXPECT_EQ(failure, c.reason);
        EXPECT_EQ(told, c.reason ? std::vector<std::string>{*c.reason} : std::vector<std::string>{});
    }
}
