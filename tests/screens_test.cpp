// The screens in real windows: launcher, dashboard, vehicle management, incident creation.
#include "features/home/views/launcher_view.h"
#include "features/incidents/views/create_incident_view.h"
#include "features/incidents/views/dashboard_view.h"
#include "features/units/views/unit_management_view.h"
#include "fixtures.h"
#include "gui_support.h"
#include "shell/feldora_app.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/png_images.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// The list is stored as a, b, c, d, but the dashboard is expected to show b, c, a, d: the active
// incident first, then falling numbers 011, 010, 009, with the closed one sorted in among the
// prepared ones. Only b carries a unit, so a search for a call sign can match just that incident.
std::vector<Incident> dashboardFixture() {
    return {makeIncident("a", "2025-010", IncidentStatus::closed),
            makeIncident("b", "2025-002", IncidentStatus::active, {makeUnit("u1", "Florian Harz 1/46-1")}),
            makeIncident("c", "2025-011", IncidentStatus::dispatched),
            makeIncident("d", "2025-009", IncidentStatus::dispatched)};
}

// Both fields stay at null and -1 until openDashboard has run. The view belongs to the widget tree
// of its window, so the pointer is borrowed and good only as long as that window shows the page.
struct ScreensTest : GuiFixture {
    DashboardView* dashboard = nullptr;
    int dashboardId = -1;

    // Starts the master itself, so seedDatabase has to come before this call. The ASSERT macros
    // leave only this helper, not the calling test, which then goes on with a null dashboard.
    void openDashboard() {
        startMaster();
        dashboardId = openFromLauncher("Dashboard");
        ASSERT_GT(dashboardId, 0);
        dashboard = find<DashboardView>(window(dashboardId), "dashboard");
        ASSERT_NE(dashboard, nullptr);
    }
    PageStack& pages(int id) { return backend->app(id)->pages(); }
    // Looks the incident up in the master's store on each call, which is why the waits below call
    // it anew inside their condition. A null result means the id is gone; the deletion test relies
    // on that.
    const Incident* masterIncident(const std::string& id) { return master().provider()->findIncident(id); }
};

} // namespace

TEST_F(ScreensTest, LauncherTileOpensATitledWindowWithTheSeededIncidents) {
    std::vector<Incident> incidents = dashboardFixture();
    // The unit row and the unit list inside incident b both name u1, and the row is bound to b, so
    // the two sides of the assignment match from the start.
    seedDatabase({makeUnit("u1", "Florian Harz 1/46-1", FmsStatus::status3Assigned, "b")}, incidents);
    startMaster();
    Gtk::Widget& launcher = *masterWindow;
    EXPECT_NE(allText(launcher).find("Lagoria - Leitstellenverwaltung"), std::string::npos);
    int first = openFromLauncher("Dashboard");
    int second = openFromLauncher("Dashboard");
    EXPECT_NE(first, second) << "each press opens a window of its own";
    EXPECT_EQ(window(first).get_title(), "Dashboard");
    auto* view = find<DashboardView>(window(first), "dashboard");
    ASSERT_NE(view, nullptr);
    // Active b comes before c although its number 002 is the lowest; the other three follow by
    // number from high to low, whatever their status.
    EXPECT_EQ(view->listedIncidentIds(), (std::vector<std::string>{"b", "c", "a", "d"}));
    int settings = openFromLauncher("Einstellungen");
    EXPECT_EQ(window(settings).get_title(), "Einstellungen");
    EXPECT_TRUE(backend->instance(settings)->isSubWindow());
}

