// The alarm overlay's decisions as sequences of states.
#include "core/rules/alarm_check.h"
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// Feeds AlarmCheck a series of incident and unit states and compares what is announced, displayed
// and timed after each one. The harness hands it timers that only record their callbacks, so no
// test waits and each decides itself when a card's time is over. One AlarmCheck lives through all
// steps of a test, so every result depends on the states before it and the order of steps and
// fired timers matters. The duration cases at the end need no such state.
struct Harness {
    // Declared before check, so these exist when it is built and outlive it: its two callbacks
    // write here.
    std::map<std::string, std::function<void()>> timers;
    std::vector<std::string> started, cancelled;
    // The callbacks hold this, so a Harness has to stay where it was made; a copy would still
    // write into the original.
    AlarmCheck check{AlarmCheck::Timers{[this](const std::string& id, std::function<void()> fire) {
                                            started.push_back(id);
                                            // A second start under the same id replaces the
                                            // pending callback, while started keeps both entries
                                            // and so shows restarts.
                                            timers[id] = std::move(fire);
                                        },
                                        [this](const std::string& id) {
                                            cancelled.push_back(id);
                                            timers.erase(id);
                                        }}};
    std::vector<std::string> announcements;

    void step(const std::vector<Incident>& incidents, const std::vector<Unit>& units) {
        auto r = check._checkForNewAlarms(incidents, units);
        // Silent steps add nothing, so the size of announcements counts spoken alarms, not steps.
        if (r.announcement) {
            announcements.push_back(*r.announcement);
        }
    }
    std::vector<std::string> shown(const std::vector<Incident>& incidents) {
        std::vector<std::string> ids;
        for (const Incident& i : check.displayedAlarms(incidents)) {
            ids.push_back(i.id());
        }
        return ids;
    }
    void fire(const std::string& id) {
        // Copied and erased before the call: if the callback started a timer under the same id,
        // erasing afterwards would drop the new one. With no timer pending, at() throws and the
        // test fails.
        auto fn = timers.at(id);
        timers.erase(id);
        fn();
    }
};

Incident active(const std::string& id, const std::string& keyword = "B3 Wohnungsbrand") {
    Incident::Fields f = makeIncident(id, "2026-" + id, IncidentStatus::active).fields();
    f.keyword = keyword;
    f.address = "Hauptstraße 12";
    return Incident(f);
}

} // namespace

// Nothing runs at creation; the first check, whenever it comes, alarms what is active then, and
// an unchanged state later alarms nothing more.
TEST(AlarmCheck, FirstCheckAlarmsWhatIsAlreadyActiveAndOnlyOnce) {
    Harness h;
    // The incident that is not active stands first, so status and not list position has to pick
    // "a".
    std::vector<Incident> incidents = {makeIncident("z", "2026-z", IncidentStatus::dispatched), active("a")};
    std::vector<Unit> units = {makeUnit("u9", "Florian 9")};
    h.step(incidents, units);
    EXPECT_EQ(h.shown(incidents), std::vector<std::string>{"a"});
    ASSERT_EQ(h.announcements.size(), 1u);
    // No unit is bound to "a", so the text speaks of the alarmed forces in general instead of
    // listing call signs.
    EXPECT_EQ(h.announcements[0], "Achtung . . . . Einsatz . . . . Es rücken aus . . die alarmierten Kräfte. "
                                  "Stichwort B3 Wohnungsbrand. Einsatzort Hauptstraße 12.");
    EXPECT_EQ(h.started, std::vector<std::string>{"a"});
    // A free unit reports status 1: the same incidents, nothing new.
    units = {makeUnit("u9", "Florian 9", FmsStatus::status1ReadyRadio)};
    h.step(incidents, units);
    h.step(incidents, units);
    EXPECT_EQ(h.announcements.size(), 1u);
    EXPECT_EQ(h.started.size(), 1u);
}

