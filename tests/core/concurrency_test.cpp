// Writes from several windows' connections that a naive form would lose or undo.
#include "protocol_fixture.h"

using namespace feldora;
using namespace feldora::test;

TEST_F(ProtocolFixture, ChronicleLinesInOneMillisecondAllSurvive) {
    seed({}, {makeIncident("i1", "2025-001", IncidentStatus::active)});
    ApplicationInstance& sub = openSubWindow("incident_workspace");
    // Written back to back through the master and through a sub-window's own connection.
    for (int i = 0; i < 10; ++i) {
        await(store().addManualLogEntry("Meldung " + std::to_string(i), std::string("i1")));
        await(sub.database().addTimelineEntry("i1", "Eigene " + std::to_string(i)));
    }
    await(db().reload());
    drainLoop(); // the store follows the refresh with its change notification
    EXPECT_EQ(incidentIn(store(), "i1").timeline().size(), 20u);
}

TEST_F(ProtocolFixture, CloseInAnEmbeddedWorkspaceIsKnownAtOnceAndNeverUndone) {
    seed({makeUnit("u1", "F1", FmsStatus::status1ReadyRadio, "i1"), makeUnit("u2", "F2")},
         {makeIncident("i1", "2025-001", IncidentStatus::active, {makeUnit("u1", "F1")}, "c1")},
         {RadioChannel("c1", "Kanal 1", std::nullopt)});
    ApplicationInstance& sub = openSubWindow("dashboard");
    IncidentProvider& p = *sub.provider();
    p.selectIncidentForPreparation(incidentIn(p, "i1"));
    EXPECT_TRUE(await(p.closeActiveIncident()));

    // The master knows at once…
    ASSERT_TRUE(runLoopUntil([&] { return incidentIn(store(), "i1").status() == IncidentStatus::closed; }));
    EXPECT_EQ(unitIn(store(), "u1").assignedIncidentId(), std::nullopt);
    // …so its next writes from its lists cannot bring the incident back: a status change of the
    // unit that was bound, a save of the other unit, a chronicle line.
    await(store().updateUnitFmsStatus("u1", FmsStatus::status3Assigned));
    await(store().assignAdditionalUnits({"u2"}, std::string("other")));
    DatabaseHelper fresh(docs.path());
    await(fresh.initializeDatabase());
    const std::vector<Incident> all = fresh.getAllIncidents();
    const Incident* stored = nullptr;
    for (const Incident& i : all) {
        if (i.id() == "i1") {
            stored = &i;
        }
    }
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->status(), IncidentStatus::closed);
    EXPECT_TRUE(stored->assignedUnits().empty());
    EXPECT_EQ(stored->radioChannelId(), std::nullopt);
    EXPECT_EQ(fresh.getAllRadioChannels()[0].assignedIncidentId(), std::nullopt);
    // And every other window has been told.
    EXPECT_TRUE(runLoopUntil([&] { return incidentIn(p, "i1").status() == IncidentStatus::closed; }));
}

TEST_F(ProtocolFixture, VehicleEditsAndStatusChangesDoNotOverwriteEachOther) {
    seed({makeUnit("u1", "Florian 1")}, {makeIncident("i1", "2025-001", IncidentStatus::active)});
    ApplicationInstance& settings = openSubWindow("settings");
    DatabaseHelper& subDb = settings.database();
    Unit staleInSub = subDb.getAllUnits()[0]; // the sub-window's cache, read at its start

    // 1. The master changes the status and binding; then the sub-window edits the call sign from
    //    its older cache.
    await(store().assignAdditionalUnits({"u1"}, std::string("i1")));
    await(store().updateUnitFmsStatus("u1", FmsStatus::status4OnScene));
    Unit::Fields edited = staleInSub.fields();
    edited.callsign = "Florian 1/44-1";
    await(subDb.saveUnitMasterData(Unit(edited)));
    await(db().reload());
    drainLoop();
    EXPECT_EQ(unitIn(store(), "u1").callsign(), "Florian 1/44-1");
    EXPECT_EQ(unitIn(store(), "u1").currentStatus(), FmsStatus::status4OnScene) << "status change survives";
    EXPECT_EQ(unitIn(store(), "u1").assignedIncidentId(), "i1") << "binding survives";

    // 2. The sub-window edits the vehicle type; the master, whose cache still has the old type,
    //    changes the status.
    edited = subDb.getAllUnits()[0].fields();
    edited.vehicleType = "TLF 3000";
    edited.strength = UnitStrength(6, 0, 2);
    await(subDb.saveUnitMasterData(Unit(edited)));
    ASSERT_EQ(unitIn(store(), "u1").vehicleType(), "HLF 20") << "master cache is older";
    await(store().updateUnitFmsStatus("u1", FmsStatus::status5RequestSpeak));
    EXPECT_EQ(unitIn(store(), "u1").vehicleType(), "TLF 3000") << "edit survives the status change";
    EXPECT_EQ(unitIn(store(), "u1").strength(), UnitStrength(6, 0, 2));
    EXPECT_EQ(unitIn(store(), "u1").currentStatus(), FmsStatus::status5RequestSpeak);

    // A new vehicle is stored whole.
    Unit::Fields added = makeUnit("u2", "Florian 2").fields();
    await(subDb.saveUnitMasterData(Unit(added)));
    await(db().reload());
    drainLoop();
    EXPECT_EQ(unitIn(store(), "u2").callsign(), "Florian 2");
}