// The tiles are 220 × 160, 24 apart, in the order of the table, centred across the window with
// twice as much free space below them as above; a narrow window wraps them onto more rows. Each
// is a button named by its label, and the title is text a screen reader finds.
TEST_F(ScreensTest, LauncherTilesSitInOneRowAndWrapWhenTheWindowIsNarrow) {
    startMaster();
    auto* launcher = find<LauncherView>(*masterWindow, "launcher");
    ASSERT_NE(launcher, nullptr);
    EXPECT_NE(allText(*launcher).find("Lagoria - Leitstellenverwaltung"), std::string::npos);
    const std::vector<std::string> labels = {"Dashboard", "Alarm-Monitor", "Einsatzübersicht",
                                             "Einstellungen"};
    // Reads the allocations afresh on each call, since every resize moves the tiles. A missing
    // tile still adds an empty allocation, which keeps the indices in step with the labels. EXPECT
    // is used because ASSERT needs a function that returns nothing.
    auto tiles = [&] {
        std::vector<Gtk::Allocation> out;
        for (const std::string& label : labels) {
            auto* tile = find<LauncherTile>(*launcher, label);
            EXPECT_NE(tile, nullptr) << label;
            out.push_back(tile ? tile->get_allocation() : Gtk::Allocation());
        }
        return out;
    };
    struct Case {
        int width;
        int height;
        std::vector<std::pair<int, int>> cells; // column, row of each tile
    };
    // A row of n tiles needs n × 220 + (n - 1) × 24 pixels: 464 for two, 708 for three, 952 for
    // four. So 1280 holds all four, 800 holds three and pushes the last to row 1, and 500 gives
    // two rows of two.
    const std::vector<Case> cases = {
        {1280, 720, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {800, 900, {{0, 0}, {1, 0}, {2, 0}, {0, 1}}},
        {500, 1000, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        masterWindow->resize(c.width, c.height);
        // A resize is only a request to the window system, so the test waits until the launcher
        // has the new width. Positions read earlier would belong to the previous case.
        ASSERT_TRUE(runLoopUntil([&] { return launcher->get_allocated_width() == c.width; }));
        // The width can be right while other layout work is still queued; emptying the loop lets
        // the tiles reach their final places before they are measured.
        drainLoop();
        const auto at = tiles();
        const Gtk::Allocation view = launcher->get_allocation();
        // The size of the grid follows from the highest cell used: at width 800 the cells reach
        // column 2 and row 1, which makes 3 columns and 2 rows.
        int columns = 0;
        int rows = 0;
        for (size_t i = 0; i < at.size(); ++i) {
            EXPECT_EQ(at[i].get_width(), 220) << labels[i];
            EXPECT_EQ(at[i].get_height(), 160) << labels[i];
            // Tiles are measured against the first one, so a tile in column 1 must start 244
            // pixels to its right. Where the whole block sits in the window is checked separately
            // after the loop.
            EXPECT_EQ(at[i].get_x(), at[0].get_x() + c.cells[i].first * (220 + 24)) << labels[i];
            EXPECT_EQ(at[i].get_y(), at[0].get_y() + c.cells[i].second * (160 + 24)) << labels[i];
            columns = std::max(columns, c.cells[i].first + 1);
            rows = std::max(rows, c.cells[i].second + 1);
        }
        // Allocations count from the enclosing window, so the launcher's own origin is taken off
        // first. At 1280 the block of 952 leaves 164 on the left, at 800 it is 46 and at 500 it is
        // 18; one pixel of slack covers rounding.
        const int left = at[0].get_x() - view.get_x();
        EXPECT_NEAR(left, (c.width - (columns * 220 + (columns - 1) * 24)) / 2, 1) << "centred across";
        const int above = at[0].get_y() - view.get_y();
        const int below = view.get_height() - (above + rows * 160 + (rows - 1) * 24);
        // The header row: 20 from the top, as high as the 50-pixel logo.
        EXPECT_NEAR(below, 2 * (above - 70), 2) << "twice the free space below as above";
    }
    auto* tile = find<LauncherTile>(*launcher, "Einstellungen");
    ASSERT_NE(tile, nullptr);
    // The accessible name is what a screen reader announces, so it has to match the visible label.
    EXPECT_EQ(tile->get_accessible()->get_name(), "Einstellungen");
}

// The launcher's first frame waits neither for the window icon nor for the icon theme: the icon
// is decoded on a worker and set afterwards, the tiles show icons rendered at build time.
TEST_F(ScreensTest, LauncherIconsAndTheWindowIconArriveWithoutHoldingUpTheStart) {
    startMaster();
    // The start returns before the icon is there, so it is waited for; reading its width straight
    // away could meet a null icon.
    ASSERT_TRUE(runLoopUntil([&] { return bool(masterWindow->get_icon()); }));
    EXPECT_EQ(masterWindow->get_icon()->get_width(), 256);
    for (const char* label : {"Dashboard", "Alarm-Monitor", "Einsatzübersicht", "Einstellungen"}) {
        auto* tile = find<LauncherTile>(*masterWindow, label);
        ASSERT_NE(tile, nullptr) << label;
        // Checks where the picture came from, not just that there is one: a tile that had fallen
        // back to another source would still look right but would fail here.
        EXPECT_EQ(tile->iconSource(), LauncherTile::IconSource::rendered) << label;
    }

    // A file that cannot be read fails at once; one that cannot be decoded is logged later, once
    // the window has drawn its first frame (the decoding does not compete with it).
    test::TempDir dir;
    test::LogCapture log;
    // A second app on a window of its own that is not shown yet. This lets the test decide when
    // the first frame is drawn, which the master's window, already running, no longer allows.
    Gtk::Window window;
    AppView view;
    FeldoraApp app(window, view);
    // The missing file is reported by an exception from the call itself, so a caller has to be
    // ready for one here, unlike with the undecodable file below.
    EXPECT_THROW(app.setWindowIcon(dir.path() + "/fehlt.png"), std::exception);
    const std::string broken = dir.path() + "/kaputt.png";
    // The length -1 tells GLib to write the text up to its terminating zero. The file is readable
    // but holds no picture, so it passes the reading step and fails in the decoder.
    g_file_set_contents(broken.c_str(), "kein Bild", -1, nullptr);
    EXPECT_NO_THROW(app.setWindowIcon(broken));
    const char* failed = "[WindowIcon] Konnte Anwendungs-Icon nicht erfolgreich setzen: ";
    // This wait is meant to run out: as long as the window is hidden there is no first frame, so
    // the failure must not be in the log yet. Showing the window below is what releases the
    // decoding.
    EXPECT_FALSE(runLoopUntil([&] { return log.contains(failed); }, 300)) << "decoded before the first frame";
    window.set_default_size(200, 100);
    window.show();
    ASSERT_TRUE(runLoopUntil([&] { return log.contains(failed); }));
    // A failed decoding leaves the window without an icon; it must not set an empty or half-read
    // one.
    EXPECT_FALSE(window.get_icon());
}

// Pictures read ahead on a worker are the pictures themselves; a broken or missing one is
// nothing, whether it was read ahead or not, and each is taken once (then read from its file).
TEST(PngSurfaces, PicturesReadAheadAreTheSameAndBrokenOnesAreNothing) {
    // A plain TEST without the window fixture: loading pictures needs files and a running loop,
    // but no master and no database.
    test::TempDir dir;
    const std::string good = dir.path() + "/gut.png";
    const std::string broken = dir.path() + "/kaputt.png";
    const std::string missing = dir.path() + "/fehlt.png";
    {
        auto picture = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 3, 2);
        auto cr = Cairo::Context::create(picture);
        cr->set_source_rgb(1, 0, 0);
        cr->paint();
        picture->write_to_png(good);
    }
    g_file_set_contents(broken.c_str(), "kein Bild", -1, nullptr);
    // The broken and the missing path are requested along with the good one, so a failure on the
    // worker must neither stop the others nor surface as an exception here.
    prefetchPngSurfaces({good, broken, missing});
    // The condition is constantly false, so the loop runs for its whole limit. Nothing reports
    // that the worker is done, which leaves waiting as the means to reach the read-ahead case.
    runLoopUntil([] { return false; }, 200); // time for the worker
    // The first round takes the pictures the worker has ready, and taking them uses them up. The
    // second round therefore has to open the files, and both must give the same answers.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "read ahead" : "from the file");
        auto picture = loadPngSurface(good);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->get_width(), 3);
        EXPECT_EQ(picture->get_height(), 2);
        // Cairo requires a flush before the pixel memory is read directly, so that pending drawing
        // has reached it.
        picture->flush();
        const auto* pixel = reinterpret_cast<const uint32_t*>(picture->get_data());
        // ARGB32 keeps each pixel as one 32-bit word with alpha in the top byte, then red, green
        // and blue: FF, FF, 00, 00. Comparing whole words makes the check independent of byte
        // order.
        EXPECT_EQ(pixel[0], 0xFFFF0000u); // opaque red
        EXPECT_FALSE(loadPngSurface(broken));
        EXPECT_FALSE(loadPngSurface(missing));
    }
    prefetchPngSurfaces({good});
    // Discards what was requested without taking it. The load that follows must still succeed by
    // going to the file, so dropping costs time but loses no picture.
    dropPrefetchedPngSurfaces();
    EXPECT_TRUE(loadPngSurface(good));
}

