// The message protocol between real instances: the master's handler table, the broadcast, the
// sub-window handler, and the incident operations in both forms.
#include "core/protocol/master_handlers.h"
#include "core/store/incident_commands.h"
#include "protocol_fixture.h"
#include "window_opening.h"

using namespace feldora;
using namespace feldora::test;

namespace {
const char* kSyncLine = "[Provider] Remote-Sync erfolgreich";
}

TEST_F(ProtocolFixture, UpdateUnitStatusIndexForms) {
    struct Case {
        const char* name;
        Value index;
        std::optional<FmsStatus> expected; // none: nothing changes
    };
    const std::vector<Case> cases = {
        {"too high", 6, std::nullopt},
        {"negative", -1, std::nullopt},
        {"not a number", "x", std::nullopt},
        {"decimal text", "3", FmsStatus::status4OnScene},
        {"real is cut", 3.7, FmsStatus::status4OnScene},
        {"integer", 0, FmsStatus::status1ReadyRadio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed({makeUnit("u1", "Florian 1")}, {});
        ApplicationInstance& sub = openSubWindow("alarm_monitor");
        drainLoop();
        LogCapture log;
        EXPECT_EQ(send("update_unit_status", Value{{"unitId", "u1"}, {"statusIndex", c.index}},
                       sub.channel().windowId()),
                  true);
        drainLoop();
        FmsStatus now = unitIn(store(), "u1").currentStatus();
        if (c.expected) {
            EXPECT_EQ(now, *c.expected);
            EXPECT_TRUE(
                runLoopUntil([&] { return unitIn(*sub.provider(), "u1").currentStatus() == *c.expected; }));
        } else {
            EXPECT_EQ(now, FmsStatus::status2ReadyStation);
            EXPECT_EQ(log.count(kSyncLine), 0) << "nothing broadcast";
        }
        // Back to the start for the next case.
        await(db().saveUnitState(
            unitIn(store(), "u1").copy({.currentStatus = FmsStatus::status2ReadyStation})));
        store().loadInitialData();
        drainLoop();
    }
}

TEST_F(ProtocolFixture, UpdateUnitStatusForUnknownUnitIsAnErrorForTheSender) {
    EXPECT_THROW(send("update_unit_status", Value{{"unitId", "gibt-es-nicht"}, {"statusIndex", 2}}),
                 MessageError);
}

TEST_F(ProtocolFixture, AssignUnitsNeedsIdAndList) {
    seed({makeUnit("u1", "F1")}, {makeIncident("i1", "2025-001")});
    EXPECT_EQ(send("ipc_assign_units", Value{{"incidentId", "i1"}}), true);
    EXPECT_EQ(send("ipc_assign_units", Value{{"unitIds", {"u1"}}}), true);
    EXPECT_EQ(send("ipc_assign_units", Value{{"incidentId", "i1"}, {"unitIds", Value::array()}}), true);
    EXPECT_EQ(send("ipc_assign_units", "kein map"), true);
    EXPECT_EQ(unitIn(store(), "u1").assignedIncidentId(), std::nullopt);
    LogCapture log;
    // A unit that is gone refuses the assignment, with the reason, before anything is bound.
    EXPECT_THROW(send("ipc_assign_units", Value{{"incidentId", "i1"}, {"unitIds", {"u1", "fehlt"}}}),
                 MessageError);
    EXPECT_EQ(unitIn(store(), "u1").assignedIncidentId(), std::nullopt);
    EXPECT_TRUE(log.contains("[Master IPC] Fehler bei ipc_assign_units: "));
    EXPECT_EQ(send("ipc_assign_units", Value{{"incidentId", "i1"}, {"unitIds", {"u1"}}}), true);
    EXPECT_EQ(unitIn(store(), "u1").assignedIncidentId(), "i1");
    EXPECT_EQ(unitIn(store(), "u1").currentStatus(), FmsStatus::status2ReadyStation) << "status stays";
}

TEST_F(ProtocolFixture, CloseIncidentRefusedUnknownAndSuccess) {
    seed({makeUnit("u1", "F1", FmsStatus::status3Assigned, "i1"),
          makeUnit("u2", "F2", FmsStatus::status1ReadyRadio, "i2")},
         {makeIncident("i1", "2025-001", IncidentStatus::active, {makeUnit("u1", "F1")}),
          makeIncident("i2", "2025-002", IncidentStatus::active, {makeUnit("u2", "F2")}, "c1")},
         {RadioChannel("c1", "Kanal 1", std::nullopt)});
    ApplicationInstance& workspace = openSubWindow("incident_workspace");
    int wsId = workspace.channel().windowId();

    // Refused: a unit in status 3 blocks closing; the window stays open. The incident named was
    // asked for, so what the master has selected stays as it was.
    EXPECT_EQ(send("close_incident", Value{{"incidentId", "i1"}}, wsId), false);
    EXPECT_TRUE(backend->facility().isOpen(wsId));
    EXPECT_FALSE(store().activeIncident());
    EXPECT_EQ(incidentIn(store(), "i1").status(), IncidentStatus::active);

    LogCapture log;
    EXPECT_THROW(send("close_incident", Value{{"incidentId", "nirgends"}}, wsId), MessageError);
    EXPECT_TRUE(log.contains("[Master IPC] Fehler bei close_incident: "));
    EXPECT_THROW(send("close_incident", Value::object(), wsId), MessageError);
    EXPECT_TRUE(log.contains("[Master IPC] close_incident aufgerufen für ID: null von Fenster-ID: " +
                             std::to_string(wsId)));

    // Success: units free in status 2, channel free, incident closed, sender's window closed (so
    // its answer is never delivered).
    Task<Value> answer = channelOf(wsId).invokeMethod(0, "close_incident", Value{{"incidentId", "i2"}});
    ASSERT_TRUE(runLoopUntil([&] { return !backend->facility().isOpen(wsId); }));
    drainLoop();
    EXPECT_FALSE(answer.isDone());
    EXPECT_TRUE(
        log.contains("[Master IPC] Sub-Fenster " + std::to_string(wsId) + " erfolgreich geschlossen."));
    EXPECT_EQ(incidentIn(store(), "i2").status(), IncidentStatus::closed);
    EXPECT_EQ(incidentIn(store(), "i2").radioChannelId(), std::nullopt);
    EXPECT_EQ(unitIn(store(), "u2").currentStatus(), FmsStatus::status2ReadyStation);
    EXPECT_EQ(unitIn(store(), "u2").assignedIncidentId(), std::nullopt);
    EXPECT_EQ(store().radioChannels()[0].assignedIncidentId(), std::nullopt);
    EXPECT_FALSE(store().activeIncident());
}

TEST_F(ProtocolFixture, CloseRefusedForStatusSixAndAllowedForOneAndTwo) {
    for (FmsStatus s : kAllFmsStatuses) {
        SCOPED_TRACE(std::string(fmsName(s)));
        std::string incidentId = "i-" + std::string(fmsName(s));
        seed(
            {makeUnit("u-" + incidentId, "F", s, incidentId)},
            {makeIncident(incidentId, "2025-1", IncidentStatus::active, {makeUnit("u-" + incidentId, "F")})});
        store().selectIncidentForPreparation(incidentIn(store(), incidentId));
        bool closed = await(store().closeActiveIncident());
        bool allowed = s == FmsStatus::status1ReadyRadio || s == FmsStatus::status2ReadyStation;
        EXPECT_EQ(closed, allowed);
        EXPECT_EQ(incidentIn(store(), incidentId).status(),
                  allowed ? IncidentStatus::closed : IncidentStatus::active);
        EXPECT_EQ(unitIn(store(), "u-" + incidentId).currentStatus(),
                  allowed ? FmsStatus::status2ReadyStation : s);
    }
}

TEST_F(ProtocolFixture, TriggerAlarmAudio) {
    EXPECT_EQ(send("trigger_alarm_audio", Value{{"text", ""}}), false);
    EXPECT_EQ(send("trigger_alarm_audio", Value::object()), false);
    EXPECT_TRUE(speech->spoken.empty());
    LogCapture log;
    EXPECT_EQ(send("trigger_alarm_audio", Value{{"text", "Einsatz für Florian 1"}}), true);
    EXPECT_EQ(speech->spoken, std::vector<std::string>{"Einsatz für Florian 1"});
    EXPECT_TRUE(log.contains("[Master IPC] trigger_alarm_audio: Delegiere Text an Orchestrator."));
}

// Three alarm monitors show one alarm and each asks for its announcement: it is spoken once. Another
// alarm's text is spoken at once; the same text later is a new announcement.
TEST_F(ProtocolFixture, OneAlarmIsAnnouncedOnceHoweverManyMonitorsAsk) {
    for (int i = 0; i < 3; ++i) {
        openSubWindow("dashboard");
    }
    LogCapture log;
    for (int monitor : backend->facility().subWindowIds()) {
        EXPECT_EQ(send("trigger_alarm_audio", Value{{"text", "Einsatz für Florian 1"}}, monitor), true);
    }
    EXPECT_EQ(send("trigger_alarm_audio", Value{{"text", "Einsatz für Florian 2"}}), true);
    EXPECT_EQ(speech->spoken, (std::vector<std::string>{"Einsatz für Florian 1", "Einsatz für Florian 2"}));
    EXPECT_TRUE(log.contains(
        "[Master IPC] trigger_alarm_audio: Diese Durchsage läuft bereits (weiterer Alarm-Monitor)."));
}

// The gate speaks each alarm once: requests as several monitors send them, one sequence per case.
TEST(AnnouncementGate, SpeaksEachAlarmOnce) {
    using std::chrono::seconds;
    using Kind = AlarmEvent::Kind;
    auto alarm = [](const std::string& incident, Kind kind, const std::string& activation,
                    std::vector<std::string> units, const std::string& text = "Einsatz B3") {
        return msg::alarmAudioArgument(text, AlarmEvent{incident, kind, activation, std::move(units)});
    };
    auto textOnly = [](const std::string& text) {
        return Value{{"text", text}};
    };
    struct Request {
        Value argument;
        seconds at;
        bool spoken;
    };
    struct Case {
        const char* name;
        std::vector<Request> requests;
    };
    const Kind act = Kind::activation, more = Kind::reinforcement;
    const std::vector<Case> cases = {
        {"one alarm from three monitors, and from one opened much later with more units",
         {{alarm("a", act, "L1", {"u1"}), seconds(0), true},
          {alarm("a", act, "L1", {"u1"}), seconds(0), false},
          {alarm("a", act, "L1", {"u1"}), seconds(1), false},
          {alarm("a", act, "L1", {"u1", "u2"}), seconds(1200), false}}},
        {"two incidents with the same keyword and address, seconds apart",
         {{alarm("a", act, "L1", {}), seconds(0), true}, {alarm("b", act, "L2", {}), seconds(3), true}}},
        {"a reinforcement of the same incident, asked for twice, then another",
         {{alarm("a", act, "L1", {"u1"}), seconds(0), true},
          {alarm("a", more, "L1", {"u1", "u2"}), seconds(5), true},
          {alarm("a", more, "L1", {"u2", "u1"}), seconds(6), false},
          {alarm("a", more, "L1", {"u1", "u2", "u3"}), seconds(200), true}}},
        {"the incident back in preparation and launched again with the same units",
         {{alarm("a", act, "L1", {"u1"}), seconds(0), true},
          {alarm("a", act, "L2", {"u1"}), seconds(2), true},
          {alarm("a", more, "L2", {"u1", "u2"}), seconds(3), true},
          {alarm("a", more, "L1", {"u1", "u2"}), seconds(4), true}}},
        {"an activation without its chronicle line: known by its units",
         {{alarm("a", act, "", {"u1"}), seconds(0), true},
          {alarm("a", act, "", {"u1"}), seconds(1), false},
          {alarm("a", act, "", {"u1", "u2"}), seconds(2), true}}},
        {"text only, as older senders ask: the same text within 10 s",
         {{textOnly("A"), seconds(0), true},
          {textOnly("A"), seconds(9), false},
          {textOnly("B"), seconds(9), true},
          {textOnly("B"), seconds(20), true},
          {textOnly("A"), seconds(21), true}}},
        {"text only after a named alarm with that text",
         {{alarm("a", act, "L1", {}, "A"), seconds(0), true},
          {textOnly("A"), seconds(2), false},
          {textOnly("A"), seconds(13), true},
          {alarm("a", act, "L1", {}, "A"), seconds(14), false}}},
        {"a name that names no alarm counts as text only",
         {{Value{{"text", "A"}, {"incidentId", ""}, {"alarm", "activation"}, {"activation", "L1"}},
           seconds(0), true},
          {Value{{"text", "A"}, {"incidentId", "a"}, {"alarm", "launch"}, {"activation", "L1"}}, seconds(1),
           false},
          {Value{{"text", "A"}, {"incidentId", 7}, {"alarm", "activation"}, {"activation", "L1"}},
           seconds(11), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnouncementGate gate;
        const auto t0 = AnnouncementGate::Clock::now();
        for (size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_EQ(gate.admits(c.requests[i].argument, t0 + c.requests[i].at), c.requests[i].spoken)
                << "request " << i;
        }
    }
}

// Alarm monitors on real instances, each with the program's alarm watch: every alarm is spoken
// once, though each monitor asks; alarms with the same text are spoken each; an incident put back
// in preparation and launched again is a new alarm.
TEST_F(ProtocolFixture, AlarmMonitorsOfRealWindowsGetEachAlarmSpokenOnce) {
    seed({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2"), makeUnit("u3", "Florian 3")},
         {makeIncident("a", "2026-001"), makeIncident("b", "2026-002")});
    struct Monitor {
        IncidentProvider& store;
        AlarmWatch watch;
        int asked = 0;
        sigc::connection changed;
        explicit Monitor(ApplicationInstance& window)
            : store(*window.provider()),
              watch(window.channel(), AlarmCheck::Timers{[](const std::string&, std::function<void()>) {},
                                                         [](const std::string&) {
                                                         }}) {
            changed = store.signalChanged().connect([this] { check(); });
            check();
        }
        ~Monitor() { changed.disconnect(); }
        void check() {
            asked += watch.update(store.incidents(), unitsByCallsign(store.units())).event ? 1 : 0;
        }
    };
    std::vector<std::unique_ptr<Monitor>> monitors;
    for (int i = 0; i < 3; ++i) {
        monitors.push_back(std::make_unique<Monitor>(openSubWindow("alarm_monitor")));
    }
    const int overview = openSubWindow("incident_overview").channel().windowId();
    auto asked = [&] {
        int n = 0;
        for (const auto& m : monitors) {
            n += m->asked;
        }
        return n;
    };
    auto launch = [&](const std::string& id, std::vector<std::string> units) {
        if (!units.empty()) {
            send("ipc_assign_units", msg::assignUnitsArgument(id, units), overview);
        }
        send("set_focused_incident", msg::incidentIdArgument(id), overview);
        send("ipc_activate_incident", msg::incidentIdArgument(id), overview);
        drainLoop();
    };
    const std::string noUnits = "Achtung . . . . Einsatz . . . . Es rücken aus . . die alarmierten Kräfte. "
                                "Stichwort B3 Wohnungsbrand. Einsatzort Hauptstraße 1, Musterstadt.";
    // Two incidents with the same keyword and address, launched without units: the same text.
    launch("a", {});
    launch("b", {});
    EXPECT_EQ(asked(), 6);
    EXPECT_EQ(speech->spoken, (std::vector<std::string>{noUnits, noUnits}));
    // A reinforcement of a.
    send("ipc_assign_units", msg::assignUnitsArgument("a", {"u1"}), overview);
    drainLoop();
    EXPECT_EQ(asked(), 9);
    ASSERT_EQ(speech->spoken.size(), 3u);
    EXPECT_NE(speech->spoken[2].find("Es rücken aus . . Florian 1. Stichwort"), std::string::npos);
    // b back in preparation and launched again: a new activation, in every window's chronicle.
    const std::string firstLaunch = latestActivation(incidentIn(monitors[0]->store, "b"));
    EXPECT_FALSE(firstLaunch.empty());
    send("ipc_reactivate_incident_draft", Value("b"), overview);
    drainLoop();
    ASSERT_EQ(incidentIn(store(), "b").status(), IncidentStatus::dispatched);
    launch("b", {"u2"});
    EXPECT_NE(latestActivation(incidentIn(monitors[0]->store, "b")), firstLaunch);
    EXPECT_EQ(asked(), 12);
    ASSERT_EQ(speech->spoken.size(), 4u) << "a new launch is a new alarm";
    EXPECT_NE(speech->spoken[3].find("Es rücken aus . . Florian 2. Stichwort"), std::string::npos);
    // A monitor opened now alarms what is active at its first check; both were spoken already.
    monitors.push_back(std::make_unique<Monitor>(openSubWindow("alarm_monitor")));
    drainLoop();
    EXPECT_GE(monitors.back()->asked, 1);
    EXPECT_EQ(speech->spoken.size(), 4u);
}

TEST_F(ProtocolFixture, UnknownMethodAnswersNull) {
    seed({makeUnit("u1", "F1")}, {});
    LogCapture log;
    EXPECT_TRUE(send("launch_rockets", Value{{"x", 1}}).is_null());
    EXPECT_TRUE(log.lines().empty());
}

// The full state a window asks for when it cannot follow the change sets is the snapshot
// "getState" answers, numbered with the last change set written.
TEST_F(ProtocolFixture, TheFullStateAWindowAsksForIsTheSnapshot) {
    seed({makeUnit("u1", "F1")}, {makeIncident("i1", "2025-001")},
         {RadioChannel("c2", "B", std::nullopt), RadioChannel("c1", "A", std::nullopt)});
    ApplicationInstance& sub = openSubWindow("dashboard");
    await(store().updateUnitFmsStatus("u1", FmsStatus::status3Assigned));
    // A window of this program is sent the snapshot itself; the answer is its number.
    Value number = send("ipc_catch_up", Value{{"full", true}}, sub.channel().windowId());
    EXPECT_EQ(number, (Value{{"seq", master->masterProtocol()->changeSeq()}}));
    drainLoop();
    EXPECT_EQ(sub.provider()->stateSeq(), master->masterProtocol()->changeSeq());
    EXPECT_EQ(&sub.provider()->units(), &store().snapshot()->units());
    // A screen elsewhere gets the state as text.
    followByText(sub);
    Value full = send("ipc_catch_up", Value{{"full", true}}, sub.channel().windowId());
    EXPECT_EQ(full["seq"], master->masterProtocol()->changeSeq());
    Value state = send("getState", nullptr, sub.channel().windowId());
    EXPECT_EQ(state, Value::parse(full["state"].get<std::string>()));
    std::vector<std::string> keys;
    for (auto it = state.begin(); it != state.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"focused_incident_id", "incidents", "units", "radio_channels",
                                              "alarm_loops"}));
    EXPECT_EQ(state["radio_channels"][0]["name"], "A") << "channels sorted by name";
}

TEST_F(ProtocolFixture, CreateWindowTitlesFromTheTypeAndSeedsTheState) {
    seed({makeUnit("u1", "F1")}, {makeIncident("i1", "2025-001"), makeIncident("i2", "2025-002")});
    LogCapture log;
    ApplicationInstance& settings = openSubWindow("settings");
    int id = settings.channel().windowId();
    EXPECT_EQ(backend->title(id), "Einstellungen");
    EXPECT_TRUE(backend->isShown(id));
    EXPECT_TRUE(settings.isSubWindow());
    EXPECT_EQ(settings.provider()->incidents().size(), 2u);
    EXPECT_TRUE(log.contains("[Master IPC] Erstelle neues Fenster vom Typ: settings"));
    EXPECT_TRUE(log.contains("[SubWindow-Init] Erst-Sync aus dem Stand des Hauptfensters erfolgreich."));

    // Without a type: a window without a title from the table.
    EXPECT_EQ(send("create_window", Value::object()), true);
    int untyped = backend->facility().subWindowIds().back();
    EXPECT_EQ(backend->title(untyped), "");
    EXPECT_TRUE(log.contains("[Master IPC] Erstelle neues Fenster vom Typ: null"));
}

TEST_F(ProtocolFixture, SubWindowsFollowEveryChangeAndSendTheirWrites) {
    seed({makeUnit("u1", "F1"), makeUnit("u2", "F2")}, {makeIncident("i1", "2025-001")});
    ApplicationInstance& a = openSubWindow("incident_overview");
    ApplicationInstance& b = openSubWindow("alarm_monitor");
    IncidentProvider& pa = *a.provider();

    // A write made in one sub-window reaches the master and every other sub-window.
    await(pa.assignAdditionalUnits({"u1", "u2"}, std::string("i1")));
    await(pa.activateIncident("i1"));
    await(pa.updateUnitFmsStatus("u1", FmsStatus::status3Assigned));
    ASSERT_TRUE(runLoopUntil([&] {
        const Incident* i = b.provider()->findIncident("i1");
        return i && i->status() == IncidentStatus::active && i->assignedUnits().size() == 2 &&
               unitIn(*b.provider(), "u1").currentStatus() == FmsStatus::status3Assigned;
    }));
    std::vector<std::string> chronicle;
    for (const auto& e : incidentIn(store(), "i1").timeline()) {
        chronicle.push_back(e.message());
    }
    EXPECT_EQ(chronicle,
              (std::vector<std::string>{"Einsatz übernommen / gestartet.",
                                        "Statusänderung: F1 ist jetzt Status Einsatz übernommen"}));

    // A chronicle line for a named incident from a sub-window lands there.
    await(pa.addManualLogEntry("  Lage: Dachstuhl brennt  ", std::string("i1")));
    EXPECT_EQ(incidentIn(store(), "i1").timeline().back().message(), "Lage: Dachstuhl brennt");

    // Master data from a sub-window.
    await(pa.saveRadioChannel(RadioChannel("c1", "Kanal 1", std::nullopt)));
    await(pa.saveAlarmLoop(AlarmLoop("l1", "Alle", "", {"u1", "u2"})));
    await(pa.saveSetting("home_address", "Wache 1"));
    EXPECT_EQ(store().radioChannels().size(), 1u);
    EXPECT_EQ(store().alarmLoops().size(), 1u);
    EXPECT_EQ(db().getSetting("home_address"), "Wache 1");
    // A sub-window reads settings from its own connection; after the master's broadcast it has
    // re-read what the master wrote.
    EXPECT_TRUE(runLoopUntil([&] { return a.database().getSetting("home_address") == "Wache 1"; }));
    ASSERT_TRUE(runLoopUntil([&] { return b.provider()->alarmLoops().size() == 1; }));
    await(pa.deleteAlarmLoop("l1"));
    await(pa.deleteRadioChannel("c1"));
    EXPECT_TRUE(store().alarmLoops().empty());
    EXPECT_TRUE(store().radioChannels().empty());

    // Reuse and delete.
    await(pa.unassignUnit("u1"));
    await(pa.unassignUnit("u2"));
    // A saved record never changes the status (an older record must not undo a launch or a
    // close): the incident is closed as closing does it.
    store().selectIncidentForPreparation(incidentIn(store(), "i1"));
    ASSERT_TRUE(await(store().closeActiveIncident()));
    await(pa.reactivateIncident("i1"));
    EXPECT_EQ(incidentIn(store(), "i1").status(), IncidentStatus::dispatched);
    EXPECT_EQ(incidentIn(store(), "i1").timeline().back().message(),
              "Einsatz für Wiederverwendung reaktiviert (Zurück in Vorbereitung).");
    await(pa.deleteIncident("i1"));
    EXPECT_TRUE(store().incidents().empty());
    EXPECT_TRUE(runLoopUntil([&] { return b.provider()->incidents().empty(); }));
}

// A position found in one sub-window is kept by the master and reaches every window, the first
// one found only; a position found for an address the incident no longer has is not kept.
TEST_F(ProtocolFixture, PositionFoundInOneWindowReachesEveryWindow) {
    seed({}, {makeIncident("i1", "2025-001", IncidentStatus::active), makeIncident("i2", "2025-002")});
    ApplicationInstance& a = openSubWindow("incident_workspace");
    ApplicationInstance& b = openSubWindow("tactic_monitor");
    const std::string address = incidentIn(store(), "i1").address();
    await(a.provider()->saveIncidentPosition("i1", {51.79, 11.14, address}));
    ASSERT_TRUE(incidentIn(store(), "i1").position());
    EXPECT_EQ(incidentIn(store(), "i1").position()->latitude, 51.79);
    EXPECT_TRUE(runLoopUntil([&] { return incidentIn(*b.provider(), "i1").position().has_value(); }));
    EXPECT_EQ(incidentIn(*b.provider(), "i1").position(), incidentIn(store(), "i1").position());

    // Found again elsewhere: the first stays.
    await(b.provider()->saveIncidentPosition("i1", {48.0, 9.0, address}));
    EXPECT_EQ(incidentIn(store(), "i1").position()->latitude, 51.79);
    // Found for the text before an edit: not kept.
    await(store().saveIncident(incidentIn(store(), "i2").copy({.address = "Marktplatz 2"})));
    await(a.provider()->saveIncidentPosition("i2", {50.0, 10.0, address}));
    EXPECT_FALSE(incidentIn(store(), "i2").storedPosition());
    // An incident that is gone: the sender is told.
    EXPECT_THROW(await(a.provider()->saveIncidentPosition("weg", {50.0, 10.0, address})), MessageError);
}

TEST_F(ProtocolFixture, OperationEdgeCases) {
    seed({makeUnit("free", "Frei", FmsStatus::status2ReadyStation),
          makeUnit("bound", "Gebunden", FmsStatus::status4OnScene, "i1")},
         {makeIncident("i1", "2025-001", IncidentStatus::active, {makeUnit("bound", "Gebunden")})});
    // Unassigning a free unit in status 2 writes no chronicle line and keeps its timestamp.
    DateTime stamp = unitIn(store(), "free").statusTimestamp();
    size_t entries = db().getAllTimelineEntries().size();
    await(store().unassignUnit("free"));
    EXPECT_EQ(db().getAllTimelineEntries().size(), entries);
    EXPECT_EQ(unitIn(store(), "free").statusTimestamp(), stamp);
    // Unassigning a bound unit writes the line to its incident.
    await(store().unassignUnit("bound"));
    EXPECT_EQ(incidentIn(store(), "i1").timeline().back().message(),
              "Fahrzeug aus Einsatz entlassen: Gebunden");

    // Activating an unknown id fails with the reason and changes nothing, focus included.
    std::vector<std::string> told;
    store().signalWriteFailed().connect([&](const std::string& reason) { told.push_back(reason); });
    EXPECT_THROW(await(store().activateIncident("nirgends")), std::runtime_error);
    EXPECT_FALSE(store().activeIncident());
    EXPECT_EQ(store().focusedIncidentId(), std::nullopt);
    ASSERT_EQ(told.size(), 1u) << "the master's own screens are told as a sub-window's are";
    EXPECT_NE(told[0].find("Den Einsatz gibt es nicht mehr"), std::string::npos) << told[0];

    // Assigning without target does nothing and sends nothing.
    await(store().assignAdditionalUnits({"free"}));
    EXPECT_EQ(unitIn(store(), "free").assignedIncidentId(), std::nullopt);

    // Deleting the focused (and active) incident clears both.
    store().setFocusedIncident(std::string("i1"));
    store().selectIncidentForPreparation(incidentIn(store(), "i1"));
    await(store().deleteIncident("i1"));
    EXPECT_EQ(store().focusedIncidentId(), std::nullopt);
    EXPECT_FALSE(store().activeIncident());
}

TEST_F(ProtocolFixture, FocusMessageAnswersTrueAndTheWindowsHearOfItByBroadcast) {
    seed({}, {makeIncident("i1", "2025-001")});
    ApplicationInstance& sub = openSubWindow("tactic_monitor");
    LogCapture log;
    Value answer = send("set_focused_incident", Value{{"incidentId", "i1"}}, sub.channel().windowId());
    EXPECT_EQ(answer, Value(true)) << "the answer carries no state";
    EXPECT_EQ(store().focusedIncidentId(), "i1");
    EXPECT_TRUE(log.contains("[Master-IPC] set_focused_incident aufgerufen für ID: i1"));
    EXPECT_TRUE(log.contains("[Provider] Fokus-Einsatz gewechselt auf: i1"));
    EXPECT_TRUE(runLoopUntil([&] { return sub.provider()->focusedIncidentId() == "i1"; }));
    // The same id again: no log, no notification.
    log.clear();
    int notified = 0;
    store().signalChanged().connect([&] { ++notified; });
    store().setFocusedIncident(std::string("i1"));
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(log.contains("Fokus-Einsatz gewechselt"));
    // A wrong kind of id, or an incident that is gone, is an error answer, not a crash; the focus
    // stays.
    EXPECT_THROW(send("set_focused_incident", Value{{"incidentId", 5}}), MessageError);
    EXPECT_THROW(send("set_focused_incident", Value{{"incidentId", "geloescht"}}), MessageError);
    EXPECT_EQ(store().focusedIncidentId(), "i1");
}

TEST_F(ProtocolFixture, SnapshotRulesOfTheSubWindowStore) {
    seed({makeUnit("u1", "F1")}, {makeIncident("i1", "2025-001")},
         {RadioChannel("c1", "Kanal", std::nullopt)});
    ApplicationInstance& sub = openSubWindow("dashboard");
    IncidentProvider& p = *sub.provider();
    ASSERT_EQ(p.radioChannels().size(), 1u);

    // Dropped without trace while a form is open.
    p.setEditingStatus(true);
    LogCapture log;
    p.updateRemoteData(Value{{"incidents", Value::array()}});
    EXPECT_EQ(p.incidents().size(), 1u);
    EXPECT_EQ(log.count(kSyncLine), 0);
    p.setEditingStatus(false);
    EXPECT_EQ(p.incidents().size(), 1u) << "old lists kept until the next snapshot";

    // A snapshot without "radio_channels" empties the list.
    p.updateRemoteData(Value{{"incidents", Value::array()}, {"units", Value::array()}});
    EXPECT_TRUE(p.radioChannels().empty());
    EXPECT_TRUE(log.contains("[Provider] Remote-Sync erfolgreich: 0 Einsätze geladen. Fokus-ID: null"));

    // A sub-window store never reads the database for its lists.
    p.loadInitialData();
    EXPECT_TRUE(p.incidents().empty());
}

TEST_F(ProtocolFixture, MalformedStateNeverCrashesAWindow) {
    seed({makeUnit("u1", "F1")}, {});
    ApplicationInstance& sub = openSubWindow("dashboard");
    int id = sub.channel().windowId();
    WindowChannel master0 = channelOf(0);
    LogCapture log;
    EXPECT_EQ(await(master0.invokeMethod(id, "sync_db_state", "{kaputt")), false);
    EXPECT_TRUE(
        log.contains("[IPC-SubWindow] Live-Sync Fehler beim Verarbeiten des geänderten Datenzustands: "));
    EXPECT_EQ(await(master0.invokeMethod(id, "sync_db_state", "[1,2]")), false);
    EXPECT_EQ(await(master0.invokeMethod(id, "sync_db_state", 42)), false);
    EXPECT_EQ(await(master0.invokeMethod(id, "something_else", "{}")), false);
    Value badUnits{{"units", {Value{{"id", "x"}}}}};
    EXPECT_EQ(await(master0.invokeMethod(id, "sync_db_state", badUnits.dump())), false);
    EXPECT_EQ(sub.provider()->units().size(), 1u) << "the failing list is left as it was";

    // A window argument with a broken init_state starts all the same.
    const int other =
        startWindowOnItsArgument(*backend, Value{{"type", "dashboard"}, {"init_state", "kaputt"}});
    EXPECT_TRUE(log.contains("[SubWindow-Init] Fehler beim Parsen des init_state: "));
    EXPECT_TRUE(backend->instance(other)->provider()->incidents().empty());
    // Messages to the master with arguments of the wrong kind are answered with an error.
    EXPECT_THROW(send("ipc_save_incident", Value{{"id", 1}}), MessageError);
    EXPECT_THROW(send("ipc_save_incident", nullptr), MessageError);
    EXPECT_THROW(send("ipc_delete_incident", nullptr), MessageError);
    EXPECT_THROW(send("ipc_reactivate_incident_draft", Value{{"id", "x"}}), MessageError);
}

TEST_F(ProtocolFixture, RehydrateAsksTheMaster) {
    seed({makeUnit("u1", "F1")}, {makeIncident("i1", "2025-001")});
    // A window started on an argument without state takes the master's at its first catch-up.
    ApplicationInstance& sub =
        *backend->instance(startWindowOnItsArgument(*backend, Value{{"type", "incident_workspace"}}));
    ASSERT_TRUE(runLoopUntil([&] { return sub.provider()->incidents().size() == 1u; }));
    // One it dropped while a form was edited comes when it asks.
    sub.provider()->setEditingStatus(true);
    await(store().saveIncident(makeIncident("i2", "2025-002")));
    await(master->masterProtocol()->_broadcastState());
    drainLoop();
    sub.provider()->setEditingStatus(false);
    EXPECT_EQ(sub.provider()->incidents().size(), 1u);
    await(sub.provider()->rehydrateState());
    drainLoop();
    EXPECT_EQ(sub.provider()->incidents().size(), 2u);
    // With the master gone the failure is logged and the state stays.
    backend->facility().windowClosed(0);
    LogCapture log;
    await(sub.provider()->rehydrateState());
    EXPECT_TRUE(log.contains("Fehler bei Rehydration des States: "));
    EXPECT_EQ(sub.provider()->incidents().size(), 2u);
}

TEST_F(ProtocolFixture, BroadcastWithoutSubWindowsSendsNothing) {
    LogCapture log;
    unsigned long long before = backend->facility().deliveredCount();
    await(master->masterProtocol()->_broadcastState());
    EXPECT_EQ(backend->facility().deliveredCount(), before);
    EXPECT_TRUE(log.lines().empty());
}

// A browser page's link is a window attached from elsewhere: while it is there the master writes
// each change as text for it, timed alarms included, and the text followed from the first one
// gives the master's lists; once it is gone no text is written.
TEST_F(ProtocolFixture, APageLinkIsSentEveryChangeAsTextWhileItIsAttached) {
    seed({makeUnit("u1", "F1"), makeUnit("u2", "F2")}, {makeIncident("i1", "2025-001")});
    StateLists followed;
    int texts = 0;
    bool allApplied = true;
    const int page = backend->facility().attachWindow(
        [&](const std::string& method, SharedValue argument, int) -> Task<SharedValue> {
            if (method == msg::syncChanges && argument && argument->is_string()) {
                ++texts;
                allApplied =
                    applyChangeSet(followed, Value::parse(argument->get<std::string>())) && allApplied;
            }
            return readyTask(share(Value()));
        },
        [] {});
    auto planOf = [](const std::vector<Incident>& incidents) {
        for (const Incident& i : incidents) {
            if (i.id() == "i1") {
                return i.plannedAlarm();
            }
        }
        return std::optional<PlannedAlarm>();
    };
    const std::vector<std::pair<std::string, std::optional<PlannedAlarm>>> steps = {
        {"set", PlannedAlarm{DateTime::fromParts(2090, 5, 17, 10, 15, 0), {"u2", "u1"}}},
        {"moved", PlannedAlarm{DateTime::fromParts(2090, 5, 17, 11, 40, 0), {"u1"}}},
        {"cancelled", std::nullopt},
    };
    for (const auto& [name, plan] : steps) {
        SCOPED_TRACE(name);
        const int before = texts;
        await(plan ? store().setPlannedAlarm("i1", *plan) : store().cancelPlannedAlarm("i1"));
        drainLoop();
        await(master->masterProtocol()->_broadcastState());
        drainLoop();
        EXPECT_GT(texts, before);
        EXPECT_TRUE(allApplied);
        EXPECT_EQ(planOf(followed.incidents), plan);
        EXPECT_EQ(planOf(store().incidents()), plan);
        EXPECT_EQ(followed.units.size(), store().units().size());
    }
    backend->facility().close(page);
    drainLoop();
    const int before = texts;
    await(store().setPlannedAlarm("i1", *steps[0].second));
    drainLoop();
    await(master->masterProtocol()->_broadcastState());
    drainLoop();
    EXPECT_EQ(texts, before);
}

TEST_F(ProtocolFixture, WindowModeFromTheSetting) {
    await(store().saveSetting("windowMode", "AppWindowMode.multiWindow"));
    EXPECT_EQ(store().windowMode(), AppWindowMode::multiWindow);
    await(store().saveSetting("windowMode", "multiWindow"));
    EXPECT_EQ(store().windowMode(), AppWindowMode::singleWindow);
}

// The full state a screen elsewhere is sent is written from the snapshot on a worker thread: it is
// exactly the encoded state of that moment, with its number, also for texts that need escapes.
TEST_F(ProtocolFixture, FullStateTextIsExactlyTheEncodedSnapshot) {
    Unit::Fields positioned = makeUnit("u2", "F \"2\"").fields();
    positioned.latitude = 52.125;
    positioned.longitude = 13;
    Incident::Fields weather = makeIncident("i2", "2025-002").fields();
    weather.weatherTemp = -3.5;
    weather.weatherCondition = "Schnee\nund Regen";
    seed({makeUnit("u1", "F1", FmsStatus::status3Assigned, "i1"), Unit(positioned)},
         {makeIncident("i1", "2025-001", IncidentStatus::active, {makeUnit("u1", "F1")}, "c1"),
          Incident(weather)},
         {RadioChannel("c1", "Kanal", std::nullopt)});
    await(store().addManualLogEntry("Lage \"unklar\" – ÄÖÜ", std::string("i1")));
    await(store().addManualLogEntry("Pfad C:\\Lage\tSpalte", std::string("i1")));
    await(store().addManualLogEntry("Rückmeldung: alles ruhig", std::string("i1")));
    await(store().saveAlarmLoop(AlarmLoop("l1", "Alle", "", {"u1", "u2"})));
    store().setFocusedIncident(std::string("i1"));
    await(store().setPlannedAlarm("i2", {DateTime::fromParts(2027, 5, 17, 10, 15, 0), {"u2", "u1"}}));
    for (int round = 0; round < 3; ++round) {
        drainLoop(); // the database's notifications of the writes come first
        SharedValue answer = await(master->masterProtocol()->fullStateAnswer());
        EXPECT_EQ(answer->at("state"), _collectFullState(store()).dump());
        EXPECT_EQ(answer->at("seq"), *store().stateSeq());
        if (round == 0) {
            await(store().updateUnitFmsStatus("u1", FmsStatus::status4OnScene));
        } else {
            // A moved plan is a changed incident head.
            await(store().setPlannedAlarm("i2", {DateTime::fromParts(2027, 5, 17, 11, 40, 0), {}}));
        }
    }
}

TEST_F(ProtocolFixture, SnapshotTextDecodesLikeAWholeDecode) {
    seed({makeUnit("u1", "F1", FmsStatus::status3Assigned, "i1"), makeUnit("u2", "F2")},
         {makeIncident("i1", "2025-001", IncidentStatus::active, {makeUnit("u1", "F1")}),
          makeIncident("i2", "2025-002"), makeIncident("i3", "2025-003")});
    DatabaseHelper otherDb(docs.path());
    await(otherDb.initializeDatabase());
    IncidentProvider incremental(true, otherDb, channelOf(0));
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        std::string text = _collectFullState(store()).dump();
        incremental.updateRemoteDataFromText(std::make_shared<const std::string>(text));
        IncidentProvider whole(true, otherDb, channelOf(0));
        whole.updateRemoteData(Value::parse(text));
        ASSERT_EQ(incremental.incidents().size(), whole.incidents().size());
        for (size_t i = 0; i < whole.incidents().size(); ++i) {
            EXPECT_EQ(incremental.incidents()[i], whole.incidents()[i]) << i;
        }
        EXPECT_EQ(incremental.units(), whole.units());
        EXPECT_EQ(incremental.focusedIncidentId(), whole.focusedIncidentId());
    };
    check("first");
    await(store().addManualLogEntry("Lage", std::string("i1")));
    check("chronicle line");
    await(store().saveIncident(incidentIn(store(), "i2").copy({.keyword = "TH 1"})));
    check("incident saved again, now last in the table");
    await(store().updateUnitFmsStatus("u1", FmsStatus::status4OnScene));
    store().setFocusedIncident(std::string("i3"));
    check("status and focus");
    await(store().setPlannedAlarm("i3", {DateTime::fromParts(2027, 5, 17, 10, 15, 0), {"u2"}}));
    check("timed alarm set");
    ASSERT_TRUE(incremental.findIncident("i3")->plannedAlarm());
    EXPECT_EQ(incremental.findIncident("i3")->plannedAlarm()->unitIds, (std::vector<std::string>{"u2"}));
    await(store().cancelPlannedAlarm("i3"));
    check("timed alarm cancelled");
    EXPECT_FALSE(incremental.findIncident("i3")->plannedAlarm());
    await(store().deleteIncident("i1"));
    check("incident deleted");
    // A snapshot that is no plain object is decoded whole and fails with its error.
    EXPECT_THROW(incremental.updateRemoteDataFromText(std::make_shared<const std::string>("{\"units\": 5}")),
                 RecordError);
}

// Every window of the program holds the master's snapshot itself: after each broadcast their lists
// are the snapshot's lists (one set of records for all), equal to what a decode of the full state
// gives; a window that is editing drops a snapshot, as it drops any broadcast.
TEST_F(ProtocolFixture, WindowsOfOneProgramHoldTheMastersSnapshotItself) {
    seed({makeUnit("u1", "F1", FmsStatus::status3Assigned, "i1"), makeUnit("u2", "F2")},
         {makeIncident("i1", "2025-001", IncidentStatus::active, {makeUnit("u1", "F1")}),
          makeIncident("i2", "2025-002")});
    ApplicationInstance& first = openSubWindow("dashboard");
    ApplicationInstance& second = openSubWindow("alarm_monitor");
    auto settle = [&] {
        await(master->masterProtocol()->_broadcastState());
        drainLoop();
    };
    auto expectTheSnapshot = [&](const char* step) {
        SCOPED_TRACE(step);
        const SnapshotPtr snapshot = store().snapshot();
        const StateLists decoded = decodeSnapshot(_collectFullState(*snapshot));
        for (ApplicationInstance* window : {&first, &second}) {
            IncidentProvider& p = *window->provider();
            EXPECT_EQ(&p.incidents(), &snapshot->incidents()) << "the snapshot's list, not a copy";
            EXPECT_EQ(&p.units(), &snapshot->units());
            EXPECT_EQ(p.stateSeq(), snapshot->seq());
            EXPECT_EQ(p.incidents(), decoded.incidents);
            EXPECT_EQ(p.units(), decoded.units);
            EXPECT_EQ(p.focusedIncidentId(), decoded.focusedIncidentId);
        }
    };
    settle();
    expectTheSnapshot("opened");
    await(store().addManualLogEntry("Lage", std::string("i1")));
    await(store().updateUnitFmsStatus("u1", FmsStatus::status4OnScene));
    send("set_focused_incident", Value{{"incidentId", "i2"}});
    settle();
    expectTheSnapshot("after writes and a focus");
    EXPECT_EQ(first.provider()->focusedIncidentId(), std::optional<std::string>("i2"));

    // One that is editing keeps what it has.
    second.provider()->setEditingStatus(true);
    await(store().addManualLogEntry("Noch eine Lage", std::string("i1")));
    settle();
    EXPECT_EQ(second.provider()->findIncident("i1")->timeline().size() + 1,
              first.provider()->findIncident("i1")->timeline().size());
    EXPECT_EQ(&first.provider()->incidents(), &store().snapshot()->incidents());
}

TEST_F(ProtocolFixture, KeptSnapshotMapFollowsEveryChangeAndNeverChangesAHeldAnswer) {
    seed({makeUnit("u1", "F1"), makeUnit("u2", "F2")},
         {makeIncident("i1", "2025-001"), makeIncident("i2", "2025-002"), makeIncident("i3", "2025-003")},
         {RadioChannel("c1", "A", std::nullopt)});
    WindowChannel from = channelOf(0);
    auto shared = [&](const std::string& method, const Value& argument) {
        SharedValue a = share(argument);
        return await(from.invokeShared(0, method, a));
    };
    auto expectCurrent = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(*shared("getState", nullptr), _collectFullState(store()));
    };
    expectCurrent("first");
    await(store().assignAdditionalUnits({"u1"}, std::string("i2")));
    expectCurrent("unit bound");
    await(store().activateIncident("i1")); // stored again: now last in the list
    expectCurrent("incident moved to the end");
    EXPECT_EQ(*shared("set_focused_incident", Value{{"incidentId", "i2"}}), Value(true));
    SharedValue held = shared("getState", nullptr);
    const Value before = *held;
    EXPECT_EQ(before, _collectFullState(store()));
    EXPECT_EQ(before["focused_incident_id"], "i2");
    await(store().addManualLogEntry("Lage unklar", std::string("i2")));
    await(store().updateUnitFmsStatus("u1", FmsStatus::status3Assigned));
    await(store().deleteIncident("i3"));
    await(store().saveRadioChannel(RadioChannel("c0", "0", std::nullopt)));
    expectCurrent("while an earlier answer is held");
    EXPECT_EQ(*held, before) << "an answer a window holds never changes";
    held.reset();
    await(store().addManualLogEntry("Nachforderung", std::string("i1")));
    store().setFocusedIncident(std::nullopt);
    expectCurrent("after the held answer was let go");
}

// Windows of one program start from the master's snapshot, handed over with the window: the very
// records of the master, equal to what a decode of the state gives; the window argument carries
// no state. What "getState" answers is a map of the state of now, and a held answer never changes.
TEST_F(ProtocolFixture, WindowsOfOneProgramStartFromTheMastersRecords) {
    seed({makeUnit("u1", "F1", FmsStatus::status3Assigned, "i1"), makeUnit("u2", "F2")},
         {makeIncident("i1", "2025-001", IncidentStatus::active, {makeUnit("u1", "F1")}),
          makeIncident("i2", "2025-002")},
         {RadioChannel("c2", "B", std::nullopt), RadioChannel("c1", "A", std::nullopt)});
    await(store().addManualLogEntry("Lage", std::string("i1")));
    send("set_focused_incident", Value{{"incidentId", "i2"}});
    auto expectAsDecoded = [&](const IncidentProvider& window, const Value& map) {
        const StateLists decoded = decodeSnapshot(map);
        EXPECT_EQ(window.incidents(), decoded.incidents);
        EXPECT_EQ(window.units(), decoded.units);
        EXPECT_EQ(window.radioChannels(), decoded.radioChannels);
        EXPECT_EQ(window.alarmLoops(), decoded.alarmLoops);
        EXPECT_EQ(window.focusedIncidentId(), decoded.focusedIncidentId);
    };
    auto expectShared = [&](const IncidentProvider& window) {
        ASSERT_EQ(window.incidents().size(), store().incidents().size());
        for (size_t i = 0; i < store().incidents().size(); ++i) {
            EXPECT_EQ(window.incidents()[i].identity(), store().incidents()[i].identity()) << i;
        }
        for (size_t i = 0; i < store().units().size(); ++i) {
            EXPECT_EQ(window.units()[i].identity(), store().units()[i].identity()) << i;
        }
    };

    SharedValue argument = store().windowArgument("dashboard");
    EXPECT_EQ(*argument, (Value{{"type", "dashboard"}}));
    const Value state = _collectFullState(store());
    ApplicationInstance& first = *backend->instance(openWindowAndWait(*backend, std::move(argument)));
    expectAsDecoded(*first.provider(), state);
    expectShared(*first.provider());
    EXPECT_TRUE(runLoopUntil([&] { return first.provider()->stateSeq() == store().stateSeq(); }));
    expectShared(*first.provider());

    // After a write the next window shares the records of now, and the first follows.
    await(store().updateUnitFmsStatus("u2", FmsStatus::status4OnScene));
    await(store().addManualLogEntry("Nachforderung", std::string("i1")));
    const Value now = _collectFullState(store());
    ApplicationInstance& second = openSubWindow("alarm_monitor");
    expectAsDecoded(*second.provider(), now);
    expectShared(*second.provider());
    runLoopUntil([&] { return first.provider()->stateSeq() == store().stateSeq(); });
    expectAsDecoded(*first.provider(), now);

    // A "getState" answer held while the state changes is not changed; the next one is of now.
    SharedValue held = await(channelOf(0).invokeShared(0, "getState", share(Value())));
    EXPECT_EQ(*held, now);
    await(store().updateUnitFmsStatus("u1", FmsStatus::status4OnScene));
    SharedValue later = await(channelOf(0).invokeShared(0, "getState", share(Value())));
    EXPECT_EQ(*later, _collectFullState(store()));
    EXPECT_EQ(*held, now);
    IncidentProvider asked(true, db(), channelOf(0));
    asked.updateRemoteData(*later);
    expectAsDecoded(asked, _collectFullState(store()));
}

TEST_F(ProtocolFixture, LogEntryForAnUnknownIncidentStoresNothing) {
    seed({}, {makeIncident("i1", "2025-001", IncidentStatus::active)});
    const size_t before = db().getAllTimelineEntries().size();
    LogCapture log;
    EXPECT_THROW(
        send("add_log_entry", Value{{"message", "Lage unklar"}, {"remoteIncidentId", "gibt-es-nicht"}}),
        MessageError);
    EXPECT_EQ(db().getAllTimelineEntries().size(), before);
    EXPECT_TRUE(log.contains("[Master IPC] Fehler bei add_log_entry: "));
    // A known incident still gets its line.
    EXPECT_EQ(send("add_log_entry", Value{{"message", "Lage klar"}, {"remoteIncidentId", "i1"}}), true);
    EXPECT_EQ(incidentIn(store(), "i1").timeline().back().message(), "Lage klar");
}

TEST_F(ProtocolFixture, DeeplyNestedMessagesAreRefused) {
    seed({makeUnit("u1", "F1")}, {makeIncident("i1", "2025-001")});
    // Deep enough to exhaust the stack of anything that walks it recursively.
    Value deep = Value::array();
    for (int i = 0; i < 200000; ++i) {
        Value outer = Value::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    for (const char* method : {"ipc_save_incident", "update_unit_status", "create_window"}) {
        SCOPED_TRACE(method);
        Value argument{{"unitId", "u1"}, {"statusIndex", 3}, {"extra", Value()}};
        LogCapture log;
        SharedValue shared = share(Value{{"payload", Value()}});
        // The shared argument is built in place: no copy of the deep value is ever made here.
        auto* writable = const_cast<Value*>(shared.get());
        std::swap((*writable)["payload"], deep);
        EXPECT_THROW(await(channelOf(0).invokeShared(0, method, shared)), MessageError);
        EXPECT_TRUE(log.contains(std::string("[Master IPC] Nachricht ") + method +
                                 " abgewiesen: zu tief verschachtelt"));
        std::swap((*writable)["payload"], deep);
    }
    EXPECT_EQ(unitIn(store(), "u1").currentStatus(), FmsStatus::status2ReadyStation);
    EXPECT_TRUE(backend->facility().subWindowIds().empty());
    // Flat messages still work.
    EXPECT_EQ(send("update_unit_status", Value{{"unitId", "u1"}, {"statusIndex", 3}}), true);
    EXPECT_EQ(unitIn(store(), "u1").currentStatus(), FmsStatus::status4OnScene);
}

TEST_F(ProtocolFixture, SubWindowWriteThatCannotBeDeliveredIsReported) {
    seed({makeUnit("u1", "F1")}, {makeIncident("i1", "2025-001")});
    ApplicationInstance& overview = openSubWindow("incident_overview");
    std::vector<std::string> reported;
    overview.provider()->signalWriteFailed().connect(
        [&](const std::string& reason) { reported.push_back(reason); });
    // A handler failure comes back as an error answer.
    EXPECT_THROW(await(overview.provider()->updateUnitFmsStatus("gibt-es-nicht", FmsStatus::status3Assigned)),
                 MessageError);
    ASSERT_EQ(reported.size(), 1u);
    // With the master gone, nothing can be delivered.
    backend->facility().close(0);
    drainLoop();
    Incident edited = incidentIn(*overview.provider(), "i1").copy({.keyword = "B3"});
    EXPECT_THROW(await(overview.provider()->saveIncident(edited)), MessageError);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[1].find("nicht geöffnet"), std::string::npos) << reported[1];
}

TEST_F(ProtocolFixture, SubWindowFillsItsOwnCachesOnlyWhenAScreenReadsThem) {
    seed({makeUnit("u1", "F1")}, {makeIncident("i1", "2025-001")});
    ApplicationInstance& sub = openSubWindow("dashboard");
    // Written by the master after the window started: a cache filled on first read sees it.
    await(db().saveUnit(makeUnit("u2", "F2")));
    std::vector<Unit> units = sub.database().getAllUnits();
    ASSERT_EQ(units.size(), 2u);
    // Its own write keeps the filled cache current; the master's later write reaches it on reload.
    await(sub.database().saveUnitMasterData(makeUnit("u3", "F3")));
    EXPECT_EQ(sub.database().getAllUnits().size(), 3u);
    await(db().deleteUnit("u1"));
    await(sub.database().reload());
    EXPECT_EQ(sub.database().getAllUnits().size(), 2u);
    // The settings are always there; incidents are read when asked for.
    EXPECT_EQ(sub.database().getAllIncidents().size(), 1u);
    EXPECT_EQ(sub.database().getAllIncidents()[0].id(), "i1");
}
