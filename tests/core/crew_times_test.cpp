// The crews' times of a run from a stored day: each case is an incident's chronicle and its
// participation as the database keeps them, and the times every unit's part gives.
#include "core/rules/crew_times.h"
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::report;
using feldora::test::makeIncident;

namespace {

// Fixed dates that a bare clock time is appended to, so a case can be written as times of day.
// Chronicle lines and participation events both take their dates from here through at(), which
// keeps the two sources on one time line.
constexpr const char* kDay = "2026-05-16T";
constexpr const char* kNextDay = "2026-05-17T";

// The result is the date, "T" and the clock time joined and parsed: "+00:06:15" loses its sign and
// becomes 2026-05-17T00:06:15, while "23:58:30" becomes 2026-05-16T23:58:30. Fractions such as
// "10:00:00.250" are handed on to the parser as written.
DateTime at(const std::string& time) {
    // "+hh:mm:ss" is a moment of the next day.
    return time[0] == '+' ? DateTime::parse(kNextDay + time.substr(1)) : DateTime::parse(kDay + time);
}

// What the participation table holds: "alarm", or a status by its number, of a unit at a time;
// the incident "other" stands for any other incident's record.
struct Event {
    std::string what; // "alarm", "1" … "6", "channel"
    std::string unit;
    std::string time;
    // Must equal the incident id that withChronicle() uses, otherwise the event counts as another
    // incident's and adds nothing to the expected rows. Cases leave it out unless they want
    // exactly that.
    std::string incident = "a";
};

// Turns the short notation into participation records, kept in the order given and not sorted by
// time. Anything that is neither "alarm" nor "channel" is read as a status number, so a misspelt
// word makes std::stoi throw instead of being skipped.
std::vector<ParticipationEvent> historyOf(const std::vector<Event>& events) {
    std::vector<ParticipationEvent> history;
    for (const Event& e : events) {
        // Release lines in the chronicle name a unit by call sign and not by id, for example
        // "Florian u1". The prefix here has to stay the same as in those lines, or a release could
        // not be tied to its unit.
        const std::string callsign = "Florian " + e.unit;
        if (e.what == "alarm") {
            history.emplace_back(e.incident, ParticipationEvent::Kind::unit, e.unit, callsign, "HLF 20",
                                 at(e.time));
        } else if (e.what == "channel") {
            // A channel record has its own id and label and ignores the event's unit, which is why
            // the case using it leaves the unit empty.
            history.emplace_back(e.incident, ParticipationEvent::Kind::channel, "c1", "Kanal 7", "",
                                 at(e.time));
        } else {
            // Statuses are written from 1 but looked up from 0, so "3" asks for index 2. The
            // optional is dereferenced unchecked: cases must keep to numbers that exist.
            const FmsStatus status = *fmsFromIndex(std::stoi(e.what) - 1);
            history.emplace_back(e.incident, ParticipationEvent::Kind::status, e.unit, callsign,
                                 std::string(fmsName(status)), at(e.time));
        }
    }
    return history;
}

// Starts from the fixture's incident and replaces its timeline with the given lines, whose ids are
// "l0", "l1" and so on by position. The lines alone decide which runs the incident has, since
// runsOf() gets nothing else from a case.
Incident withChronicle(const std::vector<std::pair<std::string, std::string>>& lines) {
    Incident::Fields f = makeIncident("a", "2026-001").fields();
    auto timeline = std::make_shared<std::vector<TimelineEntry>>();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string id = "l";
        id += std::to_string(i);
        timeline->emplace_back(id, "a", at(lines[i].first), lines[i].second);
    }
    f.timeline = timeline;
    return Incident(std::move(f));
}