TEST_F(ScreensTest, DashboardFilterSearchAndOrder) {
    seedDatabase({makeUnit("u1", "Florian Harz 1/46-1", FmsStatus::status3Assigned, "b")},
                 dashboardFixture());
    openDashboard();
    struct Case {
        const char* segment;
        const char* search;
        std::vector<std::string> expected;
    };
    // Segment and search both have to match. Blanks around the text and its case do not count;
    // "2025-01" finds 2025-010 and 2025-011 but neither 002 nor 009. "harz" under Archiv finds
    // nothing, because the unit with that name is on the active incident.
    const std::vector<Case> cases = {
        {"Alle", "", {"b", "c", "a", "d"}},
        {"Vorbereitung", "", {"c", "d"}},
        {"Aktiv", "", {"b"}},
        {"Archiv", "", {"a"}},
        {"Alle", "  WOHNUNGSBRAND  ", {"b", "c", "a", "d"}},
        {"Alle", "2025-01", {"c", "a"}},
        {"Alle", " harz 1/46 ", {"b"}},
        {"Archiv", "harz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.segment) + " / '" + c.search + "'");
        // The cases share one dashboard, so what the previous one chose is still in place. Each
        // case therefore sets the segment and the search text, even when the text is empty.
        find<Gtk::ToggleButton>(*dashboard, c.segment)->set_active(true);
        dashboard->searchField().set_text(c.search);
        settle();
        EXPECT_EQ(dashboard->listedIncidentIds(), c.expected);
        auto* empty = find<Gtk::Label>(*dashboard, "empty-text");
        // The label for an empty list is in the widget tree in either case, so finding it proves
        // nothing; whether it is mapped tells if the user sees it.
        EXPECT_EQ(empty->get_mapped(), c.expected.empty());
    }
}

TEST_F(ScreensTest, DashboardCardShowsUnitsAndSpeakRequests) {
    // Status 5 is the request to speak, and u1 is bound to b. So the first card has to show the
    // mark and a count of 1, while the second, without units, shows no mark and 0.
    seedDatabase({makeUnit("u1", "F1", FmsStatus::status5RequestSpeak, "b")}, dashboardFixture());
    openDashboard();
    auto cards = findAllNamed<IncidentCard>(*dashboard, "incident-card");
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0]->incidentId(), "b");
    EXPECT_NE(find<Gtk::Widget>(*cards[0], "speak-request"), nullptr);
    EXPECT_EQ(find<Gtk::Label>(*cards[0], "unit-count")->get_text(), "1");
    EXPECT_EQ(find<Gtk::Widget>(*cards[1], "speak-request"), nullptr);
    EXPECT_EQ(find<Gtk::Label>(*cards[1], "unit-count")->get_text(), "0");
    // Reuse only on the closed incident ("a", third); delete on every card.
    for (IncidentCard* card : cards) {
        bool closed = card->incidentId() == "a";
        // Compares presence with the expected value in one step, so the check fails both when the
        // closed incident lacks the button and when another card has it.
        EXPECT_EQ(find<Gtk::Button>(*card, "Einsatz wiederverwenden (Zurück in Vorbereitung)") != nullptr,
                  closed);
        EXPECT_NE(find<Gtk::Button>(*card, "Einsatz vollständig aus DB löschen"), nullptr);
    }
}

