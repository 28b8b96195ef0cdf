// The master's timed alarms on real instances with a clock the test moves: the plan fires in the
// order of its times with its units, as the overview's launch does; it survives a restart; a time
// that passed while the program was closed is asked about; a busy unit is left out with its
// chronicle line; a plan can be cancelled and moved until it fires.
#include "core/database/sqlite.h"
#include "core/rules/plan_rules.h"
#include "core/store/incident_commands.h"
#include "fake_clock.h"
#include "protocol_fixture.h"
#include "training_day.h"

#include <algorithm>

using namespace feldora;
using namespace feldora::test;

namespace {

DateTime at(int hour, int minute, int second = 0) {
    return DateTime::fromParts(2027, 5, 17, hour, minute, second);
}

class AlarmPlanTest : public ProtocolFixture {
protected:
    std::shared_ptr<FakeClock> fake = std::make_shared<FakeClock>(at(9, 0));

    AlarmPlanTest() { clock = fake; }

    AlarmPlanScheduler& plan() { return *master->alarmPlan(); }

    // Closes the program, runs `whileClosed`, and starts it again on the same file.
    void restart(const std::function<void()>& whileClosed = {}) {
        drainLoop();
        backend.reset();
        if (whileClosed) {
            whileClosed();
        }
        SetUp();
    }

    // Moves the clock and lets the launches run.
    void advanceTo(DateTime to) {
        fake->advanceTo(to);
        drainLoop();
    }

