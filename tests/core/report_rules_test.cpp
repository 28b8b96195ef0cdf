// What the printed reports hold and where their pages break, without drawing anything.
#include "core/rules/report_rules.h"
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::report;
using feldora::test::makeIncident;

namespace {

// Copies the fixture incident's fields, swaps in a new timeline and builds a second Incident from
// them. The stamps keep the order given, so a test can pass them unsorted to show that the
// earliest line counts and not the first in the list.
Incident withLines(const std::string& id, const std::string& number, std::vector<std::string> stamps) {
    Incident base = makeIncident(id, number);
    Incident::Fields f = base.fields();
    auto lines = std::make_shared<std::vector<TimelineEntry>>();
    for (size_t i = 0; i < stamps.size(); ++i) {
        lines->emplace_back(id + "-" + std::to_string(i), id, DateTime::parse(stamps[i]),
                            "Zeile " + std::to_string(i));
    }
    f.timeline = lines;
    return Incident(std::move(f));
}

// Turns a page into one short text per block, index@y, so a whole page layout compares in one
// check. Block 2 placed at 50 reads "2@50"; a table header repeated at the top of a page keeps its
// original index and reads "H0@0".
std::vector<std::string> placed(const Page& page) {
    std::vector<std::string> out;
    for (const PlacedBlock& b : page) {
        std::string text = b.repeatedHeader ? "H" : "";
        text += std::to_string(b.index);
        text += "@";
        // The cast cuts off any fraction, so a block off by less than one unit would still match.
        text += std::to_string(int(b.y));
        out.push_back(text);
    }
    return out;
}

} // namespace

