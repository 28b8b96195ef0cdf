// The dashboard in a real window: filter, search and order, its cards, deleting and reusing an
// incident, and cards built only when in view.
#include "screens_fixture.h"
#include "ui/widgets/card_list.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>

using namespace feldora;
using namespace feldora::test;

// The tests seed a database, open the dashboard window and then drive its widgets, looked up by
// name or caption. Filter and search are checked against the ids the dashboard lists, while
// deleting and reusing are checked in the master's records, so those tests wait until the change
// shows up there. Seeding comes before openDashboard(). Card pointers are looked up again after a
// change, because a changed incident gets a new card object.
TEST_F(ScreensTest, DashboardFilterSearchAndOrder) {
    seedDatabase({makeUnit("u1", "Florian Harz 1/46-1", FmsStatus::status3Assigned, "b")},
                 dashboardFixture());
    openDashboard();
    // The rows share one window, so a row sets both segment and search and takes nothing over from
    // the row before. The expected ids are compared in order as well as by content.
    struct Case {
        const char* segment;
        const char* search;
        std::vector<std::string> expected;
    };
    // Blanks around the search text and its case do not count: "  WOHNUNGSBRAND  " still finds all
    // four. " harz 1/46 " finds only b, because u1, bound to b, has that text in its callsign.
    // Segment and search must both hold, so "harz" under "Archiv", which lists only a, gives
    // nothing.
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
        find<Gtk::ToggleButton>(*dashboard, c.segment)->set_active(true);
        dashboard->searchField().set_text(c.search);
        settle();
        EXPECT_EQ(dashboard->listedIncidentIds(), c.expected);
        auto* empty = find<Gtk::Label>(*dashboard, "empty-text");
        // Mapped is stricter than visible: the parents must be shown too. The notice has to be on
        // screen for an empty list and off it for a filled one.
        EXPECT_EQ(empty->get_mapped(), c.expected.empty());
    }
}

TEST_F(ScreensTest, DashboardCardShowsUnitsAndSpeakRequests) {
    seedDatabase({makeUnit("u1", "F1", FmsStatus::status5RequestSpeak, "b")}, dashboardFixture());
    openDashboard();
    auto cards = findAllNamed<IncidentCard>(*dashboard, "incident-card");
    // The checks below go by index, so a wrong count must stop the test here. The order is b, c,
    // a, d: the first card has the unit bound to it, the second has none.
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0]->incidentId(), "b");
    EXPECT_NE(find<Gtk::Widget>(*cards[0], "speak-request"), nullptr);
    EXPECT_EQ(find<Gtk::Label>(*cards[0], "unit-count")->get_text(), "1");
    EXPECT_EQ(find<Gtk::Widget>(*cards[1], "speak-request"), nullptr);
    EXPECT_EQ(find<Gtk::Label>(*cards[1], "unit-count")->get_text(), "0");
    // Reuse only on the closed incident ("a", third); delete on every card.
    for (IncidentCard* card : cards) {
        bool closed = card->incidentId() == "a";
        EXPECT_EQ(find<Gtk::Button>(*card, "Einsatz wiederverwenden (Zurück in Vorbereitung)") != nullptr,
                  closed);
        EXPECT_NE(find<Gtk::Button>(*card, "Einsatz vollständig aus DB löschen"), nullptr);
    }
}

