// The debriefing through the real message facility: the master plays a stored day to every window
// (its own and the others), a seek shows the board as it was, no write is stored while it plays,
// an alarm of the master's own ends it everywhere, and leaving it brings the live state back.
#include "core/protocol/played_state.h"
#include "protocol_fixture.h"
#include "training_day.h"

using namespace feldora;
using namespace feldora::test;

namespace {

struct PlaybackTest : ProtocolFixture {
    TrainingDay day;

    // The day has to be in the directory before the base set-up runs, so that the master starts
    // with it already stored.
    void SetUp() override {
        writeTrainingDay(docs.path(), day);
        ProtocolFixture::SetUp();
    }
    // The reference points into the lists of the played state, so use it before the loop runs
    // again and another moment can replace them. An unknown id throws, which fails the test with
    // the id in its message.
    static const Unit& unitOf(const PlayedState& played, const std::string& id) {
        for (const Unit& u : played.lists().units) {
            if (u.id() == id) {
                return u;
            }
        }
        throw std::runtime_error("unit missing: " + id);
    }
    // The window is the id the message is sent under: a sub-window's id, or 0 where no sub-window
    // is the sender.
    void startFrom(int window) { send(msg::playbackStart, Value{{"day", day.dayText()}}, window); }
    // The text has whole seconds only, so a sought moment must have no fraction if it is to
    // compare equal when it comes back.
    Value seekArgument(DateTime at) { return Value{{"at", at.format("yyyy-MM-ddTHH:mm:ss")}}; }
};

} // namespace

// The dashboard, not the master, starts the day and seeks in it, so the test also shows that
// control from one sub-window reaches the master and the other windows.
TEST_F(PlaybackTest, ASeekShowsEveryWindowTheBoardAsItWasThen) {
    ApplicationInstance& monitor = openSubWindow(std::string(WindowType::alarmMonitor));
    ApplicationInstance& desk = openSubWindow(std::string(WindowType::dashboard));
    const int deskId = desk.channel().windowId();
    EXPECT_EQ(send(msg::playbackDays, Value::object(), deskId), Value::array({day.dayText()}));
    startFrom(deskId);
    for (ApplicationInstance* window : {master, &monitor, &desk}) {
        // Moments reach the windows as messages, so the loop has to run before a window's state
        // can change.
        ASSERT_TRUE(runLoopUntil([&] { return window->playedState().active(); }));
        // Without a seek the day begins at the launch of its first incident, running at speed 1.
        EXPECT_EQ(window->playedState().at(), day.launchOf(0));
        EXPECT_EQ(window->playedState().speed(), 1);
        EXPECT_TRUE(window->playedState().playing());
    }
    struct Moment {
        DateTime at;
        FmsStatus status;
        std::optional<std::string> bound;
        std::string band;
    };
    const std::string unit = day.unitId(day.firstUnitOf(0));
    // Three stages of one unit in the first incident: assigned at 08:02, on scene at 08:10, and at
    // 08:30 ready again with no binding. The band carries the moment's time, so it differs for
    // each.
    for (const Moment& m : std::vector<Moment>{{day.at(8, 2), FmsStatus::status3Assigned, day.incidentId(0),
                                                "Nachbesprechung – Wiedergabe 08:02:00"},
                                               {day.at(8, 10), FmsStatus::status4OnScene, day.incidentId(0),
                                                "Nachbesprechung – Wiedergabe 08:10:00"},
                                               {day.at(8, 30), FmsStatus::status1ReadyRadio, std::nullopt,
                                                "Nachbesprechung – Wiedergabe 08:30:00"}}) {
        SCOPED_TRACE(m.band);
        send(msg::playbackControl, seekArgument(m.at), deskId);
        for (ApplicationInstance* window : {master, &monitor, &desk}) {
            // Waits for the exact moment sought. The checks after it do not run the loop, so they
            // all read the lists belonging to that moment.
            ASSERT_TRUE(runLoopUntil([&] { return window->playedState().at() == m.at; }));
            EXPECT_EQ(unitOf(window->playedState(), unit).currentStatus(), m.status);
            EXPECT_EQ(unitOf(window->playedState(), unit).assignedIncidentId(), m.bound);
            EXPECT_EQ(window->playedState().bandText(), m.band);
        }
    }
    // The live state underneath is untouched: every unit is at its station as stored.
    EXPECT_EQ(unitIn(*monitor.provider(), unit).currentStatus(), FmsStatus::status2ReadyStation);
    // The played state has the shape of "getState".
    const Value live = send(msg::getState, Value::object(), deskId);
    // This is the message the master holds for its windows after the last seek, hence 08:30. The
    // comparison goes one way: every key of the live state must be in the played one, so a key
    // added to "getState" alone fails here by name, while extra keys pass.
    const SharedValue moment = master->masterProtocol()->playback().momentArgument();
    ASSERT_TRUE(moment);
    EXPECT_EQ((*moment)["at"], "2026-05-16T08:30:00");
    for (const auto& [key, value] : live.items()) {
        EXPECT_TRUE((*moment)["state"].contains(key)) << key;
    }
}