TEST(ReportRules, DaysAreCheckedDates) {
    EXPECT_EQ(parseDay("2026-05-16"), "2026-05-16");
    // Two of these have the right shape but name a day or month the calendar lacks, so a pattern
    // check alone would let them through. The others fail on shape: wrong order, a missing zero, a
    // trailing character, nothing at all.
    for (const char* bad : {"2026-02-30", "16.05.2026", "2026-5-16", "2026-05-16x", "", "2026-13-01"}) {
        EXPECT_EQ(parseDay(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(germanDay("2026-05-16"), "16.05.2026");
}

TEST(ReportRules, IncidentsOfADayByTheirFirstChronicleLine) {
    // "before" has a line on the day asked for but began just ahead of midnight, so it is left
    // out. "late" runs into the next day and still counts for its first. "early" lists 09:05 ahead
    // of 08:55, and "none" has no line that could give it a day.
    const std::vector<Incident> incidents = {
        withLines("late", "2026-003", {"2026-05-16T18:00:00", "2026-05-17T01:30:00"}),
        withLines("early", "2026-001", {"2026-05-16T09:05:00", "2026-05-16T08:55:00"}),
        withLines("before", "2026-000", {"2026-05-15T23:59:59", "2026-05-16T00:10:00"}),
        withLines("none", "2026-004", {}),
    };
    std::vector<std::string> ids;
    for (const Incident& i : incidentsOfDay(incidents, "2026-05-16")) {
        ids.push_back(i.id());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"early", "late"}))
        << "ordered by their first line, the oldest line counts";
    // Newest day first, and each day once although two incidents share one. The day that only the
    // second line of "late" touches is not listed.
    EXPECT_EQ(daysWithIncidents(incidents), (std::vector<std::string>{"2026-05-16", "2026-05-15"}));
}

TEST(ReportRules, DurationFromFirstToLastLine) {
    struct Case {
        std::vector<std::string> stamps;
        const char* expected;
    };
    // Seconds are cut, not rounded: 59 minutes 59 seconds print as 0:59. The three-stamp row is
    // unsorted, so the span must come from the earliest and latest line: 10:00 to 11:05 is 1:05.
    // The last row crosses midnight.
    const Case cases[] = {
        {{}, "0:00 h"},
        {{"2026-05-16T10:00:00"}, "0:00 h"},
        {{"2026-05-16T10:00:00", "2026-05-16T10:59:59"}, "0:59 h"},
        {{"2026-05-16T11:05:00", "2026-05-16T10:00:00", "2026-05-16T10:30:00"}, "1:05 h"},
        {{"2026-05-16T22:00:00", "2026-05-17T01:15:00"}, "3:15 h"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(durationText(withLines("i", "1", c.stamps)), c.expected) << c.stamps.size();
    }
}

TEST(ReportRules, PagesBreakBetweenBlocksAndRepeatTheTableHeader) {
    using K = BlockKind;
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::vector<std::vector<std::string>> pages;
    };
    // Worked for a page height of 100: header and two rows fill 10 + 40 + 40 = 90, so the third
    // row opens a page under a repeated header and lands at 10. The heading alone would fit at 60
    // + 20 = 80, but its line would reach 110, so both move. The dropped gap keeps its index,
    // which is why that case jumps from 0 to 2.
    const Case cases[] = {
        {"all on one page", {{K::heading, 20}, {K::line, 30}, {K::line, 30}}, {{"0@0", "1@20", "2@50"}}},
        {"a line that does not fit goes whole to the next page",
         {{K::line, 40}, {K::line, 40}, {K::line, 40}},
         {{"0@0", "1@40"}, {"2@0"}}},
        {"a table row on a new page gets the header again",
         {{K::tableHeader, 10}, {K::tableRow, 40}, {K::tableRow, 40}, {K::tableRow, 40}},
         {{"0@0", "1@10", "2@50"}, {"H0@0", "3@10"}}},
        {"a heading is kept with the block after it",
         {{K::line, 60}, {K::heading, 20}, {K::line, 30}},
         {{"0@0"}, {"1@0", "2@20"}}},
        {"a gap at the top of a page is dropped",
         {{K::line, 90}, {K::gap, 20}, {K::line, 30}},
         {{"0@0"}, {"2@0"}}},
        {"a line after the table gets no header",
         {{K::tableHeader, 10}, {K::tableRow, 80}, {K::line, 40}},
         {{"0@0", "1@10"}, {"2@0"}}},
        {"a block taller than a page gets a page of its own",
         {{K::line, 20}, {K::line, 250}, {K::line, 20}},
         {{"0@0"}, {"1@0"}, {"2@0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Page> pages = paginate(c.blocks, 100);
        std::vector<std::vector<std::string>> got;
        for (const Page& p : pages) {
            got.push_back(placed(p));
        }
        EXPECT_EQ(got, c.pages);
    }
}

namespace {

// An incident with lines at 10:00, 10:01, … (one a minute) carrying these messages.
Incident withMessages(const std::vector<std::string>& messages) {
    Incident::Fields f = makeIncident("a", "2026-001").fields();
    auto lines = std::make_shared<std::vector<TimelineEntry>>();
    for (size_t i = 0; i < messages.size(); ++i) {
        // The index doubles as the minute, so a list may hold at most 60 messages.
        lines->emplace_back("a-" + std::to_string(i), "a", DateTime::fromParts(2026, 5, 16, 10, int(i), 0),
                            messages[i]);
    }
    f.timeline = lines;
    return Incident(std::move(f));
}

// Each run as "start-end:lines", minutes after 10:00 ("-" for none), the lines' minutes joined.
std::vector<std::string> runsText(const Incident& incident) {
    // Whole minutes since 10:00, from a difference in microseconds divided by 60 million.
    auto minute = [](const std::optional<DateTime>& t) {
        return t ? std::to_string((t->micros() - DateTime::fromParts(2026, 5, 16, 10, 0, 0).micros()) /
                                  60'000'000)
                 : std::string("-");
    };
    std::vector<std::string> out;
    for (const IncidentRun& run : runsOf(incident)) {
        std::string text = minute(run.start) + "-" + minute(run.end) + ":";
        for (const TimelineEntry& e : run.lines) {
            // The minutes are joined without a separator, so the text is unambiguous only up to
            // ten messages, minutes 0 to 9.
            text += minute(e.timestamp());
        }
        out.push_back(text);
    }
    return out;
}

} // namespace

// A run begins at the take-over and ends at the closing; the lines of a reuse before the next
// take-over belong to the run they lead to, lines after the last closing to the last run.
TEST(ReportRules, AnIncidentUsedAgainFallsIntoRuns) {
    const std::string start = kActivationLine, end = kClosingLine, reuse = "reaktiviert", note = "Lage";
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::vector<std::string> runs;
    };
    const std::vector<Case> cases = {
        {"no lines", {}, {"---:"}},
        {"never taken over", {note, note}, {"---:01"}},
        {"prepared, run, closed", {note, start, note, end}, {"1-3:0123"}},
        {"running", {start, note}, {"0--:01"}},
        {"reused twice",
         {start, end, reuse, start, note, end, reuse, start},
         {"0-1:01", "3-5:2345", "7--:67"}},
        {"reused, not yet taken over", {start, end, reuse, note}, {"0-1:0123"}},
        {"taken over again without a close", {start, note, start}, {"0--:01", "2--:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runsText(withMessages(c.messages)), c.runs);
    }
}

TEST(ReportRules, RunTimesSayFromToAndHowLong) {
    // One run is filled in step by step, so the three texts follow from which times are set: none,
    // only the start, both.
    IncidentRun run;
    EXPECT_EQ(runTimesText(run), "nicht übernommen");
    run.start = DateTime::fromParts(2026, 5, 16, 10, 2, 11);
    EXPECT_EQ(runTimesText(run), "seit 10:02:11");
    run.end = DateTime::fromParts(2026, 5, 16, 11, 15, 0);
    // The span is 1 hour, 12 minutes and 49 seconds; the duration drops the seconds while the two
    // times keep theirs.
    EXPECT_EQ(runTimesText(run), "10:02:11 – 11:15:00 (1:12 h)");
}
