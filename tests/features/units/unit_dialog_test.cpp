// Vehicle management's unit dialog and what it stores.
#include "features/units/views/unit_management_view.h"
#include "screens_fixture.h"

#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/searchentry.h>

using namespace feldora;
using namespace feldora::test;

// Types texts into the vehicle dialog, saves, and compares what the database then holds. The first
// test covers new vehicles with empty, proper and unusable input, then editing, sorting and
// search; the second covers input that is refused. Both go through the dashboard to the vehicle
// page, which gives them the view that owns the dialog. Saving makes a round trip, so the tests
// wait for the dialog to vanish before they read stored units.
TEST_F(ScreensTest, UnitDialogStoringRules) {
    // Status 4 and the binding to "b" differ from what a new vehicle gets (status 2, no incident),
    // so the editing part can tell whether they were kept.
    Unit existing = makeUnit("u1", "Florian 1", FmsStatus::status4OnScene, "b");
    seedDatabase({existing}, dashboardFixture());
    openDashboard();
    find<Gtk::Button>(*dashboard, "Fahrzeuge verwalten")->clicked();
    settle();
    auto* view = find<UnitManagementView>(window(dashboardId), "unit-management");
    ASSERT_NE(view, nullptr);
    DatabaseHelper& db = backend->instance(dashboardId)->database();

    struct Case {
        const char* name;
        // Filled by position: call sign, type, total crew, AGT, latitude, longitude, pager loop.
        UnitFormInput input;
        std::function<void(const Unit&)> check;
    };
    const std::vector<Case> cases = {
        {"all empty",
         {},
         [](const Unit& u) {
             // An empty form is not refused. Call sign and type get replacement texts, the crew is
             // zero, and an empty latitude is stored as no value rather than as 0.
             EXPECT_EQ(u.callsign(), "Unbekannt");
             EXPECT_EQ(u.vehicleType(), "KFZ");
             EXPECT_EQ(u.strength(), UnitStrength(0, 0, 0));
             EXPECT_EQ(u.latitude(), std::nullopt);
             EXPECT_EQ(u.pagerLoop(), "");
             EXPECT_EQ(u.currentStatus(), FmsStatus::status2ReadyStation);
             EXPECT_EQ(u.assignedIncidentId(), std::nullopt);
         }},
        {"numbers and position",
         {"Florian 2", "LF 10", "9", "4", "51.75", "10.5", " 1234 "},
         [](const Unit& u) {
             EXPECT_EQ(u.strength().formatted(), "9 (AGT: 4)");
             EXPECT_EQ(u.latitude(), 51.75);
             EXPECT_EQ(u.longitude(), 10.5);
             // The blanks around " 1234 " are gone, so the pager loop is trimmed.
             EXPECT_EQ(u.pagerLoop(), "1234");
         }},
        {"decimal comma and words",
         {"Florian 3", "TLF", "neun", "x", "51,75", "10,5,1", ""},
         [](const Unit& u) {
             // "neun" and "x" are not numbers and count as 0 instead of stopping the save.
             EXPECT_EQ(u.strength(), UnitStrength(0, 0, 0));
             EXPECT_EQ(u.latitude(), 51.75); // as German users type it
             // A single comma is read as the decimal point, but "10,5,1" has two and gives no
             // number. Latitude and longitude are judged separately, so the latitude stays.
             EXPECT_EQ(u.longitude(), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The id of a new vehicle is not known beforehand, so the new one is found as the
        // difference between the ids before and after. Units from earlier cases stay in the
        // database and are needed for the list further down.
        std::set<std::string> before;
        for (const Unit& u : db.getAllUnits()) {
            before.insert(u.id());
        }
        find<Gtk::Button>(*view, "Neues Fahrzeug anlegen")->clicked();
        UnitDialog* dialog = view->openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->get_title(), "Neues Fahrzeug anlegen");
        // Also in the dialog itself: without a window manager no title bar shows it.
        ASSERT_NE(find<Gtk::Label>(*dialog, "dialog-heading"), nullptr);
        EXPECT_EQ(find<Gtk::Label>(*dialog, "dialog-heading")->get_text(), "Neues Fahrzeug anlegen");
        dialog->field("Funkrufname").set_text(c.input.callsign);
        dialog->field("Fahrzeugtyp").set_text(c.input.vehicleType);
        dialog->field("Gesamt").set_text(c.input.total);
        dialog->field("davon AGT").set_text(c.input.agt);
        dialog->field("Latitude").set_text(c.input.latitude);
        dialog->field("Longitude").set_text(c.input.longitude);
        dialog->field("Pager-Schleife (RIC)").set_text(c.input.pagerLoop);
        find<Gtk::Button>(*dialog, "Speichern")->clicked();
        // The dialog goes once the master has stored the vehicle (a round trip through the master).
        EXPECT_TRUE(runLoopUntil([&] { return !dialog->get_visible(); }));
        settle();
        std::vector<Unit> added;
        for (const Unit& u : db.getAllUnits()) {
            if (!before.count(u.id())) {
                added.push_back(u);
            }
        }
        // Exactly one, so that saving the same dialog twice would be noticed too.
        ASSERT_EQ(added.size(), 1u);
        c.check(added[0]);
    }

    // Editing keeps id, status, time and binding; the bound unit cannot be deleted.
    view->openUnitDialog(existing);
    EXPECT_EQ(view->openDialog()->get_title(), "Fahrzeug bearbeiten");
    EXPECT_EQ(find<Gtk::Label>(*view->openDialog(), "dialog-heading")->get_text(), "Fahrzeug bearbeiten");
    EXPECT_EQ(view->openDialog()->field("Gesamt").get_text(), "9");
    view->openDialog()->field("Funkrufname").set_text("Florian 1/44-1");
    // Kept in a variable so that the wait below watches this very dialog, whatever the view
    // returns after saving.
    UnitDialog* editDialog = view->openDialog();
    find<Gtk::Button>(*editDialog, "Speichern")->clicked();
    EXPECT_TRUE(runLoopUntil([&] { return !editDialog->get_visible(); }));
    settle();
    const Unit* edited = nullptr;
    // The pointer to the edited unit refers into this list, so the list must live until the last
    // check on it.
    std::vector<Unit> all = db.getAllUnits();
    for (const Unit& u : all) {
        if (u.id() == "u1") {
            edited = &u;
        }
    }
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->callsign(), "Florian 1/44-1");
    EXPECT_EQ(edited->currentStatus(), FmsStatus::status4OnScene);
    EXPECT_EQ(edited->statusTimestamp(), existing.statusTimestamp());
    EXPECT_EQ(edited->assignedIncidentId(), "b");
    auto* locked = find<Gtk::Button>(*view, "Fahrzeug ist einem Einsatz zugewiesen");
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(locked->get_sensitive());

    // Sorted by call sign ignoring case; search over call sign and type.
    EXPECT_EQ(view->listedCallsigns(),
              (std::vector<std::string>{"Florian 1/44-1", "Florian 2", "Florian 3", "Unbekannt"}));
    // Small letters on purpose: only the type "TLF" of "Florian 3" matches, which shows both that
    // the type is searched and that case is ignored.
    view->searchField().set_text("tlf");
    settle();
    EXPECT_EQ(view->listedCallsigns(), std::vector<std::string>{"Florian 3"});
    view->searchField().set_text("gibt es nicht");
    settle();
    EXPECT_TRUE(find<Gtk::Label>(*view, "empty-text")->get_mapped());
}

TEST_F(ScreensTest, UnitDialogRefusesImpossibleCrewAndPositionUnderTheField) {
    seedDatabase({}, dashboardFixture());
    openDashboard();
    find<Gtk::Button>(*dashboard, "Fahrzeuge verwalten")->clicked();
    settle();
    auto* view = find<UnitManagementView>(window(dashboardId), "unit-management");
    ASSERT_NE(view, nullptr);
    DatabaseHelper& db = backend->instance(dashboardId)->database();
    // Each case compares with this count, so it must be restored at the end of every round.
    const size_t before = db.getAllUnits().size();

    // One field, the text that is refused there, and the message expected under that field.
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"Gesamt", "12", "Ein Fahrzeug fasst höchstens 9 Personen."},
        {"Gesamt", "-3", "Die Besatzung kann nicht negativ sein."},
        {"davon AGT", "7", "Es kann nicht mehr AGT als Besatzung geben (Gesamt 6)."},
        {"Latitude", "95.5", "Der Breitengrad liegt zwischen -90 und 90."},
        {"Longitude", "-181", "Der Längengrad liegt zwischen -180 und 180."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + std::string(" ") + c.text);
        view->openUnitDialog(std::nullopt);
        UnitDialog* dialog = view->openDialog();
        // The form is filled with acceptable values first and then one field is overwritten. That
        // field alone can be the reason for the refusal, as with 7 AGT against a crew of 6.
        dialog->field("Funkrufname").set_text("Florian 9");
        dialog->field("Gesamt").set_text("6");
        dialog->field("davon AGT").set_text("2");
        dialog->field("Latitude").set_text("51.5");
        dialog->field("Longitude").set_text("10.5");
        dialog->field(c.field).set_text(c.text);
        // Typing a wrong value shows nothing yet; the check runs when "Speichern" is clicked.
        EXPECT_FALSE(dialog->problem(c.field).get_visible());
        find<Gtk::Button>(*dialog, "Speichern")->clicked();
        settle();
        EXPECT_TRUE(dialog->get_visible()) << "the dialog closed";
        EXPECT_TRUE(dialog->problem(c.field).get_visible());
        EXPECT_EQ(dialog->problem(c.field).get_text(), c.message);
        EXPECT_EQ(dialog->field(c.field).get_text(), c.text) << "what was typed stays";
        EXPECT_EQ(db.getAllUnits().size(), before) << "stored although refused";
        // Corrected, it is stored, and the message is gone.
        dialog->field(c.field).set_text(c.field == std::string("Longitude") ? "-180" : "6");
        // Changing the text already takes the message away, before the next save.
        EXPECT_FALSE(dialog->problem(c.field).get_visible());
        // The corrections also touch the limits: 6 AGT in a crew of 6 and a longitude of exactly
        // -180 are accepted.
        find<Gtk::Button>(*dialog, "Speichern")->clicked();
        EXPECT_TRUE(runLoopUntil([&] { return !dialog->get_visible(); }));
        settle();
        EXPECT_EQ(db.getAllUnits().size(), before + 1);
        // The stored one is removed again for the next case.
        for (const Unit& u : db.getAllUnits()) {
            // Removes every unit, not just the new one. This leads back to the starting count
            // because the test seeds an empty list of units.
            await(db.deleteUnit(u.id()));
        }
        settle();
    }
}