// A part as one line: unit, alarm time, Ausrückzeit, Anfahrtszeit, on scene, whole.
std::string rowOf(const CrewTimes& c) {
    // Flattening a part to text lets a whole run be compared as a list of strings, and a failure
    // then shows the times side by side. A time that is not known appears as "–", so it stays
    // distinct from "00:00".
    return c.unitId + " " + clockTime(c.alarmed) + " " + minutesSeconds(c.turnout()) + " " +
           minutesSeconds(c.approach()) + " " + minutesSeconds(c.onScene()) + " " + minutesSeconds(c.whole());
}

// Take-over and closing of the usual single run, 50 minutes long. A unit alarmed at 10:00:00 and
// never freed therefore has a whole of 50:00.
const std::pair<std::string, std::string> kStart{"10:00:00", kActivationLine};
const std::pair<std::string, std::string> kEnd{"10:50:00", kClosingLine};

// The outer list of runs must have one entry for every run in the chronicle, even one without
// parts: {{}} means one run and no rows, whereas {} would mean no run.
struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> chronicle;
    std::vector<Event> events;
    // Per run, oldest first: its parts in the order they began.
    std::vector<std::vector<std::string>> runs;
};

} // namespace

// Builds the incident and history of each case, splits the chronicle into runs and compares every
// run's parts as text. Together the cases fix when a part begins and ends: status 1 or 2 ends it
// only after the unit has moved out, a release line or the run's end closes it too, and a unit
// setting out again gets a second part without an alarm time.
TEST(CrewTimes, FromAStoredDay) {
    // Moments are cut to whole seconds before they are subtracted. An alarm at 11:59:59.998 and
    // status 3 at 12:01:00 give 01:01, though barely more than 60 seconds lie between them;
    // likewise 10:00:00.250 to 10:01:30 gives 01:30. That alarm also shows that one stamped just
    // before the take-over line still belongs to the run that follows.
    const std::vector<Case> cases = {
        {"alarm, 3, 4, free: every time",
         {kStart, kEnd},
         {{"alarm", "u1", "10:00:00.250"},
          {"3", "u1", "10:01:30"},
          {"4", "u1", "10:08:00"},
          {"2", "u1", "10:40:00"}},
         {{"u1 10:00:00 01:30 06:30 32:00 40:00"}}},
        {"status 1 before moving out is a crew still at its station",
         {kStart, kEnd},
         {{"alarm", "u1", "10:00:00"},
          {"1", "u1", "10:00:20"},
          {"3", "u1", "10:02:00"},
          {"4", "u1", "10:09:10"},
          {"1", "u1", "10:30:00"}},
         {{"u1 10:00:00 02:00 07:10 20:50 30:00"}}},
        {"status jump 1 to 4 without 3: neither Ausrückzeit nor Anfahrtszeit",
         {kStart, kEnd},
         {{"alarm", "u1", "10:00:00"},
          {"1", "u1", "10:00:40"},
          {"4", "u1", "10:06:00"},
          {"2", "u1", "10:30:00"}},
         {{"u1 10:00:00 – – 24:00 30:00"}}},
        {"status 3 missing, status 4 until the run's end",
         {kStart, kEnd},
         {{"alarm", "u1", "10:00:00"}, {"4", "u1", "10:07:00"}},
         {{"u1 10:00:00 – – 43:00 50:00"}}},
        {"released before status 3: only the whole",
         {kStart, {"10:03:20", std::string(kUnitReleasedLine) + "Florian u1"}, kEnd},
         {{"alarm", "u1", "10:00:00"}},
         {{"u1 10:00:00 – – – 03:20"}}},
        {"released from the scene: on scene until the release",
         {kStart, {"10:31:00", std::string(kUnitReleasedLine) + "Florian u1"}, kEnd},
         {{"alarm", "u1", "10:00:00"},
          {"3", "u1", "10:01:00"},
          {"4", "u1", "10:05:00"},
          {"2", "u1", "10:31:00"}},
         {{"u1 10:00:00 01:00 04:00 26:00 31:00"}}},
        {"requested later, back to 3 on scene stays on scene",
         {kStart, kEnd},
         {{"alarm", "u1", "10:00:00"},
          {"alarm", "u2", "10:12:00"},
          {"3", "u2", "10:13:05"},
          {"3", "u1", "10:14:00"},
          {"4", "u2", "10:20:05"},
          {"3", "u2", "10:25:00"},
          {"5", "u2", "10:26:00"},
          {"2", "u2", "10:45:05"}},
         {{"u1 10:00:00 14:00 – – 50:00", "u2 10:12:00 01:05 07:00 25:00 33:05"}}},
        {"alarmed twice in one run: the second alarm is not recorded",
         {kStart, {"10:20:00", std::string(kUnitReleasedLine) + "Florian u1"}, kEnd},
         {{"alarm", "u1", "10:00:00"},
          {"3", "u1", "10:01:00"},
          {"4", "u1", "10:05:00"},
          {"2", "u1", "10:20:00"},
          {"3", "u1", "10:30:00"},
          {"4", "u1", "10:36:00"},
          {"1", "u1", "10:48:00"}},
         {{"u1 10:00:00 01:00 04:00 15:00 20:00", "u1 – – 06:00 12:00 –"}}},
        {"alarmed in two runs, a file that kept one alarm an incident: the second run knows none; its "
         "preparation is no part",
         {kStart,
          {"10:30:00", kClosingLine},
          {"11:00:00", "Einsatz für Wiederverwendung reaktiviert (Zurück in Vorbereitung)."},
          {"12:00:00", kActivationLine},
          {"12:45:00", kClosingLine}},
         {{"alarm", "u1", "10:00:00"},
          {"3", "u1", "10:02:00"},
          {"4", "u1", "10:09:00"},
          {"2", "u1", "10:25:00"},
          {"3", "u1", "11:30:00"}, // set while in preparation
          {"2", "u1", "11:31:00"},
          {"3", "u1", "12:01:00"},
          {"4", "u1", "12:10:00"},
          {"2", "u1", "12:40:00"}},
         {{"u1 10:00:00 02:00 07:00 16:00 25:00"}, {"u1 – – 09:00 30:00 –"}}},
        {"alarmed in two runs, each alarm recorded",
         {kStart,
          {"10:30:00", kClosingLine},
          {"11:00:00", "Einsatz für Wiederverwendung reaktiviert (Zurück in Vorbereitung)."},
          {"12:00:00", kActivationLine},
          {"12:45:00", kClosingLine}},
         {{"alarm", "u1", "10:00:00"},
          {"3", "u1", "10:02:00"},
          {"2", "u1", "10:25:00"},
          {"alarm", "u1", "11:59:59.998"}, // written with the take-over, a moment before its line
          {"alarm", "u2", "12:00:00"},
          {"3", "u1", "12:01:00"},
          {"4", "u1", "12:10:00"}},
         {{"u1 10:00:00 02:00 – – 25:00"},
          {"u1 11:59:59 01:01 09:00 35:00 45:01", "u2 12:00:00 – – – 45:00"}}},
        {"across midnight",
         {{"23:58:00", kActivationLine}, {"+00:45:00", kClosingLine}},
         {{"alarm", "u1", "23:58:30"},
          {"3", "u1", "23:59:45"},
          {"4", "u1", "+00:06:15"},
          {"2", "u1", "+00:40:00"}},
         {{"u1 23:58:30 01:15 06:30 33:45 41:30"}}},
        {"still running: on scene and the whole not yet known",
         {kStart},
         {{"alarm", "u1", "10:00:00"}, {"3", "u1", "10:00:55"}, {"4", "u1", "10:04:00"}},
         {{"u1 10:00:00 00:55 03:05 – –"}}},
        {"other incidents' records and channels are passed over",
         {kStart, kEnd},
         {{"channel", "", "10:00:00"},
          {"alarm", "u1", "10:00:00"},
          {"alarm", "u9", "10:00:00", "other"},
          {"3", "u1", "10:00:30", "other"},
          {"3", "u1", "10:01:00"},
          {"2", "u1", "10:10:00"}},
         {{"u1 10:00:00 01:00 – – 10:00"}}},
        {"an older file without participation: no parts",
         {kStart, {"10:05:00", "Statusänderung: Florian u1 ist jetzt Status Einsatz übernommen"}, kEnd},
         {},
         {{}}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the comparisons below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        const Incident incident = withChronicle(c.chronicle);
        const std::vector<ParticipationEvent> history = historyOf(c.events);
        const std::vector<IncidentRun> runs = runsOf(incident);
        // Has to stop the test on a mismatch, because the loop below indexes c.runs by the number
        // of runs found. It also ends the remaining cases.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t r = 0; r < runs.size(); ++r) {
            std::vector<std::string> rows;
            // The complete history is passed for every run, so picking out the events of this run
            // and this incident is part of what is being tested.
            for (const CrewTimes& part : crewTimesOfRun(incident, history, runs[r])) {
                rows.push_back(rowOf(part));
            }
            EXPECT_EQ(rows, c.runs[r]) << "run " << r + 1;
        }
    }
}

