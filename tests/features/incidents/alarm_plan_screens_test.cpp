// The timed alarm on the screens of a dashboard window (a sub-window: every write is a message to
// the master), with a clock the test moves: the master card sets, moves and cancels it, the
// creation form stores it with the new incident, and dashboard and overview show the plan in
// order with its countdown.
#include "fake_clock.h"
#include "features/incidents/views/create_incident_view.h"
#include "features/incidents/views/incident_detail_view.h"
#include "features/incidents/views/incident_overview_view.h"
#include "screens_fixture.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>

#include <algorithm>

using namespace feldora;
using namespace feldora::test;

namespace {

// Every time in these tests falls on the same day, so two times differ by clock time alone and the
// texts that carry a date all read 17.05.2027.
DateTime at(int hour, int minute, int second = 0) {
    return DateTime::fromParts(2027, 5, 17, hour, minute, second);
}

// The clock stands at 09:00 until a test advances it, and the expected countdowns are worked out
// from there: an alarm at 10:15 reads "in 1 h 15 min".
struct AlarmPlanScreensTest : ScreensTest {
    std::shared_ptr<FakeClock> fake = std::make_shared<FakeClock>(at(9, 0));

    // The fake clock goes in before a test opens its first window, so the screens count from 09:00
    // rather than from real time.
    void SetUp() override {
        ScreensTest::SetUp();
        backend->setClock(fake);
    }
    // Needs openDashboard() first, because the context is built from the dashboard's instance,
    // page stack and window. The page stack takes ownership of the card; the returned pointer only
    // borrows it and must not be used once the page is gone.
    IncidentDetailView* openCard(const std::string& id) {
        ScreenContext context{*backend->instance(dashboardId), pages(dashboardId), window(dashboardId)};
        auto card = std::make_unique<IncidentDetailView>(context, id);
        IncidentDetailView* raw = card.get();
        pages(dashboardId).push(std::move(card));
        settle();
        return raw;
    }
    // Reads the master's incident, not the sub-window's, so a plan seen here has made the whole
    // way across. The incident must exist: the result of the lookup is dereferenced unchecked.
    std::optional<PlannedAlarm> storedPlan(const std::string& id) {
        return masterIncident(id)->plannedAlarm();
    }
    // The check box of a unit in the editor (its accessible name is the call sign).
    static Gtk::CheckButton* unitCheck(AlarmPlanEditor& editor, const std::string& callsign) {
        // Null when the editor offers no such unit, which the tests use to prove that a unit is
        // left out.
        return find<Gtk::CheckButton>(editor, callsign);
    }
};

} // namespace