TEST_F(ScreensTest, DeleteDialogCancelAndConfirm) {
    seedDatabase({makeUnit("u1", "F1", FmsStatus::status4OnScene, "b")}, dashboardFixture());
    openDashboard();
    // Finds the card of b anew on each call, presses its delete button and waits for the question.
    // The result is null when no dialog came up or when it is not a Gtk::Dialog, so callers check
    // it first.
    auto clickDelete = [&] {
        for (IncidentCard* card : findAllNamed<IncidentCard>(*dashboard, "incident-card")) {
            if (card->incidentId() == "b") {
                find<Gtk::Button>(*card, "Einsatz vollständig aus DB löschen")->clicked();
            }
        }
        Gtk::Window* dialog = nullptr;
        // The assignment inside the condition keeps the window that ended the wait, so it need not
        // be searched for a second time.
        EXPECT_TRUE(runLoopUntil([&] { return (dialog = findToplevel("confirm-dialog")) != nullptr; }));
        return dynamic_cast<Gtk::Dialog*>(dialog);
    };
    Gtk::Dialog* dialog = clickDelete();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "Einsatz unwiderruflich löschen?");
    EXPECT_EQ(find<Gtk::Label>(*dialog, "confirm-text")->get_text(),
              "Bist du sicher, dass du den Einsatz \"B3 Wohnungsbrand (Nr. 2025-002)\" vollständig und "
              "unwiderruflich aus der Datenbank löschen möchtest?\n\nEventuell noch gebundene Kräfte werden "
              "automatisch auf Status 2 (Frei auf Wache) gesetzt.");
    find<Gtk::Button>(*dialog, "Abbrechen")->clicked();
    settle();
    EXPECT_NE(masterIncident("b"), nullptr) << "cancel changes nothing";

    // The cancelled dialog is finished, so the button is pressed again and the pointer replaced by
    // the new dialog.
    dialog = clickDelete();
    ASSERT_NE(dialog, nullptr);
    find<Gtk::Button>(*dialog, "Ja, endgültig löschen")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return masterIncident("b") == nullptr; }));
    EXPECT_TRUE(runLoopUntil(
        [&] { return pages(dashboardId).currentMessage() == "Einsatz 2025-002 erfolgreich gelöscht."; }));
    // The unit was on scene (status 4) and bound to the deleted incident; deletion has to free it
    // to status 2, as the dialog text announced.
    EXPECT_EQ(master().provider()->findUnit("u1")->currentStatus(), FmsStatus::status2ReadyStation);
    // The dashboard window learns of the deletion apart from the master's own store, so its list
    // gets a wait of its own: three of the four incidents remain.
    EXPECT_TRUE(runLoopUntil([&] { return dashboard->listedIncidentIds().size() == 3; }));
}

