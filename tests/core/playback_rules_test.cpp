// The day played back, made again from what is stored: the incidents' states, the units' statuses
// and bindings, the chronicle and the focus at chosen moments, as a table of cases.
#include "core/rules/alarm_check.h"
#include "core/rules/playback_rules.h"
#include "core/rules/report_rules.h"
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// Every moment built here lies on 16 May 2026, the day the tests play back; moments on other days
// are spelled out with fromParts. Seconds default to zero, so on16(10, 30) is exactly 10:30:00.
DateTime on16(int h, int m, int s = 0) {
    return DateTime::fromParts(2026, 5, 16, h, m, s);
}

TimelineEntry line(const std::string& id, const std::string& incident, DateTime at, const std::string& text) {
    return TimelineEntry(id, incident, at, text);
}

// An incident is rebuilt from a copy of its fields, with the timeline replaced by a new shared,
// constant list. The lines keep the order they are given in; nothing is sorted here.
Incident withLines(Incident incident, std::vector<TimelineEntry> lines) {
    Incident::Fields f = incident.fields();
    f.timeline = std::make_shared<const std::vector<TimelineEntry>>(std::move(lines));
    return Incident(std::move(f));
}

// The unit's id is passed twice, so the history never carries a readable name such as "Florian 1";
// units and events can only meet by id.
ParticipationEvent alarmed(const std::string& incident, const std::string& unit, DateTime at) {
    return ParticipationEvent(incident, ParticipationEvent::Kind::unit, unit, unit, "HLF 20", at);
}

// The status enters the history as its display text from fmsName, not as the enum value. The
// playback therefore has to find the FmsStatus again from that text, which the expected statuses
// below depend on.
ParticipationEvent status(const std::string& incident, const std::string& unit, FmsStatus s, DateTime at) {
    return ParticipationEvent(incident, ParticipationEvent::Kind::status, unit, unit, std::string(fmsName(s)),
                              at);
}

struct PlaybackRulesTest : ::testing::Test {
    // "a" runs 10:00–10:30 and again from 11:00 (used again); "b" is prepared at 09:00 and never
    // launched; "old" ran the day before. Listed newest line first, as the store may hold them.
    std::vector<Incident> incidents = {
        withLines(makeIncident("a", "2026-001", IncidentStatus::active, {}, "ch1"),
                  {line("a5", "a", on16(11, 0), kActivationLine), line("a4", "a", on16(10, 30), kClosingLine),
                   line("a3", "a", on16(10, 5), "Lage: Feuer aus"),
                   line("a1", "a", on16(10, 0), kActivationLine)}),
        withLines(makeIncident("b", "2026-002"), {line("b1", "b", on16(9, 0), "Einsatz angelegt")}),
        withLines(makeIncident("old", "2026-000", IncidentStatus::closed),
                  {line("o1", "old", DateTime::fromParts(2026, 5, 15, 20, 0, 0), kActivationLine)}),
    };
    // The units as they are now: their present status and binding must not show in the past.
    std::vector<Unit> units = {makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a"),
                               makeUnit("u2", "Florian 2", FmsStatus::status2ReadyStation),
                               makeUnit("u3", "Florian 3", FmsStatus::status4OnScene, "a")};
    // u2's only event lies on the evening before, so its status 6 has to be carried into the day.
    // u1 reports status 1 at 10:25, five minutes before the closing line, so its status and its
    // binding change at different moments.
    std::vector<ParticipationEvent> history = {
        status("old", "u2", FmsStatus::status6OutOfService, DateTime::fromParts(2026, 5, 15, 20, 5, 0)),
        alarmed("a", "u1", on16(10, 0)),
        status("a", "u1", FmsStatus::status3Assigned, on16(10, 1)),
        status("a", "u1", FmsStatus::status4OnScene, on16(10, 4)),
        status("a", "u1", FmsStatus::status1ReadyRadio, on16(10, 25)),
        alarmed("a", "u1", on16(11, 0)),
        status("a", "u1", FmsStatus::status3Assigned, on16(11, 2)),
        // A status change the next day is no part of this one.
        status("a", "u3", FmsStatus::status4OnScene, DateTime::fromParts(2026, 5, 17, 9, 0, 0)),
    };
};

} // namespace