// The steps build on each other: one plan on incident "a" is refused, set, moved and cancelled
// through the same open card.
TEST_F(AlarmPlanScreensTest, TheMasterCardSetsMovesAndCancelsTheTimedAlarm) {
    seedDatabase({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2"),
                  makeUnit("u3", "Florian 3", FmsStatus::status6OutOfService)},
                 {makeIncident("a", "2027-001")});
    openDashboard();
    IncidentDetailView* card = openCard("a");
    AlarmPlanEditor& editor = card->planEditor();
    ASSERT_TRUE(editor.is_visible()) << "a prepared incident has the editor";
    EXPECT_EQ(editor.timeField().get_accessible()->get_name(), "Alarmzeit");
    EXPECT_NE(allText(editor).find("Kein Zeitalarm geplant."), std::string::npos);
    ASSERT_NE(unitCheck(editor, "Florian 1"), nullptr);
    EXPECT_EQ(unitCheck(editor, "Florian 3"), nullptr) << "a unit out of service is no first unit";
    EXPECT_EQ(find<Gtk::Button>(editor, "Zeitalarm aufheben")->get_visible(), false);

    // Not a time: said on the card, nothing stored, the text stays.
    editor.timeField().set_text("25:99");
    find<Gtk::Button>(editor, "Zeitalarm setzen")->clicked();
    settle();
    EXPECT_NE(allText(editor).find("„25:99“ ist keine Uhrzeit"), std::string::npos);
    EXPECT_EQ(editor.timeField().get_text(), "25:99");
    EXPECT_FALSE(storedPlan("a"));

    editor.timeField().set_text("10:15");
    // Ticked in reverse on purpose of the check below: the stored ids are expected as u1, u2, not
    // in the order of the clicks.
    unitCheck(editor, "Florian 2")->set_active(true);
    unitCheck(editor, "Florian 1")->set_active(true);
    find<Gtk::Button>(editor, "Zeitalarm setzen")->clicked();
    // The write reaches the master as a message, so the plan has to be awaited before the lines
    // below dereference it.
    ASSERT_TRUE(runLoopUntil([&] { return storedPlan("a").has_value(); })) << "set from the sub-window";
    EXPECT_EQ(storedPlan("a")->alarmAt, at(10, 15));
    EXPECT_EQ(storedPlan("a")->unitIds, (std::vector<std::string>{"u1", "u2"}));
    ASSERT_TRUE(runLoopUntil(
        [&] {
            return allText(editor).find("Geplant: 17.05.2027 10:15 Uhr · in 1 h 15 min") != std::string::npos;
        },
        3000))
        << allText(editor);
    EXPECT_TRUE(find<Gtk::Button>(editor, "Zeitalarm aufheben")->get_visible());
    // The dashboard behind shows it with its countdown.
    EXPECT_EQ(dashboard->planList().lines(),
              (std::vector<std::string>{"10:15 Uhr · 2027-001 B3 Wohnungsbrand · in 1 h 15 min"}));

    // Moved.
    editor.timeField().set_text("11:40");
    // The ticks from the first setting are still in place, so unticking Florian 2 leaves u1 alone.
    unitCheck(editor, "Florian 2")->set_active(false);
    find<Gtk::Button>(editor, "Zeit ändern")->clicked();
    // A plan already exists, so waiting for its mere presence would succeed at once with the old
    // 10:15; the new time has to be awaited.
    ASSERT_TRUE(runLoopUntil([&] { return storedPlan("a") && storedPlan("a")->alarmAt == at(11, 40); }));
    EXPECT_EQ(storedPlan("a")->unitIds, (std::vector<std::string>{"u1"}));

    // Cancelled.
    find<Gtk::Button>(editor, "Zeitalarm aufheben")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return !storedPlan("a"); }));
    EXPECT_TRUE(runLoopUntil([&] { return dashboard->planList().lines().empty(); }));
    EXPECT_TRUE(
        runLoopUntil([&] { return allText(editor).find("Kein Zeitalarm geplant.") != std::string::npos; }));
}