TEST_F(PlaybackTest, SpeedPauseAndTheEndOfTheDayMoveTheMomentAsAsked) {
    ApplicationInstance& monitor = openSubWindow(std::string(WindowType::alarmMonitor));
    startFrom(0);
    send(msg::playbackControl, Value{{"speed", 60}}, 0);
    // Strictly later than the launch, because equality already holds at the start and would pass
    // without a single step.
    ASSERT_TRUE(runLoopUntil([&] { return monitor.playedState().at() > day.launchOf(0); }, 4000));
    // At speed 60 the moment moves in steps of 60 seconds. The distance from the launch must be a
    // multiple of 60,000,000 microseconds, so the check holds however many steps have passed by
    // now.
    EXPECT_EQ((monitor.playedState().at().micros() - day.launchOf(0).micros()) % (60 * 1'000'000LL), 0);
    send(msg::playbackControl, Value{{"playing", false}}, 0);
    const DateTime paused = master->playedState().at();
    // The condition never becomes true, so the loop runs for its full time and a clock that kept
    // going would show. The result is of no interest.
    runLoopUntil([] { return false; }, 1500);
    EXPECT_EQ(monitor.playedState().at(), paused);
    EXPECT_FALSE(monitor.playedState().playing());
    // Beyond the day's last line the moment stays at it.
    send(msg::playbackControl, seekArgument(day.at(23, 0)), 0);
    // The seek to 23:00 is accepted and cut back to the finish, which lies 25 minutes after the
    // third launch.
    ASSERT_TRUE(runLoopUntil([&] { return monitor.playedState().at() == monitor.playedState().finish(); }));
    EXPECT_EQ(monitor.playedState().finish(),
              DateTime::fromMicros(day.launchOf(2).micros() + TrainingDay::minutes(25)));
    // A speed that is not offered, a time that cannot be read and a text in place of a truth value
    // are each answered with an error to the sender.
    for (const Value& bad : {Value{{"speed", 5}}, Value{{"at", "gestern"}}, Value{{"playing", "ja"}}}) {
        EXPECT_THROW(send(msg::playbackControl, bad, 0), MessageError) << bad.dump();
    }
    // Asking for a day without stored lines is an error too, even while another day is loaded.
    EXPECT_THROW(send(msg::playbackStart, Value{{"day", "2026-05-20"}}, 0), MessageError);
}