TEST_F(PlaybackRulesTest, EachMomentShowsTheBoardTheChronicleAndTheFocusAsTheyWere) {
    const playback::PlaybackDay day("2026-05-16", incidents, units, history);
    // The bounds come from the incidents' lines alone: b1 at 09:00 is the first and a5 at 11:00
    // the last. The status of u1 at 11:02 does not extend the day.
    EXPECT_EQ(day.begin(), on16(9, 0));
    EXPECT_EQ(day.end(), on16(11, 0));
    // "a" and "b" have lines on the day and count, even though "b" was never launched; "old" has
    // its only line on 15 May.
    EXPECT_EQ(day.incidentCount(), 2u);

    struct Case {
        const char* name;
        DateTime at;
        std::optional<IncidentStatus> a; // none: not yet shown
        // Lines written up to and including the moment: at 10:10 these are a1 and a3, at 10:30 the
        // closing line makes three, and at 11:00 the second activation makes four. Only read when
        // "a" is shown.
        size_t aLines;
        FmsStatus u1;
        // Runs from the alarm to the closing line, so at 10:30 it is empty although the status
        // stays at 1.
        std::optional<std::string> u1Bound;
        // Time of the last status event so far, or the day's begin when there is none. The alarm
        // itself does not move it: at 10:00 u1 is bound but still in status 2 since 09:00.
        DateTime u1Since;
        FmsStatus u2;
        std::optional<std::string> focus;
    };
    // The first and last rows ask for moments outside the day and expect those of its bounds:
    // 07:00 gives the board of 09:00, and 23:00 that of 11:00. That is why u1 still shows status 1
    // at the end, as its status 3 at 11:02 is never reached.
    const std::vector<Case> cases = {
        {"before the day begins: its first line", on16(7, 0), std::nullopt, 0, FmsStatus::status2ReadyStation,
         std::nullopt, on16(9, 0), FmsStatus::status6OutOfService, std::nullopt},
        {"prepared only", on16(9, 30), std::nullopt, 0, FmsStatus::status2ReadyStation, std::nullopt,
         on16(9, 0), FmsStatus::status6OutOfService, std::nullopt},
        {"the take-over's second", on16(10, 0), IncidentStatus::active, 1, FmsStatus::status2ReadyStation,
         "a", on16(9, 0), FmsStatus::status6OutOfService, "a"},
        {"status 3", on16(10, 2), IncidentStatus::active, 1, FmsStatus::status3Assigned, "a", on16(10, 1),
         FmsStatus::status6OutOfService, "a"},
        {"on scene, a situation line", on16(10, 10), IncidentStatus::active, 2, FmsStatus::status4OnScene,
         "a", on16(10, 4), FmsStatus::status6OutOfService, "a"},
        {"closed at its closing line", on16(10, 30), IncidentStatus::closed, 3, FmsStatus::status1ReadyRadio,
         std::nullopt, on16(10, 25), FmsStatus::status6OutOfService, std::nullopt},
        {"used again", on16(11, 0), IncidentStatus::active, 4, FmsStatus::status1ReadyRadio, "a",
         on16(10, 25), FmsStatus::status6OutOfService, "a"},
        {"after the day's last line", on16(23, 0), IncidentStatus::active, 4, FmsStatus::status1ReadyRadio,
         "a", on16(10, 25), FmsStatus::status6OutOfService, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const playback::PlayedLists played = day.at(c.at);
        // Points into the played lists of this round, so it must not be used beyond the loop body.
        const Incident* a = nullptr;
        for (const Incident& i : played.incidents) {
            EXPECT_NE(i.id(), "old");
            if (i.id() == "a") {
                a = &i;
            }
        }
        // Fails both when "a" is missing and when it appears too early. It has to be an ASSERT
        // because the optional is dereferenced below; a failure here ends the whole test, not just
        // this case.
        ASSERT_EQ(a != nullptr, c.a.has_value());
        if (a) {
            EXPECT_EQ(a->status(), *c.a);
            EXPECT_EQ(a->timeline().size(), c.aLines);
            EXPECT_EQ(a->radioChannelId().has_value(), *c.a != IncidentStatus::closed);
            // Only u1 may count. u3 is stored as bound to "a" today, but no alarm in the history
            // puts it there.
            EXPECT_EQ(a->assignedUnits().size(), c.u1Bound ? 1u : 0u);
        }
        // The checks below go by index and rely on the units coming back in the order of the
        // fixture: u1, u2, u3.
        ASSERT_EQ(played.units.size(), 3u);
        EXPECT_EQ(played.units[0].currentStatus(), c.u1);
        EXPECT_EQ(played.units[0].assignedIncidentId(), c.u1Bound);
        EXPECT_EQ(played.units[0].statusTimestamp(), c.u1Since);
        EXPECT_EQ(played.units[1].currentStatus(), c.u2);
        // The one event of u3 is on 17 May, so at every moment of this day it falls back to status
        // 2 without a binding, whatever its present state says.
        EXPECT_EQ(played.units[2].currentStatus(), FmsStatus::status2ReadyStation);
        EXPECT_FALSE(played.units[2].assignedIncidentId());
        EXPECT_EQ(played.focusedIncidentId, c.focus);
    }
}

TEST_F(PlaybackRulesTest, TheCardsAreThoseOfTheAlarmsWithinTheCardsTime) {
    const playback::PlaybackDay day("2026-05-16", incidents, units, history);
    struct Case {
        DateTime at;
        size_t cards;
    };
    // The limit is pinned to the second: at 10:01:29, 89 seconds after the alarm, the card still
    // stands, and at 90 seconds it is gone. At 11:00:45 the age counts from the second activation,
    // 45 seconds ago, not from the one at 10:00.
    for (const Case& c : std::vector<Case>{{on16(10, 0), 1},
                                           {on16(10, 1, 29), 1},
                                           {on16(10, 1, 30), 0},
                                           {on16(10, 31), 0},
                                           {on16(11, 0, 45), 1}}) {
        SCOPED_TRACE(c.at.toIsoString());
        EXPECT_EQ(playback::alarmsShownAt(day.at(c.at).incidents, c.at, AlarmCheck::kCardSeconds).size(),
                  c.cards);
    }
}

TEST_F(PlaybackRulesTest, TheDaysAreThoseWithLinesNewestFirst) {
    // 16 May appears once although two incidents have lines on it. 17 May is not offered, since it
    // has only a status event and no line.
    EXPECT_EQ(playback::daysWithLines(incidents), (std::vector<std::string>{"2026-05-16", "2026-05-15"}));
    // A day without lines can still be constructed; it is reported as empty and not as an error.
    EXPECT_TRUE(playback::PlaybackDay("2026-05-20", incidents, units, history).empty());
}
