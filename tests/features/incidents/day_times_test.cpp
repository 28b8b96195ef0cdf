// The dashboard's day times: in the real program, read from another process as a screen reader
// reads them (every unit's part in the day's runs and in the runs still under way), and in the
// test's own windows as the day goes on.
#include "crew_day.h"
#include "program.h"
#include "screens_fixture.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::test;

namespace {

struct DayTimesTest : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    }
};

// The names of the list's rows, top to bottom, once there are `count` of them.
std::vector<std::string> rowsOf(const Accessible& list, size_t count) {
    std::vector<std::string> names;
    runLoopUntil(
        [&] {
            names.clear();
            for (const Accessible& row : list.children()) {
                if (row.roleName() == "list item" && row.has(ATSPI_STATE_SHOWING)) {
                    names.push_back(row.name());
                }
            }
            return names.size() == count;
        },
        10000);
    return names;
}

} // namespace

TEST_F(DayTimesTest, TheDashboardShowsHowTheCrewsDidToAScreenReader) {
    const std::string running =
        "2026-002 Florian 2/44-1: Alarmiert 11:00:00, Ausrückzeit 00:45, Anfahrtszeit "
        "04:15, Vor Ort –, Gesamt –, läuft";
    struct Case {
        const char* name;
        std::string day;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"a day of today",
         DateTime::now().format("yyyy-MM-dd"),
         {"2026-001 Florian 1/46-1: Alarmiert 10:00:00, Ausrückzeit 01:30, Anfahrtszeit 06:30, Vor Ort "
          "32:00, "
          "Gesamt 40:00",
          "2026-001 Florian 2/44-1: Alarmiert 10:00:00, Ausrückzeit –, Anfahrtszeit –, Vor Ort 24:00, Gesamt "
          "30:00",
          "2026-001 Florian 3/10: Alarmiert 10:00:00, Ausrückzeit –, Anfahrtszeit –, Vor Ort –, Gesamt 03:20",
          running}},
        // Yesterday's finished incident is no part of today; the one still under way is.
        {"a day before",
         DateTime::fromMicros(DateTime::now().micros() - 86'400'000'000).format("yyyy-MM-dd"),
         {running}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        seedCrewDay(dir.path(), c.day);
        ProgramProcess program(dir.path());
        Accessible app = applicationOf(program.pid());
        ASSERT_TRUE(app) << program.log();
        ASSERT_TRUE(waitFor(app, "push button", "Dashboard").click()) << program.log();
        Accessible list = waitFor(app, "list box", "Zeiten des Tages", 15000);
        ASSERT_TRUE(list) << program.log();
        EXPECT_EQ(rowsOf(list, c.rows.size()), c.rows);
        // The headings are there for a reader to see what the times mean.
        for (const char* heading : {"Ausrückzeit", "Anfahrtszeit", "Vor Ort", "Gesamt"}) {
            EXPECT_TRUE(waitFor(app, "label", heading, 2000)) << heading;
        }
    }
}

// The rows follow what happens: a unit alarmed for the running incident gets its row at once, and
// its status 3 gives its Ausrückzeit.
TEST_F(ScreensTest, TheDayTimesFollowTheRunningIncident) {
    seedCrewDay(docs.path(), DateTime::now().format("yyyy-MM-dd"));
    openDashboard();
    const DayTimesSection& times = dashboard->dayTimes();
    ASSERT_TRUE(runLoopUntil([&] { return times.rowTexts().size() == 4; }));
    saveScreenshot(window(dashboardId), "day_times");
    auto rowOf = [&](const std::string& start) -> std::string {
        for (const std::string& row : times.rowTexts()) {
            if (row.rfind(start, 0) == 0) {
                return row;
            }
        }
        return "";
    };
    const std::string alarmed = "2026-002 Florian 1/46-1: Alarmiert ";
    EXPECT_EQ(rowOf(alarmed), "");

    await(master().provider()->assignAdditionalUnits({"u1"}, std::string("b")));
    ASSERT_TRUE(runLoopUntil([&] { return !rowOf(alarmed).empty(); })) << times.rowTexts().back();
    EXPECT_NE(rowOf(alarmed).find(", Ausrückzeit –, Anfahrtszeit –, Vor Ort –, Gesamt –, läuft"),
              std::string::npos)
        << rowOf(alarmed);
    EXPECT_EQ(times.rowTexts().size(), 5u);

    await(master().provider()->updateUnitFmsStatus("u1", FmsStatus::status3Assigned, std::string("b")));
    ASSERT_TRUE(runLoopUntil([&] { return rowOf(alarmed).find(", Ausrückzeit 00:0") != std::string::npos; }))
        << rowOf(alarmed);
    EXPECT_NE(rowOf(alarmed).find(", Anfahrtszeit –, Vor Ort –, Gesamt –, läuft"), std::string::npos)
        << rowOf(alarmed);
}
