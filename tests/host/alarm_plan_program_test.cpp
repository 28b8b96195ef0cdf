// The timed alarms in the real program, read and driven as a screen reader does (AT-SPI): times
// that passed while the program was closed are asked about on the launcher, never launched by
// themselves; "jetzt alarmieren" launches at once, "Zeit neu setzen" opens the time editor and
// the incident goes off at the new time with its units, read from the file by this process.
#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "fixtures.h"
#include "program.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::test;

namespace {

struct AlarmPlanProgramTest : ::testing::Test {
    TempDir home;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    }
    std::string file() const { return home.path() + "/Feldora/feldora.db"; }
    std::string query(const std::string& sqlText) const {
        sql::Connection c(file());
        auto s = c.prepare(sqlText.c_str());
        return s.step() ? s.text(0) : std::string("(keine Zeile)");
    }
    static DateTime minutesFromNow(int minutes) {
        return DateTime::fromMicros(DateTime::now().micros() + std::int64_t(minutes) * 60'000'000);
    }
};

} // namespace

TEST_F(AlarmPlanProgramTest, AMissedTimeIsAskedAboutAndBothAnswersWork) {
    {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        await(db.saveUnit(makeUnit("u1", "Florian 1/46")));
        await(db.saveUnit(makeUnit("u2", "Florian 2/11")));
        await(db.saveIncident(makeIncident("a", "2026-001")));
        await(db.saveIncident(makeIncident("b", "2026-002")));
        await(db.savePlannedAlarm("a", {minutesFromNow(-30), {"u1"}}));
        await(db.savePlannedAlarm("b", {minutesFromNow(-10), {"u2"}}));
    }
    ProgramProcess program(home.path());
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(app) << program.log();
    // The earlier one first.
    ASSERT_TRUE(waitFor(app, "label", "Zeitalarm verpasst: 2026-001", 15000)) << program.log();
    EXPECT_EQ(query("SELECT status FROM incidents WHERE id = 'a'"), "dispatched")
        << "never launched silently";
    EXPECT_EQ(query("SELECT status FROM incidents WHERE id = 'b'"), "dispatched");
    ASSERT_TRUE(waitFor(app, "push button", "jetzt alarmieren").click());
    ASSERT_TRUE(
        runLoopUntil([&] { return query("SELECT status FROM incidents WHERE id = 'a'") == "active"; }, 10000))
        << program.log();
    EXPECT_EQ(query("SELECT assignedIncidentId FROM units WHERE id = 'u1'"), "a");
    EXPECT_EQ(query("SELECT count(*) FROM planned_alarms WHERE incidentId = 'a'"), "0");
    EXPECT_EQ(query("SELECT message FROM timeline_entries WHERE incidentId = 'a'"),
              "Einsatz übernommen / gestartet.");

    // Then the second: a new time, a few seconds ahead, typed in the time editor.
    ASSERT_TRUE(waitFor(app, "label", "Zeitalarm verpasst: 2026-002", 15000)) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Zeit neu setzen").click());
    Accessible field = waitFor(app, "text", "Alarmzeit");
    ASSERT_TRUE(field) << program.log();
    const DateTime newTime = DateTime::fromMicros(DateTime::now().micros() + 4'000'000);
    ASSERT_TRUE(field.setText(newTime.format("HH:mm:ss")));
    ASSERT_TRUE(waitFor(app, "push button", "Zeit ändern").click());
    ASSERT_TRUE(runLoopUntil(
        [&] {
            return query("SELECT alarmAt FROM planned_alarms WHERE incidentId = 'b'")
                       .rfind(newTime.format("yyyy-MM-ddTHH:mm:ss"), 0) == 0;
        },
        5000))
        << program.log();
    EXPECT_EQ(query("SELECT status FROM incidents WHERE id = 'b'"), "dispatched") << "not before its time";
    ASSERT_TRUE(
        runLoopUntil([&] { return query("SELECT status FROM incidents WHERE id = 'b'") == "active"; }, 15000))
        << program.log();
    const DateTime launched = DateTime::now();
    EXPECT_LT(launched.micros() - newTime.micros(), 3'000'000) << "went off late";
    EXPECT_EQ(query("SELECT assignedIncidentId FROM units WHERE id = 'u2'"), "b");
    EXPECT_EQ(query("SELECT count(*) FROM planned_alarms"), "0");
}