// Minutes are not carried into hours: 75 * 60 + 4 seconds reads "75:04".
TEST(CrewTimes, DurationsAsMinutesAndSeconds) {
    using std::chrono::seconds;
    EXPECT_EQ(minutesSeconds(std::nullopt), "–");
    EXPECT_EQ(minutesSeconds(seconds(0)), "00:00");
    EXPECT_EQ(minutesSeconds(seconds(59)), "00:59");
    EXPECT_EQ(minutesSeconds(seconds(61)), "01:01");
    EXPECT_EQ(minutesSeconds(seconds(75 * 60 + 4)), "75:04");
    EXPECT_EQ(clockTime(std::nullopt), "–");
    // The fraction is cut off and not rounded; 07.900 stays at second 07.
    EXPECT_EQ(clockTime(at("09:05:07.900")), "09:05:07");
}

// The alarm is listed first but stamped 10:05:00, after status 3 at 10:04:00. Going by the stamps,
// the status opens the part, and without an alarm before it there is nothing to measure the
// turnout from.
TEST(CrewTimes, MomentsOutOfOrderGiveNoTime) {
    // A status stamped before the alarm (a clock set back): the part has no Ausrückzeit.
    const Incident incident = withChronicle({kStart, kEnd});
    const std::vector<ParticipationEvent> history =
        historyOf({{"alarm", "u1", "10:05:00"}, {"3", "u1", "10:04:00"}, {"4", "u1", "10:06:00"}});
    const std::vector<CrewTimes> parts = crewTimesOfRun(incident, history, runsOf(incident).front());
    // Guards the parts[0] accesses below, and also shows that the late alarm does not open a
    // second part.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].turnout(), std::nullopt);
    EXPECT_EQ(parts[0].alarmed, std::nullopt) << "the status opened the part; the later alarm is no new one";
}