TEST_F(PlaybackTest, NoWriteIsStoredWhileADayPlays) {
    ApplicationInstance& desk = openSubWindow(std::string(WindowType::dashboard));
    const int deskId = desk.channel().windowId();
    startFrom(deskId);
    ASSERT_TRUE(runLoopUntil([&] { return desk.playedState().active(); }));
    const std::string unit = day.unitId(0);
    const PlannedAlarm plan{day.at(23, 0), {unit}};
    // A window's messages, whichever write they ask for.
    for (const auto& [method, argument] : std::vector<std::pair<std::string, Value>>{
             {msg::updateUnitStatus, Value{{"unitId", unit}, {"statusIndex", 2}}},
             {msg::activateIncident, msg::incidentIdArgument(day.incidentId(0))},
             {msg::assignUnits, msg::assignUnitsArgument(day.incidentId(0), {unit})},
             {msg::saveSetting, Value{{"key", "theme_mode"}, {"value", "dark"}}},
             {msg::setFocusedIncident, msg::incidentIdArgument(day.incidentId(0))},
             {msg::setPlannedAlarm, msg::plannedAlarmArgument(day.incidentId(0), plan)},
             {msg::cancelPlannedAlarm, msg::incidentIdArgument(day.incidentId(0))}}) {
        SCOPED_TRACE(method);
        try {
            // The arguments name a stored unit and incident. A send that returns normally reaches
            // ADD_FAILURE, which records the failure and lets the remaining methods be tried.
            send(method, argument, deskId);
            ADD_FAILURE() << "not refused";
        } catch (const MessageError& e) {
            // The text is compared as well, since a MessageError for some other reason would
            // otherwise pass as a refusal.
            EXPECT_STREQ(e.what(), PlayedState::kRefusal);
        }
    }
    // The window's own store refuses before anything is sent, and tells its screens why; the
    // master's own screens are refused alike.
    std::vector<std::string> told;
    // Listens to the desk's store only. Of the five refused calls below, three go through that
    // store and two through the master's, hence exactly three reasons. The handler writes to a
    // local list, so it is disconnected before the test ends.
    sigc::connection connection =
        desk.provider()->signalWriteFailed().connect([&](std::string reason) { told.push_back(reason); });
    EXPECT_THROW(await(desk.provider()->updateUnitFmsStatus(unit, FmsStatus::status3Assigned)), MessageError);
    // The unit is saved unchanged: the store refuses the write itself, whether or not it would
    // alter anything.
    EXPECT_THROW(await(desk.provider()->saveUnitMasterData(unitIn(*desk.provider(), unit))), MessageError);
    EXPECT_THROW(await(desk.provider()->setPlannedAlarm(day.incidentId(0), plan)), MessageError);
    EXPECT_THROW(await(store().addManualLogEntry("Lage", day.incidentId(0))), MessageError);
    EXPECT_THROW(await(store().setPlannedAlarm(day.incidentId(0), plan)), MessageError);
    connection.disconnect();
    EXPECT_EQ(told, (std::vector<std::string>(3, PlayedState::kRefusal)));
    // Nothing reached the file.
    DatabaseHelper fresh(docs.path());
    // A second helper opened on the same directory reads what is stored, not what a window holds
    // in memory.
    await(fresh.initializeDatabase());
    EXPECT_FALSE(fresh.getSetting("theme_mode"));
    for (const Unit& u : fresh.getAllUnits()) {
        EXPECT_EQ(u.currentStatus(), FmsStatus::status2ReadyStation) << u.id();
    }
    for (const Incident& i : fresh.getAllIncidents()) {
        EXPECT_FALSE(i.plannedAlarm()) << i.id();
    }
    // Being refused, however often, must not end the playback.
    EXPECT_TRUE(master->playedState().active());
}

// The master's store refuses a log entry or a planned alarm during playback, but assigning units
// there goes through and ends the mode. An alarm raised without a window must not be held back by
// a debriefing.
TEST_F(PlaybackTest, AnAlarmOfTheMastersOwnEndsThePlaybackOnEveryWindow) {
    ApplicationInstance& monitor = openSubWindow(std::string(WindowType::alarmMonitor));
    startFrom(0);
    ASSERT_TRUE(runLoopUntil([&] { return monitor.playedState().active(); }));
    // The road of an alarm nobody at a window sends (a timed alarm): the master's store itself.
    await(store().assignAdditionalUnits({day.unitId(0)}, day.incidentId(0)));
    // The master has left the mode by the time the call completes, so no waiting is needed here;
    // the monitor learns of it by message and needs the loop.
    EXPECT_FALSE(master->playedState().active());
    ASSERT_TRUE(runLoopUntil([&] { return !monitor.playedState().active(); }));
    await(store().activateIncident(day.incidentId(0)));
    ASSERT_TRUE(runLoopUntil([&] {
        // Read from the monitor's live store, not from its played lists: after the end, changes
        // must arrive there as usual.
        return incidentIn(*monitor.provider(), day.incidentId(0)).status() == IncidentStatus::active;
    }));
    EXPECT_EQ(unitIn(*monitor.provider(), day.unitId(0)).assignedIncidentId(), day.incidentId(0));
    // Writes go through again.
    EXPECT_NO_THROW(send(msg::saveSetting, Value{{"key", "theme_mode"}, {"value", "dark"}}, 0));
}