TEST_F(ScreensTest, DeleteDialogCancelAndConfirm) {
    seedDatabase({makeUnit("u1", "F1", FmsStatus::status4OnScene, "b")}, dashboardFixture());
    openDashboard();
    // Finds b's card anew on each call, as the test deletes twice. A lambda that returns a value
    // cannot use ASSERT, so a dialog that never opens comes back as null and the caller has to
    // check for it.
    auto clickDelete = [&] {
        for (IncidentCard* card : findAllNamed<IncidentCard>(*dashboard, "incident-card")) {
            if (card->incidentId() == "b") {
                find<Gtk::Button>(*card, "Einsatz vollständig aus DB löschen")->clicked();
            }
        }
        Gtk::Window* dialog = nullptr;
        // The condition also stores the window it finds, so dialog is set once the wait succeeds.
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

    dialog = clickDelete();
    ASSERT_NE(dialog, nullptr);
    find<Gtk::Button>(*dialog, "Ja, endgültig löschen")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return masterIncident("b") == nullptr; }));
    // The message and the shorter list in the dashboard are waited for separately from the
    // master's deletion, as they need not arrive together with it.
    EXPECT_TRUE(runLoopUntil(
        [&] { return pages(dashboardId).currentMessage() == "Einsatz 2025-002 erfolgreich gelöscht."; }));
    // u1 began in status 4 on incident b. Deleting b must put it in status 2, as the dialog text
    // promises.
    EXPECT_EQ(master().provider()->findUnit("u1")->currentStatus(), FmsStatus::status2ReadyStation);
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
    // Reuse keeps the incident and its id: a goes from closed back to dispatched, the status
    // listed under "Vorbereitung".
    ASSERT_TRUE(runLoopUntil([&] { return masterIncident("a")->status() == IncidentStatus::dispatched; }));
    EXPECT_TRUE(runLoopUntil([&] {
        return pages(dashboardId).currentMessage() ==
               "Einsatz 2025-010 steht wieder zur Vorbereitung bereit.";
    }));
}

TEST_F(ScreensTest, DashboardBuildsOnlyCardsInViewAndKeepsUnchangedOnes) {
    std::vector<Incident> many;
    // Counting from 100 gives ids i100 to i219, all with three digits, so text order and number
    // order agree.
    for (int i = 0; i < 120; ++i) {
        const std::string n = std::to_string(100 + i);
        many.push_back(makeIncident(std::string("i").append(n), std::string("2026-").append(n)));
    }
    seedDatabase({makeUnit("u1", "F1")}, many);
    openDashboard();
    // The list of ids covers all 120 incidents even while only some of them have a card, so it
    // shows when the data has arrived.
    ASSERT_TRUE(runLoopUntil([&] { return dashboard->listedIncidentIds().size() == 120; }));
    settle();
    std::vector<IncidentCard*> cards = findAllNamed<IncidentCard>(*dashboard, "incident-card");
    EXPECT_LT(cards.size(), 120u) << "cards out of view are not made yet";
    EXPECT_GE(cards.size(), CardList::kPage);
    std::map<std::string, IncidentCard*> before;
    for (IncidentCard* c : cards) {
        before[c->incidentId()] = c;
    }
    // One incident changes in the master: only its card is made again.
    const std::string changed = cards[1]->incidentId();
    // The edit is saved through the master's provider, so the dashboard learns of it as a change
    // from outside.
    Incident edited = masterIncident(changed)->copy({.keyword = "H1 Tragehilfe"});
    await(master().provider()->saveIncident(edited));
    ASSERT_TRUE(runLoopUntil([&] {
        for (IncidentCard* c : findAllNamed<IncidentCard>(*dashboard, "incident-card")) {
            if (c->incidentId() == changed) {
                // A different address for the same id means the card was made anew. The old
                // pointer is only compared, not followed.
                return c != before[changed];
            }
        }
        return false;
    }));
    int kept = 0;
    for (IncidentCard* c : findAllNamed<IncidentCard>(*dashboard, "incident-card")) {
        // The count() test comes first because operator[] would add a null entry for an id not yet
        // in the map, and before.size() is used below.
        kept += before.count(c->incidentId()) && before[c->incidentId()] == c;
    }
    // All cards but the edited one must be the same objects: with 40 cards before, 39 are kept.
    EXPECT_EQ(size_t(kept), before.size() - 1);
    // Scrolling to the end makes the rest.
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(findWidget(*dashboard, "card-scroller"));
    ASSERT_NE(scroller, nullptr);
    EXPECT_TRUE(runLoopUntil([&] {
        // The reader keeps scrolling to the end as the list grows.
        auto adjustment = scroller->get_vadjustment();
        // Upper minus page size is the furthest scroll position, for example 2000 - 600 = 1400. It
        // is worked out on each pass because upper grows as cards are added.
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        return findAllNamed<IncidentCard>(*dashboard, "incident-card").size() == 120;
    }));
    EXPECT_EQ(findAllNamed<IncidentCard>(*dashboard, "incident-card").size(), 120u);
}