TEST_F(ScreensTest, ReuseAClosedIncident) {
    seedDatabase({}, dashboardFixture());
    openDashboard();
    for (IncidentCard* card : findAllNamed<IncidentCard>(*dashboard, "incident-card")) {
        if (card->incidentId() == "a") {
            find<Gtk::Button>(*card, "Einsatz wiederverwenden (Zurück in Vorbereitung)")->clicked();
        }
    }
    // The press only starts the change, so the status is polled. The incident keeps its id when it
    // goes back from closed to prepared, which is why it can still be looked up as "a".
    ASSERT_TRUE(runLoopUntil([&] { return masterIncident("a")->status() == IncidentStatus::dispatched; }));
    EXPECT_TRUE(runLoopUntil([&] {
        return pages(dashboardId).currentMessage() ==
               "Einsatz 2025-010 steht wieder zur Vorbereitung bereit.";
    }));
}

TEST_F(ScreensTest, UnitDialogStoringRules) {
    // Kept as a local copy because the edit at the end compares the stored timestamp with this
    // one.
    Unit existing = makeUnit("u1", "Florian 1", FmsStatus::status4OnScene, "b");
    seedDatabase({existing}, dashboardFixture());
    openDashboard();
    find<Gtk::Button>(*dashboard, "Fahrzeuge verwalten")->clicked();
    settle();
    auto* view = find<UnitManagementView>(window(dashboardId), "unit-management");
    ASSERT_NE(view, nullptr);
    // The checks read the database of the dashboard's instance directly, so they see what was
    // stored and not what the list on the page happens to show.
    DatabaseHelper& db = backend->instance(dashboardId)->database();

    struct Case {
        const char* name;
        UnitFormInput input;
        std::function<void(const Unit&)> check;
    };
    // The input values stand in the order of the form: call sign, type, total, AGT, latitude,
    // longitude, pager loop. Text that is not a number gives a strength of 0 but no coordinate at
    // all: "51,75" becomes 51.75, while "10,5,1" has two commas and leaves the longitude unset
    // without harming the latitude.
    const std::vector<Case> cases = {
        {"all empty",
         {},
         [](const Unit& u) {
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
             EXPECT_EQ(u.pagerLoop(), "1234");
         }},
        {"decimal comma and words",
         {"Florian 3", "TLF", "neun", "x", "51,75", "10,5,1", ""},
         [](const Unit& u) {
             EXPECT_EQ(u.strength(), UnitStrength(0, 0, 0));
             EXPECT_EQ(u.latitude(), 51.75); // as German users type it
             EXPECT_EQ(u.longitude(), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The id of a new vehicle is not known beforehand, so the ids present before saving are
        // noted and the new vehicle is the one not among them. The set is rebuilt per case because
        // each case adds a vehicle that stays.
        std::set<std::string> before;
        for (const Unit& u : db.getAllUnits()) {
            before.insert(u.id());
        }
        find<Gtk::Button>(*view, "Neues Fahrzeug anlegen")->clicked();
        UnitDialog* dialog = view->openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->get_title(), "Neues Fahrzeug anlegen");
        dialog->field("Funkrufname").set_text(c.input.callsign);
        dialog->field("Fahrzeugtyp").set_text(c.input.vehicleType);
        dialog->field("Gesamt").set_text(c.input.total);
        dialog->field("davon AGT").set_text(c.input.agt);
        dialog->field("Latitude").set_text(c.input.latitude);
        dialog->field("Longitude").set_text(c.input.longitude);
        dialog->field("Pager-Schleife (RIC)").set_text(c.input.pagerLoop);
        find<Gtk::Button>(*dialog, "Speichern")->clicked();
        settle();
        // The dialog is still read after saving, so closing may hide it but must not destroy it at
        // once.
        EXPECT_FALSE(dialog->get_visible());
        std::vector<Unit> added;
        for (const Unit& u : db.getAllUnits()) {
            if (!before.count(u.id())) {
                added.push_back(u);
            }
        }
        // Exactly one new vehicle: none would make the access below invalid, and two would mean
        // that one press stored twice.
        ASSERT_EQ(added.size(), 1u);
        c.check(added[0]);
    }

    // Editing keeps id, status, time and binding; the bound unit cannot be deleted.
    view->openUnitDialog(existing);
    EXPECT_EQ(view->openDialog()->get_title(), "Fahrzeug bearbeiten");
    EXPECT_EQ(view->openDialog()->field("Gesamt").get_text(), "9");
    view->openDialog()->field("Funkrufname").set_text("Florian 1/44-1");
    find<Gtk::Button>(*view->openDialog(), "Speichern")->clicked();
    settle();
    const Unit* edited = nullptr;
    // The vector needs a name because edited points into it; looping over the returned temporary
    // would leave the pointer dangling.
    std::vector<Unit> all = db.getAllUnits();
    for (const Unit& u : all) {
        if (u.id() == "u1") {
            edited = &u;
        }
    }
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->callsign(), "Florian 1/44-1");
    EXPECT_EQ(edited->currentStatus(), FmsStatus::status4OnScene);
    // A change of the call sign is no change of status, so the time of the last status must stay
    // as it was.
    EXPECT_EQ(edited->statusTimestamp(), existing.statusTimestamp());
    EXPECT_EQ(edited->assignedIncidentId(), "b");
    // Since u1 is bound to b, its button is insensitive and its text gives the reason.
    auto* locked = find<Gtk::Button>(*view, "Fahrzeug ist einem Einsatz zugewiesen");
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(locked->get_sensitive());

    // Sorted by call sign ignoring case; search over call sign and type.
    EXPECT_EQ(view->listedCallsigns(),
              (std::vector<std::string>{"Florian 1/44-1", "Florian 2", "Florian 3", "Unbekannt"}));
    // No call sign contains "tlf"; Florian 3 is found through its type TLF, which also shows that
    // case is ignored here.
    view->searchField().set_text("tlf");
    settle();
    EXPECT_EQ(view->listedCallsigns(), std::vector<std::string>{"Florian 3"});
    view->searchField().set_text("gibt es nicht");
    settle();
    EXPECT_TRUE(find<Gtk::Label>(*view, "empty-text")->get_mapped());
}

TEST_F(ScreensTest, CreationValidatesAndMergesLoopTargets) {
    // The seed covers the cases of the merge: u1 and u2 are free, u3 is busy, and the loop names
    // u3, u2 and an id that belongs to no vehicle.
    seedDatabase({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2"),
                  makeUnit("u3", "Florian 3", FmsStatus::status3Assigned)},
                 {makeIncident("x", std::to_string(currentLocalYear()) + "-007")},
                 {RadioChannel("c1", "TMO 301", std::nullopt)},
                 {AlarmLoop("l1", "Löschzug", "", {"u3", "u2", "gone"})});
    openDashboard();
    find<Gtk::Button>(*dashboard, "Neuen Einsatz anlegen")->clicked();
    settle();
    auto* form = find<CreateIncidentView>(window(dashboardId), "create-incident");
    ASSERT_NE(form, nullptr);
    // The seeded number ends in 007 in the current year, so the form proposes 008. Taking the year
    // from the clock on both sides keeps the check from ageing.
    EXPECT_EQ(form->numberText(), "Einsatz-Nr: " + std::to_string(currentLocalYear()) + "-008");

    // Blank required fields: messages, nothing stored.
    form->keywordField().set_text("   ");
    find<Gtk::Button>(*form, "Einsatz speichern")->clicked();
    settle();
    std::string text = allText(*form);
    EXPECT_NE(text.find("Stichwort ist ein Pflichtfeld."), std::string::npos);
    EXPECT_NE(text.find("Adresse ist ein Pflichtfeld."), std::string::npos);
    EXPECT_NE(text.find("Melder ist ein Pflichtfeld."), std::string::npos);
    EXPECT_EQ(master().provider()->incidents().size(), 1u);

    // The unit dialog offers free units in status 1 or 2 only; u2 directly, then the loop.
    form->openUnitDialog();
    Gtk::Dialog* units = form->openDialog();
    EXPECT_NE(find<Gtk::CheckButton>(*units, "Florian 1"), nullptr);
    EXPECT_EQ(find<Gtk::CheckButton>(*units, "Florian 3"), nullptr);
    find<Gtk::CheckButton>(*units, "Florian 2")->set_active(true);
    find<Gtk::Button>(*units, "Fertig")->clicked();
    // The next dialog replaces the finished one, so it is fetched from the form again and the
    // earlier pointer is not used any more.
    form->openLoopDialog();
    find<Gtk::CheckButton>(*form->openDialog(), "Löschzug")->set_active(true);
    find<Gtk::Button>(*form->openDialog(), "Fertig")->clicked();
    // These texts count what was ticked, not what will be alarmed: the loop counts as 1 although
    // it names three ids.
    EXPECT_NE(allText(*form).find("1 Fahrzeug(e) ausgewählt"), std::string::npos);
    EXPECT_NE(allText(*form).find("1 Schleife(n) ausgewählt"), std::string::npos);
    form->channelSelector().set_active_text("TMO 301");
    form->prioritySelector().select(2);
    form->keywordField().set_text("  B2 Zimmerbrand ");
    form->addressField().set_text("Weg 1");
    form->reporterField().set_text("IRLS");
    find<Gtk::Button>(*form, "Einsatz speichern")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return master().provider()->incidents().size() == 2; }));
    // The new incident gets its id while it is saved, so it is recognised as the one that is not
    // the seeded x.
    const Incident* created = nullptr;
    for (const Incident& i : master().provider()->incidents()) {
        if (i.id() != "x") {
            created = &i;
        }
    }
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->keyword(), "B2 Zimmerbrand");
    EXPECT_EQ(created->priority(), IncidentPriority::high);
    EXPECT_EQ(created->status(), IncidentStatus::dispatched);
    EXPECT_EQ(created->radioChannelId(), "c1");
    std::vector<std::string> bound;
    for (const Unit& u : created->assignedUnits()) {
        bound.push_back(u.id());
    }
    // The order of the bound units is not part of the rule, so they are sorted before comparing.
    // Direct choice u2 plus loop u3, u2, gone gives u2 and u3: the double is merged and the
    // unknown id drops out.
    std::sort(bound.begin(), bound.end());
    EXPECT_EQ(bound, (std::vector<std::string>{"u2", "u3"})) << "u2 once; u3 from the loop although busy";
    EXPECT_EQ(master().provider()->findUnit("u3")->currentStatus(), FmsStatus::status3Assigned);
    EXPECT_TRUE(runLoopUntil([&] {
        return find<CreateIncidentView>(window(dashboardId), "create-incident") == nullptr;
    })) << "the form closes after saving";
}