TEST_F(PlaybackTest, LeavingTheModeBringsEveryWindowBackToTheLiveState) {
    ApplicationInstance& monitor = openSubWindow(std::string(WindowType::alarmMonitor));
    startFrom(0);
    ASSERT_TRUE(runLoopUntil([&] { return monitor.playedState().active(); }));
    // A window opened while a day plays is sent the moment too (here while paused).
    send(msg::playbackControl, Value{{"playing", false}}, 0);
    // With the clock paused, no later step could bring this window the moment by chance; it has to
    // be sent on opening.
    ApplicationInstance& late = openSubWindow(std::string(WindowType::tacticMonitor));
    ASSERT_TRUE(runLoopUntil([&] { return late.playedState().active(); }, 3000));
    // Counted from here on, so the start of the playback is left out. Leaving the mode must raise
    // exactly one change on the monitor, not one for each part that is reset.
    int changes = 0;
    sigc::connection counted = monitor.playedState().signalChanged().connect([&] { ++changes; });
    // The window that opened last ends the mode, though it did not start it: stopping is not tied
    // to the sender of the start.
    send(msg::playbackStop, Value::object(), late.channel().windowId());
    for (ApplicationInstance* window : {master, &monitor, &late}) {
        ASSERT_TRUE(runLoopUntil([&] { return !window->playedState().active(); }));
        EXPECT_EQ(window->playedState().bandText(), "");
        // The played lists are emptied as well, so nothing of the past board stays behind once the
        // mode is left.
        EXPECT_TRUE(window->playedState().lists().units.empty());
    }
    counted.disconnect();
    EXPECT_EQ(changes, 1);
    // Control without a running playback is an error; "playing" does not start a day by itself.
    EXPECT_THROW(send(msg::playbackControl, Value{{"playing", true}}, 0), MessageError);
    EXPECT_NO_THROW(send(msg::saveSetting, Value{{"key", "theme_mode"}, {"value", "dark"}}, 0));
}

// What a window is sent that is not a moment changes nothing it shows.
TEST(PlayedStateTest, AMalformedMomentChangesNothingShown) {
    PlayedState played;
    // The smallest message that is accepted here: speed and playing are absent, while the time and
    // the state are needed, as the cases below show.
    const Value good = Value{{"active", true},
                             {"at", "2026-05-16T08:02:00"},
                             {"state", Value{{"incidents", Value::array()}, {"units", Value::array()}}}};
    ASSERT_TRUE(played.take(good));
    int changes = 0;
    sigc::connection counted = played.signalChanged().connect([&] { ++changes; });
    // In order: not an object, no "active", "active" as text, no time, an unreadable time, no
    // state, and units that are not an array. The last two carry a valid 09:00, so they would show
    // if the time were taken over before the rest was checked.
    for (const Value& bad :
         std::vector<Value>{Value(42), Value::object(), Value{{"active", "ja"}},
                            Value{{"active", true}, {"state", good["state"]}},
                            Value{{"active", true}, {"at", "gestern"}, {"state", good["state"]}},
                            Value{{"active", true}, {"at", "2026-05-16T09:00:00"}},
                            Value{{"active", true},
                                  {"at", "2026-05-16T09:00:00"},
                                  {"state", Value{{"units", Value{{"x", 1}}}}}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(played.take(bad));
        EXPECT_TRUE(played.active());
        // Still 08:02 after each case: a message is taken whole or not at all.
        EXPECT_EQ(played.at(), DateTime::fromParts(2026, 5, 16, 8, 2, 0));
    }
    EXPECT_EQ(changes, 0);
    // While a day is shown there is a reason to refuse writes; once it has ended the optional is
    // empty, which lets them through.
    EXPECT_EQ(played.writeRefusal(), std::string(PlayedState::kRefusal));
    // The message that ends the mode needs neither a time nor a state.
    EXPECT_TRUE(played.take(Value{{"active", false}}));
    EXPECT_FALSE(played.active());
    EXPECT_FALSE(played.writeRefusal());
    counted.disconnect();
    // The seven rejected messages raised no signal, so the one counted is the end of the mode.
    EXPECT_EQ(changes, 1);
}
