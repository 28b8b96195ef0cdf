// Rules of the screens that are no widgets: numbering, dashboard list, new incidents, unit form.
#include "core/rules/incident_rules.h"
#include "core/rules/unit_form.h"
#include "core/theme/theme_provider.h"
#include "fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::test;

// The next number is the highest one of the given year plus one; gaps are not filled, so 007 and
// 012 lead to 013. The year is passed in, which keeps the result independent of the clock.
TEST(IncidentNumber, Cases) {
    auto with = [](std::vector<std::string> numbers) {
        std::vector<Incident> list;
        int n = 0;
        for (const std::string& number : numbers) {
            std::string id = "i";
            id += std::to_string(n++);
            list.push_back(makeIncident(id, number));
        }
        return list;
    };
    struct Case {
        std::vector<std::string> existing;
        std::string expected;
    };
    // Entries that are not the year, a dash and digits alone are skipped. Three digits is a
    // minimum width, not a limit: 999 is followed by 1000, and 0099 counts as 99 and gives 100.
    const std::vector<Case> cases = {
        {{}, "2026-001"},
        {{"2026-007", "2026-012"}, "2026-013"},
        {{"2026-999"}, "2026-1000"},
        {{"2025-044", "2026-5-1", "2026-abc", "26-010", "2026-", "X-2026-9", "2026-003"}, "2026-004"},
        {{"2026-0099"}, "2026-100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_generateIncidentNumber(with(c.existing), 2026), c.expected);
    }
}

TEST(DashboardList, FilterSearchOrder) {
    std::vector<Incident> incidents = {makeIncident("a", "2025-010", IncidentStatus::closed),
                                       makeIncident("b", "2025-002", IncidentStatus::active),
                                       makeIncident("c", "2025-011", IncidentStatus::dispatched)};
    // The unit points to incident "c", while the incident's own list is not given it. A search for
    // the callsign therefore has to go through the separate units list.
    std::vector<Unit> units = {makeUnit("u", "Florian Ölberg 3", FmsStatus::status3Assigned, "c")};
    auto ids = [&](DashboardStatusFilter f, const std::string& s) {
        std::vector<std::string> out;
        for (const Incident& i : dashboardIncidents(incidents, units, f, s)) {
            out.push_back(i.id());
        }
        return out;
    };
    // Status decides before the number: "a" is closed and comes last, although its 010 is lower
    // than the 011 of "c".
    EXPECT_EQ(ids(DashboardStatusFilter::all, ""), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(ids(DashboardStatusFilter::closed, ""), std::vector<std::string>{"a"});
    // The search text is trimmed and compared without regard to case.
    EXPECT_EQ(ids(DashboardStatusFilter::all, " ÖLBERG "), std::vector<std::string>{"c"})
        << "umlauts fold too";
    EXPECT_EQ(ids(DashboardStatusFilter::dispatched, "nachbar"), std::vector<std::string>{"c"});
}

// Direct choices come first, then loop targets in loop order, each unit once. Here u1 is chosen
// directly, the loop adds u2, finds u1 already present and cannot resolve "gone", which leaves two
// units. Ids that are not found are logged and skipped instead of failing the whole incident.
TEST(NewIncident, LoopTargetsAfterDirectChoicesOnce) {
    std::vector<Unit> units = {makeUnit("u1", "F1"),
                               makeUnit("u2", "F2", FmsStatus::status4OnScene, "other")};
    std::vector<AlarmLoop> loops = {AlarmLoop("l1", "Zug", "", {"u2", "u1", "gone"})};
    NewIncidentInput input;
    input.number = "2026-001";
    input.keyword = " B1 ";
    input.address = " Weg ";
    input.reporter = " R ";
    input.remarks = "  ";
    input.selectedUnitIds = {"u1"};
    input.selectedLoopIds = {"l1", "vanished"};
    // Has to exist before the incident is built, or the two messages checked at the end would not
    // be captured.
    LogCapture log;
    Incident i = buildNewIncident(input, "new", units, loops);
    // Stops the test on a wrong size, because the lines below index into the list.
    ASSERT_EQ(i.assignedUnits().size(), 2u);
    EXPECT_EQ(i.assignedUnits()[0].id(), "u1");
    EXPECT_EQ(i.assignedUnits()[1].id(), "u2");
    EXPECT_EQ(i.assignedUnits()[1].assignedIncidentId(), "new") << "moved from its other incident";
    EXPECT_EQ(i.assignedUnits()[1].currentStatus(), FmsStatus::status4OnScene) << "status kept";
    EXPECT_EQ(i.keyword(), "B1");
    EXPECT_EQ(i.remarks(), "");
    EXPECT_TRUE(i.timeline().empty());
    EXPECT_EQ(i.weatherTemp(), std::nullopt);
    EXPECT_TRUE(log.contains("Konnte Alarmschleife mit ID vanished nicht finden."));
    EXPECT_TRUE(log.contains("Konnte Fahrzeug mit ID gone für Zuweisung nicht finden."));
}

// When an existing unit is given, its id is kept over the id passed as the last argument. Changing
// a unit through the form also leaves its status timestamp alone.
TEST(UnitForm, RoundTripOfAnExistingUnit) {
    Unit::Fields f = makeUnit("u1", "F1").fields();
    f.latitude = 51.5;
    f.strength = UnitStrength(6, 2, 3);
    Unit unit(f);
    Unit again = unitFromForm(formFromUnit(unit), unit, "unused");
    EXPECT_EQ(again.id(), "u1");
    EXPECT_EQ(again.latitude(), 51.5);
    EXPECT_EQ(again.strength(), UnitStrength(6, 0, 3)) << "youth is stored as 0";
    EXPECT_EQ(again.statusTimestamp(), unit.statusTimestamp());
}

// The limits themselves are allowed: 9 crew, 9 of them AGT, latitude 90, longitude -180. Text that
// is not a number raises no problem, so "90,5" being refused shows that a decimal comma is read as
// a number. An empty total counts as 0, which makes a single AGT too many.
TEST(UnitForm, ProblemsAtTheLimitsOfCrewAndPosition) {
    using Problems = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        UnitFormInput input;
        std::vector<std::string> fields; // the fields refused, in order
    };
    const Case cases[] = {
        {{"F", "LF", "9", "9", "90", "-180", ""}, {}},
        {{"F", "LF", "", "", "", "", ""}, {}},
        {{"F", "LF", "neun", "x", "Nord", "Ost", ""}, {}},
        {{"F", "LF", "10", "2", "", "", ""}, {"Gesamt"}},
        {{"F", "LF", "-1", "0", "", "", ""}, {"Gesamt"}},
        {{"F", "LF", "6", "-2", "", "", ""}, {"davon AGT"}},
        {{"F", "LF", "4", "5", "", "", ""}, {"davon AGT"}},
        {{"F", "LF", "", "1", "", "", ""}, {"davon AGT"}},
        {{"F", "LF", "6", "2", "90,5", "180.01", ""}, {"Latitude", "Longitude"}},
        {{"F", "LF", "6", "2", "-91", "10", ""}, {"Latitude"}},
        {{"F", "LF", "6", "2", "51", "-200", ""}, {"Longitude"}},
    };
    for (const Case& c : cases) {
        const Problems problems = unitFormProblems(c.input);
        std::vector<std::string> fields;
        for (const auto& [field, message] : problems) {
            fields.push_back(field);
            EXPECT_FALSE(message.empty());
        }
        EXPECT_EQ(fields, c.fields) << c.input.total << " " << c.input.agt << " " << c.input.latitude << " "
                                    << c.input.longitude;
    }
    // Indexing the first problem relies on 12 being over the limit of 9; with an accepted input
    // the list would be empty.
    EXPECT_EQ(unitFormProblems({"F", "LF", "12", "", "", "", ""})[0].second,
              "Ein Fahrzeug fasst höchstens 9 Personen.");
}

// The setting must match exactly: "Light" and unknown words give dark, as does a missing setting.
// The desktop's own mode, passed to isDark, matters only for "system".
TEST(Theme, ModeFromTheSetting) {
    struct Case {
        std::optional<std::string> setting;
        ThemeMode mode;
        bool darkOnLightDesktop;
        bool darkOnDarkDesktop;
    };
    const std::vector<Case> cases = {
        {std::nullopt, ThemeMode::dark, true, true}, {"dark", ThemeMode::dark, true, true},
        {"light", ThemeMode::light, false, false},   {"system", ThemeMode::system, false, true},
        {"Light", ThemeMode::dark, true, true},      {"hell", ThemeMode::dark, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(none)"));
        // A new provider per row, so neither the mode nor the count carries over. The handler is
        // connected before loadTheme, which must notify exactly once, even when there is no
        // setting.
        ThemeProvider theme;
        int notified = 0;
        theme.signalChanged().connect([&] { ++notified; });
        theme.loadTheme(c.setting);
        EXPECT_EQ(theme.themeMode(), c.mode);
        EXPECT_EQ(theme.isDark(false), c.darkOnLightDesktop);
        EXPECT_EQ(theme.isDark(true), c.darkOnDarkDesktop);
        EXPECT_EQ(notified, 1);
    }
}