    std::vector<std::string> chronicleOf(const std::string& id) {
        std::vector<std::string> lines;
        for (const TimelineEntry& e : incidentIn(store(), id).timeline()) {
            lines.push_back(e.message());
        }
        return lines;
    }
    bool hasLine(const std::string& id, const std::string& part) {
        const auto lines = chronicleOf(id);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::vector<std::string> boundTo(IncidentProvider& p, const std::string& id) {
        std::vector<std::string> ids;
        for (const Unit& u : p.units()) {
            if (u.assignedIncidentId() == id) {
                ids.push_back(u.id());
            }
        }
        return ids;
    }
    size_t workspaces() {
        size_t n = 0;
        for (int id : backend->facility().subWindowIds()) {
            if (backend->instance(id)->windowArguments().value("type", "") == "incident_workspace") {
                ++n;
            }
        }
        return n;
    }
};

} // namespace

TEST_F(AlarmPlanTest, APlanOfThreeFiresInOrderWithTheirUnitsAsTheOverviewsLaunch) {
    seed({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2"), makeUnit("u3", "Florian 3"),
          makeUnit("u4", "Florian 4")},
         {makeIncident("a", "2027-001"), makeIncident("b", "2027-002"), makeIncident("c", "2027-003")});
    // Set out of order, from a sub-window (the overview's form of the write).
    ApplicationInstance& overview = openSubWindow("incident_overview");
    // An alarm monitor window's own logic: its alarm check on every change.
    ApplicationInstance& monitor = openSubWindow("alarm_monitor");
    AlarmWatch watch(monitor.channel(), AlarmCheck::Timers{[](const std::string&, std::function<void()>) {},
                                                           [](const std::string&) {
                                                           }});
    IncidentProvider& monitorStore = *monitor.provider();
    watch.update(monitorStore.incidents(), unitsByCallsign(monitorStore.units()));
    sigc::connection watching = monitorStore.signalChanged().connect(
        [&] { watch.update(monitorStore.incidents(), unitsByCallsign(monitorStore.units())); });
    auto monitorShows = [&](const std::string& id) {
        for (const Incident& i : watch.check().displayedAlarms(monitorStore.incidents())) {
            if (i.id() == id) {
                return true;
            }
        }
        return false;
    };
    await(overview.provider()->setPlannedAlarm("c", {at(11, 40), {"u4"}}));
    await(overview.provider()->setPlannedAlarm("a", {at(10, 15), {"u1", "u2"}}));
    await(overview.provider()->setPlannedAlarm("b", {at(11, 40), {"u3"}}));
    drainLoop();
    std::vector<std::string> order;
    plan().signalLaunched().connect([&](const std::string& id, bool launched) {
        EXPECT_TRUE(launched) << id;
        order.push_back(id);
    });
    // Every window has the plan, in the order it goes off.
    ASSERT_TRUE(runLoopUntil([&] { return plannedIncidents(overview.provider()->incidents()).size() == 3; }));
    const auto shown = plannedIncidents(overview.provider()->incidents());
    EXPECT_EQ(shown[0].id(), "a");
    EXPECT_EQ(shown[1].id(), "b");
    EXPECT_EQ(shown[2].id(), "c");
    EXPECT_EQ(shown[0].plannedAlarm()->unitIds, (std::vector<std::string>{"u1", "u2"}));

    advanceTo(at(10, 14, 59));
    EXPECT_TRUE(order.empty()) << "nothing before its time";
    EXPECT_EQ(incidentIn(store(), "a").status(), IncidentStatus::dispatched);

    advanceTo(at(10, 15));
    ASSERT_TRUE(runLoopUntil([&] { return order.size() == 1; }));
    EXPECT_EQ(incidentIn(store(), "a").status(), IncidentStatus::active);
    EXPECT_EQ(boundTo(store(), "a"), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(chronicleOf("a"), (std::vector<std::string>{"Einsatz übernommen / gestartet."}));
    EXPECT_EQ(store().focusedIncidentId(), "a");
    EXPECT_EQ(workspaces(), 1u) << "its workspace opened, as after the overview's launch";
    EXPECT_FALSE(incidentIn(store(), "a").plannedAlarm()) << "the plan is removed once it fired";
    // The other windows follow.
    EXPECT_TRUE(runLoopUntil([&] {
        return incidentIn(*overview.provider(), "a").status() == IncidentStatus::active &&
               boundTo(*overview.provider(), "a").size() == 2;
    }));
    EXPECT_EQ(incidentIn(store(), "b").status(), IncidentStatus::dispatched);
    // The alarm on the monitor, and its announcement spoken by the master, as after a launch by hand.
    EXPECT_TRUE(runLoopUntil([&] { return monitorShows("a"); }));
    EXPECT_TRUE(runLoopUntil([&] { return !speech->spoken.empty(); }));
    ASSERT_FALSE(speech->spoken.empty());
    EXPECT_NE(speech->spoken.back().find("B3 Wohnungsbrand"), std::string::npos) << speech->spoken.back();

    // Two at the same time go off one after the other, by incident number.
    advanceTo(at(11, 40));
    ASSERT_TRUE(runLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(boundTo(store(), "b"), (std::vector<std::string>{"u3"}));
    EXPECT_EQ(boundTo(store(), "c"), (std::vector<std::string>{"u4"}));
    EXPECT_TRUE(plannedIncidents(store().incidents()).empty());
    EXPECT_TRUE(runLoopUntil([&] { return monitorShows("b") && monitorShows("c"); }));
    watching.disconnect();
    sql::Connection raw(db().filePath());
    auto s = raw.prepare("SELECT count(*) FROM planned_alarms");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.integer(0), 0);
}

// A planned unit that is not free at the alarm time is left out, the chronicle names it, and the
// incident goes off with the others.
TEST_F(AlarmPlanTest, ABusyUnitIsSkippedAndTheChronicleSaysSo) {
    struct Case {
        const char* name;
        Unit busy;
        const char* line;
    };
    const Case cases[] = {
        {"bound to another incident", makeUnit("u2", "Florian 2", FmsStatus::status3Assigned, "other"),
         "Zeitalarm: Florian 2 war zur Alarmzeit nicht frei (Status 3, in einem anderen Einsatz)"},
        {"on the way without an incident", makeUnit("u2", "Florian 2", FmsStatus::status3Assigned),
         "Zeitalarm: Florian 2 war zur Alarmzeit nicht frei (Status 3)"},
        {"out of service", makeUnit("u2", "Florian 2", FmsStatus::status6OutOfService),
         "Zeitalarm: Florian 2 war zur Alarmzeit nicht frei (Status 6)"},
    };
    int hour = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("i") + std::to_string(hour);
        std::vector<Unit> ofOther;
        if (c.busy.assignedIncidentId()) {
            ofOther.push_back(c.busy);
        }
        seed({makeUnit("u1", "Florian 1"), c.busy},
             {makeIncident("other", "2027-000", IncidentStatus::active, ofOther),
              makeIncident(id, "2027-0" + std::to_string(hour))});
        await(store().setPlannedAlarm(id, {at(hour, 0), {"u1", "u2"}}));
        advanceTo(at(hour, 0));
        ASSERT_TRUE(runLoopUntil([&] { return incidentIn(store(), id).status() == IncidentStatus::active; }));
        ASSERT_TRUE(runLoopUntil([&] { return hasLine(id, c.line); }))
            << ::testing::PrintToString(chronicleOf(id));
        EXPECT_EQ(boundTo(store(), id), (std::vector<std::string>{"u1"}));
        EXPECT_EQ(unitIn(store(), "u2").currentStatus(), c.busy.currentStatus()) << "left as it was";
        EXPECT_EQ(unitIn(store(), "u2").assignedIncidentId(), c.busy.assignedIncidentId());
        // Free again for the next case.
        await(store().unassignUnit("u1"));
        ++hour;
    }
}

// The plan is in the file: a program started again waits for the times still to come, and a time
// that passed while it was closed is asked about, never launched by itself.
TEST_F(AlarmPlanTest, ThePlanSurvivesARestartAndAMissedTimeIsAskedAbout) {
    seed({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2")},
         {makeIncident("a", "2027-001"), makeIncident("b", "2027-002"), makeIncident("c", "2027-003")});
    await(store().setPlannedAlarm("a", {at(10, 15), {"u1"}}));
    await(store().setPlannedAlarm("b", {at(10, 30), {"u2"}}));
    await(store().setPlannedAlarm("c", {at(12, 0), {}}));
    restart(); // closed and started again at 9:00 …
    EXPECT_TRUE(plan().missedIncidentIds().empty());
    ASSERT_EQ(plannedIncidents(store().incidents()).size(), 3u);
    EXPECT_EQ(incidentIn(store(), "b").plannedAlarm()->unitIds, (std::vector<std::string>{"u2"}));
    restart([&] { fake->advanceTo(at(10, 45)); }); // … and started again at 10:45
    EXPECT_EQ(plan().missedIncidentIds(), (std::vector<std::string>{"a", "b"}));
    drainLoop();
    EXPECT_EQ(incidentIn(store(), "a").status(), IncidentStatus::dispatched) << "never launched silently";
    EXPECT_EQ(incidentIn(store(), "b").status(), IncidentStatus::dispatched);

    // "jetzt alarmieren": launched now, with its units, as at its time.
    int missedHeard = 0;
    plan().signalMissedChanged().connect([&] { ++missedHeard; });
    await(plan().launchNow("a"));
    drainLoop();
    EXPECT_EQ(incidentIn(store(), "a").status(), IncidentStatus::active);
    EXPECT_EQ(boundTo(store(), "a"), (std::vector<std::string>{"u1"}));
    EXPECT_EQ(plan().missedIncidentIds(), (std::vector<std::string>{"b"}));
    EXPECT_GE(missedHeard, 1);

    // "Zeit neu setzen": off the list, and it goes off at its new time.
    ApplicationInstance& card = openSubWindow("incident_overview");
    await(card.provider()->setPlannedAlarm("b", {at(11, 0), {"u2"}}));
    drainLoop();
    EXPECT_TRUE(plan().missedIncidentIds().empty());
    advanceTo(at(10, 59));
    EXPECT_EQ(incidentIn(store(), "b").status(), IncidentStatus::dispatched);
    advanceTo(at(11, 0));
    ASSERT_TRUE(runLoopUntil([&] { return incidentIn(store(), "b").status() == IncidentStatus::active; }));
    EXPECT_EQ(boundTo(store(), "b"), (std::vector<std::string>{"u2"}));
    EXPECT_EQ(incidentIn(store(), "c").status(), IncidentStatus::dispatched) << "still to come";
}

// Until it fires, a plan can be cancelled or moved, from any window; a launch by hand ends it.
TEST_F(AlarmPlanTest, CancelAndMoveUntilItFires) {
    seed({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2")},
         {makeIncident("a", "2027-001"), makeIncident("b", "2027-002"), makeIncident("c", "2027-003")});
    ApplicationInstance& sub = openSubWindow("incident_overview");
    IncidentProvider& other = *sub.provider();
    await(other.setPlannedAlarm("a", {at(10, 0), {"u1"}}));
    await(other.setPlannedAlarm("b", {at(10, 30), {"u2"}}));
    await(other.setPlannedAlarm("c", {at(10, 45), {}}));
    drainLoop();
    await(other.cancelPlannedAlarm("a"));
    await(other.setPlannedAlarm("b", {at(11, 30), {"u2"}})); // moved later
    drainLoop();
    EXPECT_FALSE(incidentIn(store(), "a").plannedAlarm());
    EXPECT_EQ(incidentIn(store(), "b").plannedAlarm()->alarmAt, at(11, 30));
    advanceTo(at(10, 40));
    EXPECT_EQ(incidentIn(store(), "a").status(), IncidentStatus::dispatched) << "cancelled";
    EXPECT_EQ(incidentIn(store(), "b").status(), IncidentStatus::dispatched) << "moved";
    // Launched by hand before its time: the plan is over, nothing fires at 10:45.
    await(store().activateIncident("c"));
    drainLoop();
    EXPECT_FALSE(incidentIn(store(), "c").plannedAlarm());
    const auto linesBefore = chronicleOf("c");
    advanceTo(at(10, 46));
    EXPECT_EQ(chronicleOf("c"), linesBefore);
    // Refused with a reason: a plan for an incident that runs, a unit that is gone.
    EXPECT_THROW(await(other.setPlannedAlarm("c", {at(12, 0), {}})), MessageError);
    EXPECT_THROW(await(other.setPlannedAlarm("b", {at(12, 0), {"weg"}})), MessageError);
    EXPECT_EQ(incidentIn(store(), "b").plannedAlarm()->alarmAt, at(11, 30));
    advanceTo(at(11, 30));
    ASSERT_TRUE(runLoopUntil([&] { return incidentIn(store(), "b").status() == IncidentStatus::active; }));
    EXPECT_EQ(incidentIn(store(), "a").status(), IncidentStatus::dispatched);
}

// A live alarm while a day is played back: the timed alarm goes out as at any other time and the
// playback ends on every screen.
TEST_F(AlarmPlanTest, ATimedAlarmDuringTheDebriefingEndsItAndGoesOut) {
    const TrainingDay day;
    restart([&] { writeTrainingDay(docs.path(), day); });
    seed({}, {makeIncident("z", "2027-009")});
    ApplicationInstance& monitor = openSubWindow(std::string(WindowType::alarmMonitor));
    await(store().setPlannedAlarm("z", {at(10, 0), {day.unitId(0)}}));
    send(msg::playbackStart, Value{{"day", day.dayText()}}, 0);
    ASSERT_TRUE(runLoopUntil([&] { return monitor.playedState().active(); }));
    advanceTo(at(10, 0));
    ASSERT_TRUE(runLoopUntil([&] { return incidentIn(store(), "z").status() == IncidentStatus::active; }));
    EXPECT_FALSE(master->playedState().active());
    ASSERT_TRUE(runLoopUntil([&] { return !monitor.playedState().active(); }));
    EXPECT_EQ(boundTo(store(), "z"), std::vector<std::string>{day.unitId(0)});
    ASSERT_TRUE(runLoopUntil(
        [&] { return incidentIn(*monitor.provider(), "z").status() == IncidentStatus::active; }));
}

TEST(PlanRules, CountdownAndTypedTimes) {
    const DateTime now = at(10, 2, 26);
    struct Countdown {
        DateTime at;
        const char* text;
    };
    for (const Countdown& c : {Countdown{at(10, 15), "in 12:34 min"},
                               Countdown{at(10, 2, 27), "in 00:01 min"}, Countdown{at(10, 2, 26), "fällig"},
                               Countdown{at(9, 0), "fällig"}, Countdown{at(12, 7, 26), "in 2 h 05 min"}}) {
        EXPECT_EQ(countdownText(c.at, now), c.text);
    }
    struct Typed {
        const char* text;
        std::optional<DateTime> at;
    };
    for (const Typed& t :
         {Typed{"10:15", at(10, 15)}, Typed{" 9:30 ", DateTime::fromParts(2027, 5, 18, 9, 30, 0)},
          Typed{"10:02:30", at(10, 2, 30)},
          Typed{"18.05.2027 07:05", DateTime::fromParts(2027, 5, 18, 7, 5, 0)}, Typed{"25:00", std::nullopt},
          Typed{"10:60", std::nullopt}, Typed{"31.04.2027 10:00", std::nullopt},
          Typed{"morgen", std::nullopt}, Typed{"", std::nullopt}}) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(parseAlarmTime(t.text, now), t.at);
    }
    EXPECT_EQ(alarmTimeText(at(10, 15), now), "10:15");
    EXPECT_EQ(alarmTimeText(DateTime::fromParts(2027, 5, 18, 7, 5, 0), now), "18.05.2027 07:05");
}
