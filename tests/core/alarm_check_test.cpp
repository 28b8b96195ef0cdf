// The alarm overlay's decisions as sequences of states.
#include "core/rules/alarm_check.h"
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::test;

namespace {

struct Harness {
    std::map<std::string, std::function<void()>> timers;
    std::vector<std::string> started, cancelled;
    AlarmCheck check{AlarmCheck::Timers{[this](const std::string& id, std::function<void()> fire) {
                                            started.push_back(id);
                                            timers[id] = std::move(fire);
                                        },
                                        [this](const std::string& id) {
                                            cancelled.push_back(id);
                                            timers.erase(id);
                                        }}};
    std::vector<std::string> announcements;

    void step(const std::vector<Incident>& incidents, const std::vector<Unit>& units) {
        auto r = check._checkForNewAlarms(incidents, units);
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

TEST(AlarmCheck, FirstCheckDoesNothingThenNewAlarm) {
    Harness h;
    std::vector<Incident> incidents = {active("a")};
    h.step(incidents, {});
    EXPECT_TRUE(h.announcements.empty()) << "the first run after creation does nothing";
    h.step(incidents, {});
    EXPECT_EQ(h.shown(incidents), std::vector<std::string>{"a"});
    ASSERT_EQ(h.announcements.size(), 1u);
    EXPECT_EQ(h.announcements[0], "Achtung . . . . Einsatz . . . . Es rücken aus . . die alarmierten Kräfte. "
                                  "Stichwort B3 Wohnungsbrand. Einsatzort Hauptstraße 12.");
    EXPECT_EQ(h.started, std::vector<std::string>{"a"});
}

TEST(AlarmCheck, ReinforcementAnnouncesWithoutRestartingTheTimer) {
    Harness h;
    std::vector<Incident> incidents = {active("a")};
    std::vector<Unit> one = {makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a")};
    std::vector<Unit> two = {makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a"),
                             makeUnit("u2", "Florian 2", FmsStatus::status3Assigned, "a")};
    h.step({}, {});
    h.step(incidents, one);
    h.step(incidents, two);
    ASSERT_EQ(h.announcements.size(), 2u);
    EXPECT_NE(h.announcements[1].find("Es rücken aus . . Florian 1, Florian 2. Stichwort"),
              std::string::npos);
    EXPECT_EQ(h.started.size(), 1u) << "timer not restarted";
    // Card gone after 90 s; releasing never alarms; more units than at the last alarm does.
    h.fire("a");
    EXPECT_TRUE(h.shown(incidents).empty());
    h.step(incidents, one);
    EXPECT_EQ(h.announcements.size(), 2u);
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
    EXPECT_NE(h.announcements[0].find("Stichwort Zweiter"), std::string::npos);
    std::vector<Incident> five = {active("a"), active("b"), active("c"), active("d"), active("e")};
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
    EXPECT_TRUE(h.shown(closed).empty());
    EXPECT_EQ(h.check.alarmedIds(), std::vector<std::string>{"a"}) << "until its timer fires";
    h.step({active("a")}, {});
    EXPECT_EQ(h.announcements.size(), 1u) << "reactivated with the same units: no new alarm here";
}

TEST(FormatDuration, Cases) {
    using std::chrono::seconds;
    EXPECT_EQ(_formatDuration(seconds(90)), "01:30");
    EXPECT_EQ(_formatDuration(seconds(0)), "00:00");
    EXPECT_EQ(_formatDuration(seconds(3 * 3600 + 5 * 60 + 7)), "03:05:07");
    EXPECT_EQ(_formatDuration(seconds(3600)), "01:00:00");
    EXPECT_EQ(_formatDuration(seconds(123 * 3600 + 1)), "123:00:01");
}