// The day's view: runs taken over that day and runs still under way, by their take-over.
TEST(CrewTimes, TheDaysRunsAndThoseUnderWay) {
    // Unlike withChronicle(), this takes full date-times, as the lines span two days, and puts the
    // incident's id in front of the line ids ("today0", "today1") so they differ between
    // incidents.
    auto incident = [](const std::string& id, IncidentStatus status,
                       const std::vector<std::pair<std::string, std::string>>& lines) {
        Incident::Fields f = makeIncident(id, "2026-" + id, status).fields();
        auto timeline = std::make_shared<std::vector<TimelineEntry>>();
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string lineId = id;
            lineId += std::to_string(i);
            timeline->emplace_back(lineId, id, DateTime::parse(lines[i].first), lines[i].second);
        }
        f.timeline = timeline;
        return Incident(std::move(f));
    };
    const std::string reuse = "Einsatz für Wiederverwendung reaktiviert (Zurück in Vorbereitung).";
    const std::vector<Incident> incidents = {
        incident("today", IncidentStatus::closed,
                 {{"2026-05-17T10:00:00", kActivationLine}, {"2026-05-17T10:40:00", kClosingLine}}),
        incident("yesterday", IncidentStatus::closed,
                 {{"2026-05-16T20:00:00", kActivationLine}, {"2026-05-16T21:00:00", kClosingLine}}),
        incident("overnight", IncidentStatus::active, {{"2026-05-16T23:30:00", kActivationLine}}),
        incident("prepared", IncidentStatus::dispatched, {{"2026-05-17T08:00:00", "Notiz"}}),
        // Closed in a file without its closing line: not under way.
        incident("unclosed", IncidentStatus::closed, {{"2026-05-17T11:00:00", kActivationLine}}),
        incident("again", IncidentStatus::closed,
                 {{"2026-05-16T09:00:00", kActivationLine},
                  {"2026-05-16T09:30:00", kClosingLine},
                  {"2026-05-16T18:00:00", reuse},
                  {"2026-05-17T09:00:00", kActivationLine},
                  {"2026-05-17T09:20:00", kClosingLine}}),
    };
    // The detail depends on the kind: the vehicle type for a unit record, the status name for a
    // status record.
    auto event = [](const std::string& incident, ParticipationEvent::Kind kind, const std::string& unit,
                    const std::string& detail, const std::string& time) {
        return ParticipationEvent(incident, kind, unit, "Florian " + unit, detail, DateTime::parse(time));
    };
    using K = ParticipationEvent::Kind;
    // Unit u2 was alarmed only for the first run of "again", on the day before. Its second run has
    // just a status 3, so both of its times are expected as "–".
    const std::vector<ParticipationEvent> history = {
        event("yesterday", K::unit, "u1", "HLF 20", "2026-05-16T20:00:00"),
        event("again", K::unit, "u2", "HLF 20", "2026-05-16T09:00:00"),
        event("overnight", K::unit, "u3", "HLF 20", "2026-05-16T23:30:00"),
        event("overnight", K::status, "u3", "status3Assigned", "2026-05-16T23:31:00"),
        event("again", K::status, "u2", "status3Assigned", "2026-05-17T09:01:00"),
        event("today", K::unit, "u1", "HLF 20", "2026-05-17T10:00:00"),
        event("today", K::unit, "u4", "HLF 20", "2026-05-17T10:00:00"),
        event("unclosed", K::unit, "u5", "HLF 20", "2026-05-17T11:00:00"),
    };
    std::vector<std::string> rows;
    for (const DayCrewTimes& d : crewTimesOfDay(incidents, history, "2026-05-17")) {
        // The run number counts within the incident over both days, so the second run of "again"
        // reads 2/2 although its first is not listed.
        rows.push_back(d.incidentId + " " + std::to_string(d.run) + "/" + std::to_string(d.runs) +
                       (d.running ? " läuft " : " ") + d.times.unitId + " " +
                       minutesSeconds(d.times.turnout()) + " " + minutesSeconds(d.times.whole()));
    }
    // Rows follow the take-over: 23:30 the evening before, then 09:00, 10:00 and 11:00. For u3,
    // alarm 23:30 and status 3 at 23:31 give 01:00; u1 and u4 never moved out, but the closing at
    // 10:40 gives them a whole of 40:00.
    EXPECT_EQ(rows, (std::vector<std::string>{"overnight 1/1 läuft u3 01:00 –", "again 2/2 u2 – –",
                                              "today 1/1 u1 – 40:00", "today 1/1 u4 – 40:00",
                                              "unclosed 1/1 u5 – –"}));
    std::vector<std::string> ids;
    for (const Incident& i : incidentsWithRunsOn(incidents, "2026-05-17")) {
        ids.push_back(i.id());
    }
    // The same four incidents are chosen, but here they keep the order of the input list instead
    // of the order of take-over.
    EXPECT_EQ(ids, (std::vector<std::string>{"today", "overnight", "unclosed", "again"}));
}