TEST(AlarmCheck, ReinforcementAnnouncesWithoutRestartingTheTimer) {
    Harness h;
    std::vector<Incident> incidents = {active("a")};
    std::vector<Unit> one = {makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a")};
    std::vector<Unit> two = {makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a"),
                             makeUnit("u2", "Florian 2", FmsStatus::status3Assigned, "a")};
    // An empty first check, so that "a" turns up later as a new alarm and not as one found active
    // at the start.
    h.step({}, {});
    h.step(incidents, one);
    h.step(incidents, two);
    ASSERT_EQ(h.announcements.size(), 2u);
    // The second announcement lists both bound units, not just the one that joined.
    EXPECT_NE(h.announcements[1].find("Es rücken aus . . Florian 1, Florian 2. Stichwort"),
              std::string::npos);
    EXPECT_EQ(h.started.size(), 1u) << "timer not restarted";
    // Card gone after 90 s; releasing never alarms; more units than at the last alarm does.
    h.fire("a");
    EXPECT_TRUE(h.shown(incidents).empty());
    h.step(incidents, one);
    EXPECT_EQ(h.announcements.size(), 2u);
    // The measure is the two units of the last alarm, not the one unit of the step before: 2, 1, 2
    // stays silent, and only 3 exceeds it.
    h.step(incidents, two);
    EXPECT_EQ(h.announcements.size(), 2u) << "two is not more than two";
    std::vector<Unit> three = two;
    three.push_back(makeUnit("u3", "Florian 3", FmsStatus::status3Assigned, "a"));
    h.step(incidents, three);
    EXPECT_EQ(h.announcements.size(), 3u);
    EXPECT_EQ(h.shown(incidents), std::vector<std::string>{"a"});
    EXPECT_EQ(h.started.size(), 2u) << "a new card, a new timer";
}

TEST(AlarmCheck, TwoAtOnceGiveTwoCardsOneAnnouncementAndAFifthIsTracked) {
    Harness h;
    h.step({}, {});
    std::vector<Incident> two = {active("a", "Erster"), active("b", "Zweiter")};
    h.step(two, {});
    EXPECT_EQ(h.shown(two), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(h.announcements.size(), 1u);
    // A result carries at most one announcement; with two new alarms it speaks of the later one in
    // the list.
    EXPECT_NE(h.announcements[0].find("Stichwort Zweiter"), std::string::npos);
    std::vector<Incident> five = {active("a"), active("b"), active("c"), active("d"), active("e")};
    // No timer has fired, so "a" and "b" still count: two old and three new make five.
    h.step(five, {});
    EXPECT_EQ(h.check.alarmedIds().size(), 5u);
    EXPECT_EQ(h.shown(five).size(), 5u) << "all are due; the overlay draws the first four";
}

TEST(AlarmCheck, ClosedIncidentsLeaveTheDisplayAndReleaseNeverAlarms) {
    Harness h;
    h.step({}, {});
    h.step({active("a")}, {});
    std::vector<Incident> closed = {makeIncident("a", "2026-a", IncidentStatus::closed)};
    h.step(closed, {});
    // The display depends on the incidents passed in as well as on the tracked ids, so a closed
    // one disappears before its timer ends.
    EXPECT_TRUE(h.shown(closed).empty());
    EXPECT_EQ(h.check.alarmedIds(), std::vector<std::string>{"a"}) << "until its timer fires";
    h.step({active("a")}, {});
    EXPECT_EQ(h.announcements.size(), 1u) << "reactivated with the same units: no new alarm here";
}

// Each announcement names its alarm: the incident, activation or reinforcement, the activation's
// chronicle line, and the units bound at it. An overlay opened later names the same activation as
// the one that saw it happen.
TEST(AlarmCheck, EachAnnouncementNamesItsAlarm) {
    using Kind = AlarmEvent::Kind;
    // Each pair gives an activation line and a report one minute later: {"L2", 30} becomes L2 at
    // 9:30 and L2-report at 9:31. The newest entry is thus never the activation, which has to be
    // found by its text.
    auto launched = [](std::vector<std::pair<std::string, int>> lines) {
        Incident::Fields f = active("a").fields();
        std::vector<TimelineEntry> chronicle;
        for (const auto& [id, minute] : lines) {
            chronicle.emplace_back(id, "a", DateTime::fromParts(2026, 5, 17, 9, minute, 0, 0),
                                   kActivationLine);
            chronicle.emplace_back(id + "-report", "a", DateTime::fromParts(2026, 5, 17, 9, minute + 1, 0, 0),
                                   "Lage: Rauch sichtbar");
        }
        f.timeline = std::make_shared<const std::vector<TimelineEntry>>(std::move(chronicle));
        return std::vector<Incident>{Incident(f)};
    };
    auto bound = [](int n) {
        // n may be 0 to 4; more would read past the end of fleet.
        const std::vector<Unit> fleet = {makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a"),
                                         makeUnit("u2", "Florian 2", FmsStatus::status3Assigned, "a"),
                                         makeUnit("u3", "Florian 3", FmsStatus::status3Assigned, "a"),
                                         makeUnit("u4", "Florian 4", FmsStatus::status3Assigned, "a")};
        return std::vector<Unit>(fleet.begin(), fleet.begin() + n);
    };
    struct Step {
        std::vector<std::pair<std::string, int>> activations; // chronicle lines (id, minute)
        int units;
        bool fireTimer; // the card's 90 s are over before this step
        // Empty when the step must raise no event; activation and unitIds are then not compared.
        std::optional<Kind> kind;
        std::string activation;
        std::vector<std::string> unitIds;
    };
    const std::vector<Step> steps = {
        {{{"L1", 0}}, 1, false, Kind::activation, "L1", {"u1"}},
        {{{"L1", 0}}, 1, false, std::nullopt, "", {}},
        {{{"L1", 0}}, 2, false, Kind::reinforcement, "L1", {"u1", "u2"}},
        // The card came back for one more unit: still that launch, reinforced.
        {{{"L1", 0}}, 3, true, Kind::reinforcement, "L1", {"u1", "u2", "u3"}},
        // Back in preparation and launched again (the older line stays in the chronicle).
        {{{"L2", 30}, {"L1", 0}}, 4, true, Kind::activation, "L2", {"u1", "u2", "u3", "u4"}},
    };
    // Shared by all rows, so each builds on the one before; the unit counts run 1, 1, 2, 3, 4.
    Harness h;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        if (step.fireTimer) {
            // Needs a pending timer: the fourth row ends the one started by the first, the fifth
            // the one started when the fourth brought the card back.
            h.fire("a");
        }
        // Called directly and not through step(), which keeps only the announcement and drops the
        // event.
        AlarmCheck::Result r = h.check._checkForNewAlarms(launched(step.activations), bound(step.units));
        // An assertion that stops the test, since the event is dereferenced below.
        ASSERT_EQ(r.event.has_value(), step.kind.has_value());
        if (step.kind) {
            EXPECT_EQ(r.event->incidentId, "a");
            EXPECT_EQ(r.event->kind, *step.kind);
            EXPECT_EQ(r.event->activation, step.activation);
            EXPECT_EQ(r.event->unitIds, step.unitIds);
        }
    }
    // A fresh check that saw none of the earlier steps must reach the same activation, L2, as the
    // last row.
    Harness later;
    AlarmCheck::Result first = later.check._checkForNewAlarms(launched({{"L2", 30}, {"L1", 0}}), bound(4));
    ASSERT_TRUE(first.event.has_value());
    EXPECT_EQ(first.event->kind, Kind::activation);
    EXPECT_EQ(first.event->activation, "L2");
    EXPECT_EQ(latestActivation(active("a")), "") << "a chronicle without the line";
}

TEST(FormatDuration, Cases) {
    using std::chrono::seconds;
    EXPECT_EQ(_formatDuration(seconds(90)), "01:30");
    // Below one hour there are two parts, and zero still gives both.
    EXPECT_EQ(_formatDuration(seconds(0)), "00:00");
    EXPECT_EQ(_formatDuration(seconds(3 * 3600 + 5 * 60 + 7)), "03:05:07");
    // Exactly 3600 seconds is where the hours part begins.
    EXPECT_EQ(_formatDuration(seconds(3600)), "01:00:00");
    // Two digits are the minimum for hours, not a limit: 123 hours neither wrap nor turn into
    // days.
    EXPECT_EQ(_formatDuration(seconds(123 * 3600 + 1)), "123:00:01");
}