TEST_F(ScreensTest, WindowsTakeTheThemeOfTheSetting) {
    seedDatabase({}, {});
    {
        // The setting has to be in the database before the master starts, because the windows take
        // their theme from it when they open. The inner block ends the helper's life before the
        // master works on the same folder.
        DatabaseHelper db(docs.path());
        await(db.initializeDatabase());
        await(db.saveSetting("theme_mode", "light"));
    }
    startMaster();
    EXPECT_TRUE(masterWindow->get_style_context()->has_class("feldora-light"));
    int id = openFromLauncher("Dashboard");
    EXPECT_TRUE(window(id).get_style_context()->has_class("feldora-light"));
    EXPECT_FALSE(window(id).get_style_context()->has_class("feldora-dark"));
}

TEST_F(ScreensTest, WithoutThemeSettingWindowsAreDark) {
    // Nothing is seeded here, so no theme is stored and the default must take effect.
    startMaster();
    EXPECT_TRUE(masterWindow->get_style_context()->has_class("feldora-dark"));
}

TEST_F(ScreensTest, DashboardBuildsOnlyCardsInViewAndKeepsUnchangedOnes) {
    std::vector<Incident> many;
    for (int i = 0; i < 120; ++i) {
        // Counting from 100 to 219 gives ids and numbers of equal length, so sorting them as text
        // and as numbers comes to the same order.
        const std::string n = std::to_string(100 + i);
        many.push_back(makeIncident(std::string("i").append(n), std::string("2026-").append(n)));
    }
    seedDatabase({makeUnit("u1", "F1")}, many);
    openDashboard();
    ASSERT_TRUE(runLoopUntil([&] { return dashboard->listedIncidentIds().size() == 120; }));
    settle();
    std::vector<IncidentCard*> cards = findAllNamed<IncidentCard>(*dashboard, "incident-card");
    EXPECT_LT(cards.size(), 120u) << "cards out of view are not made yet";
    // The lower limit matters as well: a list that built fewer cards than a page would pass the
    // check above while leaving the view partly empty.
    EXPECT_GE(cards.size(), CardList::kPage);
    // Remembers which widget stood for which incident. Comparing addresses later tells a kept card
    // from one rebuilt with the same content.
    std::map<std::string, IncidentCard*> before;
    for (IncidentCard* c : cards) {
        before[c->incidentId()] = c;
    }
    // One incident changes in the master: only its card is made again.
    const std::string changed = cards[1]->incidentId();
    // Only the keyword is named, so copy takes the other fields over unchanged, including the id
    // under which the incident is saved.
    Incident edited = masterIncident(changed)->copy({.keyword = "H1 Tragehilfe"});
    await(master().provider()->saveIncident(edited));
    ASSERT_TRUE(runLoopUntil([&] {
        for (IncidentCard* c : findAllNamed<IncidentCard>(*dashboard, "incident-card")) {
            if (c->incidentId() == changed) {
                // The old pointer is compared but not followed, since the card behind it may
                // already have been destroyed.
                return c != before[changed];
            }
        }
        return false;
    }));
    int kept = 0;
    for (IncidentCard* c : findAllNamed<IncidentCard>(*dashboard, "incident-card")) {
        // The count comes first because operator[] would add an empty entry for a card that was
        // not there before, and that would change before.size(), on which the next check rests.
        kept += before.count(c->incidentId()) && before[c->incidentId()] == c;
    }
    EXPECT_EQ(size_t(kept), before.size() - 1);
    // Scrolling to the end makes the rest.
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(findWidget(*dashboard, "card-scroller"));
    ASSERT_NE(scroller, nullptr);
    EXPECT_TRUE(runLoopUntil([&] {
        // The reader keeps scrolling to the end as the list grows.
        auto adjustment = scroller->get_vadjustment();
        // An adjustment can go no further than its upper end less one page. The upper end rises as
        // cards are added, so the target is worked out again on each pass.
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        return findAllNamed<IncidentCard>(*dashboard, "incident-card").size() == 120;
    }));
    EXPECT_EQ(findAllNamed<IncidentCard>(*dashboard, "incident-card").size(), 120u);
}
