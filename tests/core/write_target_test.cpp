// Every write names its incident: the master writes to the incident a window names or refuses, and
// never falls back on what it has selected or focused itself. Through the real facility between
// real instances.
#include "core/protocol/master_protocol.h"
#include "core/store/incident_commands.h"
#include "core/store/workspace_commands.h"
#include "protocol_fixture.h"

using namespace feldora;
using namespace feldora::test;

namespace {

// Two running incidents: "a" with u1 (status 3), "b" with u2 (status 4); u3 is free.
struct WriteTargetTest : ProtocolFixture {
    void seedTwoIncidents() {
        seed({makeUnit("u1", "Florian 1/46", FmsStatus::status3Assigned, "a"),
              makeUnit("u2", "Florian 2/11", FmsStatus::status4OnScene, "b"),
              makeUnit("u3", "Florian 3/10", FmsStatus::status2ReadyStation)},
             {makeIncident("a", "2026-001", IncidentStatus::active, {makeUnit("u1", "Florian 1/46")}),
              makeIncident("b", "2026-002", IncidentStatus::active, {makeUnit("u2", "Florian 2/11")})});
    }
    // What the file holds, read afresh by a connection of its own.
    Value fileState() {
        DatabaseHelper fresh(docs.path());
        await(fresh.initializeDatabase());
        IncidentProvider fromFile(false, fresh, channelOf(0));
        Value state = _collectFullState(fromFile);
        state.erase("focused_incident_id"); // the focus is no table's
        return state;
    }
    // A refusal as the sender meets it: an error answer, false, or {"success": false, …}.
    bool refused(const std::string& method, const Value& argument, int from) {
        try {
            Value answer = send(method, argument, from);
            return answer == Value(false) ||
                   (answer.is_object() && answer.value("success", Value(true)) == Value(false));
        } catch (const MessageError&) {
            return true;
        }
    }
    std::string lastLine(IncidentProvider& p, const std::string& incidentId) {
        const std::vector<std::string> lines = chronicle(p, incidentId);
        return lines.empty() ? std::string() : lines.back();
    }
    std::vector<std::string> chronicle(IncidentProvider& p, const std::string& incidentId) {
        std::vector<std::string> out;
        for (const TimelineEntry& e : incidentIn(p, incidentId).timeline()) {
            out.push_back(e.message());
        }
        return out;
    }
};

} // namespace

