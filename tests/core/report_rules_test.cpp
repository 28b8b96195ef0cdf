// What the printed reports hold and where their pages break, without drawing anything.
#include "core/rules/report_rules.h"
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::report;
using feldora::test::makeIncident;

namespace {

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

std::vector<std::string> placed(const Page& page) {
    std::vector<std::string> out;
    for (const PlacedBlock& b : page) {
        std::string text = b.repeatedHeader ? "H" : "";
        text += std::to_string(b.index);
        text += "@";
        text += std::to_string(int(b.y));
        out.push_back(text);
    }
    return out;
}

} // namespace

TEST(ReportRules, DaysAreCheckedDates) {
    EXPECT_EQ(parseDay("2026-05-16"), "2026-05-16");
    for (const char* bad : {"2026-02-30", "16.05.2026", "2026-5-16", "2026-05-16x", "", "2026-13-01"}) {
        EXPECT_EQ(parseDay(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(germanDay("2026-05-16"), "16.05.2026");
}

TEST(ReportRules, IncidentsOfADayByTheirFirstChronicleLine) {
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
    EXPECT_EQ(daysWithIncidents(incidents), (std::vector<std::string>{"2026-05-16", "2026-05-15"}));
}

TEST(ReportRules, DurationFromFirstToLastLine) {
    struct Case {
        std::vector<std::string> stamps;
        const char* expected;
    };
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