TEST_F(AlarmPlanScreensTest, TheCreationFormStoresTheIncidentWithItsTimedAlarm) {
    // Seeded without incidents, so whatever the master holds later, at index 0, came from the
    // form.
    seedDatabase({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2")}, {});
    openDashboard();
    find<Gtk::Button>(*dashboard, "Neuen Einsatz anlegen")->clicked();
    settle();
    auto* form = find<CreateIncidentView>(window(dashboardId), "create-incident");
    ASSERT_NE(form, nullptr);
    form->keywordField().set_text("TH Verkehrsunfall");
    form->addressField().set_text("Bahnhofstraße 2");
    form->reporterField().set_text("Polizei");
    AlarmPlanEditor& editor = form->planEditor();
    // A time that is none keeps the form open and stores nothing.
    editor.timeField().set_text("elf Uhr");
    // The three other fields stay as they are for the second, successful save, so the time text
    // alone is what holds this one back.
    find<Gtk::Button>(*form, "Einsatz speichern")->clicked();
    settle();
    EXPECT_TRUE(master().provider()->incidents().empty());
    EXPECT_NE(allText(editor).find("ist keine Uhrzeit"), std::string::npos);
    editor.timeField().set_text("11:40");
    unitCheck(editor, "Florian 2")->set_active(true);
    find<Gtk::Button>(*form, "Einsatz speichern")->clicked();
    // The size is checked before the first element is touched, and the plan is awaited too because
    // the checks below dereference it.
    ASSERT_TRUE(runLoopUntil([&] {
        return master().provider()->incidents().size() == 1 &&
               master().provider()->incidents()[0].plannedAlarm().has_value();
    }));
    const Incident& created = master().provider()->incidents()[0];
    EXPECT_EQ(created.keyword(), "TH Verkehrsunfall");
    EXPECT_EQ(created.plannedAlarm()->alarmAt, at(11, 40));
    EXPECT_EQ(created.plannedAlarm()->unitIds, (std::vector<std::string>{"u2"}));
    EXPECT_TRUE(created.assignedUnits().empty()) << "first units are bound when it goes off";
    // The form and its editor go away with the page, so neither pointer is used after the save.
    EXPECT_TRUE(runLoopUntil([&] {
        return find<CreateIncidentView>(window(dashboardId), "create-incident") == nullptr;
    })) << "the form closes after saving";
}

TEST_F(AlarmPlanScreensTest, TheOverviewShowsThePlanInOrderWithACountdown) {
    // The earlier alarm is given to "b", so a list sorted by id or incident number would fail; "c"
    // is active and has no plan.
    seedDatabase({makeUnit("u1", "Florian 1")}, {makeIncident("a", "2027-001"), makeIncident("b", "2027-002"),
                                                 makeIncident("c", "2027-003", IncidentStatus::active)});
    {
        // The plans are written straight to the database before the master starts, and the block
        // ends the helper first, so the master finds them at its start.
        DatabaseHelper db(docs.path());
        await(db.initializeDatabase());
        await(db.savePlannedAlarm("b", {at(9, 12, 26), {}}));
        await(db.savePlannedAlarm("a", {at(11, 40), {"u1"}}));
    }
    startMaster();
    const int id = openFromLauncher("Einsatzübersicht");
    auto* overview = find<IncidentOverviewView>(window(id), "incident-overview");
    ASSERT_NE(overview, nullptr);
    // Under an hour the countdown has minutes and seconds: 09:00:00 to 09:12:26 is 12:26 min. From
    // an hour on it has hours and minutes: 11:40 is 2 h 40 min away. The alarm time itself is
    // shown without its seconds.
    EXPECT_EQ(overview->planList().lines(),
              (std::vector<std::string>{"09:12 Uhr · 2027-002 B3 Wohnungsbrand · in 12:26 min",
                                        "11:40 Uhr · 2027-001 B3 Wohnungsbrand · in 2 h 40 min"}));
    // The prepared incident's card names its time.
    auto cardTimes = findAllNamed<Gtk::Label>(*overview, "planned-alarm");
    std::vector<std::string> times;
    for (Gtk::Label* label : cardTimes) {
        times.push_back(label->get_text());
    }
    // Sorted because the order of the cards is not what is tested here, only which times they
    // name.
    std::sort(times.begin(), times.end());
    EXPECT_EQ(times, (std::vector<std::string>{"Zeitalarm: 17.05.2027 09:12 Uhr",
                                               "Zeitalarm: 17.05.2027 11:40 Uhr"}));
    // Drawn again every second, as a screen reader reads it (each row's name).
    fake->advanceTo(at(9, 12, 25));
    // One second before the alarm, hence 00:01 min. The rows are looked up afresh on each pass,
    // since a redraw may replace the labels, and the empty check guards the access to the first.
    ASSERT_TRUE(runLoopUntil(
        [&] {
            auto rows = findAllNamed<Gtk::Label>(*overview, "alarm-plan-row");
            return !rows.empty() && rows[0]->get_accessible()->get_name() ==
                                        "09:12 Uhr · 2027-002 B3 Wohnungsbrand · in 00:01 min";
        },
        3000));
    // It went off: off the plan.
    fake->advanceTo(at(9, 12, 26));
    // The clock now equals the alarm time exactly, which is enough to set it off; the 11:40 plan
    // of "a" is the one line left.
    ASSERT_TRUE(runLoopUntil([&] { return overview->planList().lines().size() == 1; }, 5000));
    EXPECT_EQ(masterIncident("b")->status(), IncidentStatus::active);
}