// A write that names an incident that is not there, or a unit that is no longer the named
// incident's, is refused and changes nothing: not in the file, not in the master's lists, not its
// focus, and not the incident the master has selected. A line that names no incident at all is
// refused too rather than written to whatever the master has selected.
TEST_F(WriteTargetTest, AWriteNamingAMissingIncidentIsRefusedAndStoresNothing) {
    seedTwoIncidents();
    ApplicationInstance& workspace = openSubWindow("incident_workspace");
    const int from = workspace.channel().windowId();
    // What the master has at hand: "a" selected and focused (another window took it over).
    store().selectIncidentForPreparation(incidentIn(store(), "a"));
    store().setFocusedIncident(std::string("a"));
    struct Case {
        const char* what;
        const char* method;
        Value argument;
    };
    const std::vector<Case> cases = {
        {"report for a deleted incident", "add_log_entry",
         Value{{"message", "Lage unter Kontrolle"}, {"remoteIncidentId", "weg"}}},
        {"report naming no incident", "add_log_entry", Value{{"message", "Lage unter Kontrolle"}}},
        {"focus on a deleted incident", "set_focused_incident", Value{{"incidentId", "weg"}}},
        {"close of a deleted incident", "close_incident", Value{{"incidentId", "weg"}}},
        {"units for a deleted incident", "ipc_assign_units",
         Value{{"incidentId", "weg"}, {"unitIds", {"u3"}}}},
        {"status of a unit from a deleted incident's screen", "update_unit_status",
         Value{{"unitId", "u1"}, {"statusIndex", 3}, {"incidentId", "weg"}}},
        {"status of another incident's unit", "update_unit_status",
         Value{{"unitId", "u1"}, {"statusIndex", 3}, {"incidentId", "b"}}},
        {"release of another incident's unit", "unassign_unit", Value{{"unitId", "u1"}, {"incidentId", "b"}}},
        {"release of a free unit from an incident's screen", "unassign_unit",
         Value{{"unitId", "u3"}, {"incidentId", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Value fileBefore = fileState();
        const Value listsBefore = _collectFullState(store());
        EXPECT_TRUE(refused(c.method, c.argument, from));
        drainLoop();
        EXPECT_EQ(fileState(), fileBefore);
        EXPECT_EQ(_collectFullState(store()), listsBefore);
        EXPECT_EQ(store().focusedIncidentId(), "a");
        ASSERT_TRUE(store().activeIncident());
        EXPECT_EQ(store().activeIncident()->id(), "a");
    }
    // The same writes naming what is there are taken: the message forms themselves are sound.
    EXPECT_EQ(
        send("add_log_entry", Value{{"message", "Lage unter Kontrolle"}, {"remoteIncidentId", "b"}}, from),
        true);
    EXPECT_EQ(lastLine(store(), "b"), "Lage unter Kontrolle");
    EXPECT_EQ(
        send("update_unit_status", Value{{"unitId", "u1"}, {"statusIndex", 3}, {"incidentId", "a"}}, from),
        true);
    EXPECT_EQ(unitIn(store(), "u1").currentStatus(), FmsStatus::status4OnScene);
    EXPECT_EQ(lastLine(store(), "a"), "Statusänderung: Florian 1/46 ist jetzt Status Einsatzort an");
    EXPECT_EQ(send("set_focused_incident", Value{{"incidentId", "b"}}, from), true);
    EXPECT_EQ(store().focusedIncidentId(), "b");
}

// The store itself never takes a focus on an incident it does not know.
TEST_F(WriteTargetTest, TheFocusNeverNamesAnIncidentThatIsNotThere) {
    seedTwoIncidents();
    store().setFocusedIncident(std::string("b"));
    LogCapture log;
    store().setFocusedIncident(std::string("weg"));
    EXPECT_EQ(store().focusedIncidentId(), "b");
    EXPECT_TRUE(log.contains("weg"));
    // Clearing it is always possible.
    store().setFocusedIncident(std::nullopt);
    EXPECT_EQ(store().focusedIncidentId(), std::nullopt);
}

namespace {
struct WorkspaceTargetTest : WriteTargetTest, ::testing::WithParamInterface<WorkspaceCommands::Form> {};
} // namespace

// A workspace, as a window of its own or embedded in a dashboard window, gives every command for
// the incident it shows, while the master has the other incident selected and focused: each write
// lands in the workspace's incident.
TEST_P(WorkspaceTargetTest, EveryCommandLandsInTheWorkspacesIncident) {
    const WorkspaceCommands::Form form = GetParam();
    seedTwoIncidents();
    ApplicationInstance& sub =
        openSubWindow(form == WorkspaceCommands::Form::window ? "incident_workspace" : "dashboard");
    IncidentProvider& window = *sub.provider();
    // Taken over here: "b"; then another window takes over "a", which the master now has.
    window.selectIncidentForPreparation(incidentIn(window, "b"));
    WorkspaceCommands commands(window, sub.channel(), form, std::string("b"));
    await(store().activateIncident("a"));
    store().selectIncidentForPreparation(incidentIn(store(), "a"));
    store().setFocusedIncident(std::string("a"));
    drainLoop();
    const std::vector<std::string> chronicleOfA = chronicle(store(), "a");

    ASSERT_TRUE(await(commands._submitLog("Lage unter Kontrolle")));
    ASSERT_TRUE(runLoopUntil([&] { return lastLine(store(), "b") == "Lage unter Kontrolle"; }));
    commands.setStatus("u2", FmsStatus::status1ReadyRadio);
    ASSERT_TRUE(runLoopUntil([&] {
        return lastLine(store(), "b") == "Statusänderung: Florian 2/11 ist jetzt Status Frei unter Funk";
    }));
    std::vector<std::string> more = {"u3"};
    await(commands.request(more, "Kräfte nachgefordert: Florian 3/10"));
    drainLoop();
    EXPECT_EQ(unitIn(store(), "u3").assignedIncidentId(), "b");
    EXPECT_EQ(lastLine(store(), "b"), "Kräfte nachgefordert: Florian 3/10");
    ASSERT_TRUE(runLoopUntil([&] { return unitIn(window, "u3").assignedIncidentId() == "b"; }));
    commands.release("u3");
    ASSERT_TRUE(runLoopUntil([&] { return !unitIn(store(), "u3").assignedIncidentId(); }));
    drainLoop();
    EXPECT_EQ(lastLine(store(), "b"), "Fahrzeug aus Einsatz entlassen: Florian 3/10");
    // Nothing went to the incident the master has selected.
    EXPECT_EQ(chronicle(store(), "a"), chronicleOfA);
    if (form == WorkspaceCommands::Form::embedded) {
        // Closing closes the workspace's incident (a window's close takes its window down, apart).
        ASSERT_TRUE(runLoopUntil([&] {
            return unitIn(window, "u2").currentStatus() == FmsStatus::status1ReadyRadio &&
                   !unitIn(window, "u3").assignedIncidentId();
        }));
        EXPECT_TRUE(await(commands.close()));
        ASSERT_TRUE(
            runLoopUntil([&] { return incidentIn(store(), "b").status() == IncidentStatus::closed; }));
        EXPECT_EQ(incidentIn(store(), "a").status(), IncidentStatus::active);
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, WorkspaceTargetTest,
                         ::testing::Values(WorkspaceCommands::Form::window,
                                           WorkspaceCommands::Form::embedded),
                         [](const ::testing::TestParamInfo<WorkspaceCommands::Form>& info) {
                             return info.param == WorkspaceCommands::Form::window ? "Window" : "Embedded";
                         });

// A launch from the overview of an incident that was deleted meanwhile: the master refuses the
// focus, so nothing follows — no activation, no workspace window, and the focus stays.
TEST_F(WriteTargetTest, ALaunchOfAnIncidentDeletedMeanwhileOpensNoWorkspace) {
    seedTwoIncidents();
    ApplicationInstance& overview = openSubWindow("incident_overview");
    store().setFocusedIncident(std::string("a"));
    std::vector<std::string> received;
    backend->facility().setMethodHandler(
        0, [this, &received](const std::string& m, SharedValue arg, int sender) {
            received.push_back(m);
            return master->masterProtocol()->handleMessage(m, arg, sender);
        });
    // The overview still shows "b" when it starts the launch; the master has deleted it.
    const Incident shown = incidentIn(*overview.provider(), "b");
    await(store().deleteIncident("b"));
    const size_t windows = backend->facility().subWindowIds().size();
    LogCapture log;
    EXPECT_THROW(await(launchIncident(*overview.provider(), overview.channel(), shown)), MessageError);
    drainLoop();
    EXPECT_EQ(received, std::vector<std::string>{"set_focused_incident"});
    EXPECT_EQ(backend->facility().subWindowIds().size(), windows);
    EXPECT_EQ(store().focusedIncidentId(), "a");
    EXPECT_EQ(store().findIncident("b"), nullptr);
    EXPECT_TRUE(log.contains("[Overview-Launch] Fehler beim Aktivieren des Einsatzes: "));
}
