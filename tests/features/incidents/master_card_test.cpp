// The incident master card in the master window and in a dashboard window, through the real
// facility and the real database.
#include "features/incidents/views/incident_detail_view.h"
#include "features/incidents/views/operation_workspace_view.h"
#include "fixtures.h"
#include "gui_support.h"
#include "ui/widgets/status_badge.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/stack.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// The tests push an incident card onto a window's page stack, press its buttons by name and
// compare the outcome with the master's records. seed() stores two incidents with units and
// channels of their own, plus a free unit and a free channel, and runs before startMaster().
// openCard() gives the card to the stack and returns a plain pointer, which is good only until
// that page is popped. The last test opens a dashboard window as well, to set a form open there
// against a change made in the master.
struct MasterCardTest : GuiFixture {
    void seed() {
        // A binding is recorded on both sides: these units name incident a, and a's record lists
        // them. The same goes for channel c1.
        const std::vector<Unit> bound = {makeUnit("u1", "Florian 1/46", FmsStatus::status3Assigned, "a"),
                                         makeUnit("u2", "Florian 1/23", FmsStatus::status4OnScene, "a")};
        std::vector<Unit> all = bound;
        all.push_back(makeUnit("u3", "Florian 2/10", FmsStatus::status2ReadyStation));
        all.push_back(makeUnit("u4", "Florian 3/10", FmsStatus::status2ReadyStation, "x"));
        Incident a = makeIncident("a", "2026-001", IncidentStatus::dispatched, bound, "c1");
        // all[3] is u4, behind the two bound units and u3. Adding a unit further up would move the
        // index and give x the wrong unit.
        seedDatabase(all, {a, makeIncident("x", "2026-002", IncidentStatus::active, {all[3]}, "c2")},
                     {RadioChannel("c1", "Kanal 1", "a"), RadioChannel("c2", "Kanal 2", "x"),
                      RadioChannel("c3", "Kanal 3", std::nullopt)});
    }
    PageStack& pagesOf(Gtk::Window& w) {
        return *dynamic_cast<PageStack*>(find<Gtk::Widget>(w, "page-stack"));
    }
    IncidentDetailView* openCard(ApplicationInstance& instance, Gtk::Window& w, const std::string& id) {
        ScreenContext context{instance, pagesOf(w), w};
        auto card = std::make_unique<IncidentDetailView>(context, id);
        IncidentDetailView* raw = card.get();
        pagesOf(w).push(std::move(card));
        settle();
        return raw;
    }
    Gtk::Button* button(Gtk::Widget& root, const std::string& name) { return find<Gtk::Button>(root, name); }
    // Reads the record afresh, so call it again after a save rather than keep the reference. The
    // incident must exist; a deleted one is checked through findIncident(), which returns null.
    const Incident& stored(const std::string& id) { return *master().provider()->findIncident(id); }
};

} // namespace

TEST_F(MasterCardTest, ViewModeByStatus) {
    seed();
    startMaster();
    struct Case {
        IncidentStatus status;
        const char* chip;
        bool deletable;
        const char* tooltip;
        bool takeOver;
    };
    // The status decides what the card allows: only a dispatched incident can be taken over, and
    // an active one cannot be deleted. Editing is open in all three.
    for (const Case& c : std::vector<Case>{
             {IncidentStatus::dispatched, "IN VORBEREITUNG", true, "Einsatz pflegen / löschen", true},
             {IncidentStatus::active, "AKTIV", false, "Aktive Einsätze können nicht gelöscht werden", false},
             {IncidentStatus::closed, "BEENDET", true, "Einsatz pflegen / löschen", false}}) {
        SCOPED_TRACE(c.chip);
        // The status is written straight to the database, past the provider, so the provider has
        // to load again before the card is opened.
        await(master().database().saveIncident(stored("a").copy({.status = c.status})));
        master().provider()->loadInitialData();
        IncidentDetailView* card = openCard(master(), *masterWindow, "a");
        EXPECT_EQ(find<StatusBadge>(*card, "status-chip")->text(), c.chip);
        // Drawn text, read by screen readers as a label.
        auto chipAccessible = find<StatusBadge>(*card, "status-chip")->get_accessible();
        EXPECT_EQ(chipAccessible->get_role(), Atk::ROLE_LABEL);
        EXPECT_EQ(chipAccessible->get_name(), c.chip);
        Gtk::Button* del = button(*card, "detail-delete");
        EXPECT_EQ(del->get_sensitive(), c.deletable);
        EXPECT_EQ(del->get_tooltip_text(), c.tooltip);
        EXPECT_EQ(button(*card, "take-over")->get_visible(), c.takeOver);
        EXPECT_TRUE(button(*card, "detail-edit")->get_sensitive());
        const std::string text = allText(*card);
        EXPECT_NE(text.find("Einsatzstammkarte - 2026-001"), std::string::npos);
        // Two is the number of units seeded for a, u1 and u2; u3 is free and u4 belongs to x.
        EXPECT_NE(text.find("Zugeordnete Einheiten (2)"), std::string::npos);
        EXPECT_NE(text.find("Kanal 1"), std::string::npos);
        EXPECT_EQ(text.find("Bemerkungen:"), std::string::npos); // empty remarks: no row
        EXPECT_NE(text.find("Keine Logeinträge vorhanden."), std::string::npos);
        EXPECT_EQ(find<Gtk::Label>(*card, "detail-title")->get_text(), "B3 Wohnungsbrand");
        pagesOf(*masterWindow).pop();
        settle();
    }
}

TEST_F(MasterCardTest, EditCancelValidateAndSave) {
    seed();
    startMaster();
    IncidentDetailView* card = openCard(master(), *masterWindow, "a");
    button(*card, "detail-edit")->clicked();
    EXPECT_TRUE(card->isEditing());
    // The provider keeps an edit flag beside the card's. Both have to go on and off together, so
    // the flag is checked again after cancelling and after saving.
    EXPECT_TRUE(master().provider()->isEditing());
    // The title follows the keyword field on every keystroke.
    card->keywordField().set_text("TH 1");
    EXPECT_EQ(find<Gtk::Label>(*card, "detail-title")->get_text(), "Bearbeiten: TH 1");
    // Cancel restores the stored values.
    button(*card, "detail-cancel")->clicked();
    EXPECT_FALSE(card->isEditing());
    EXPECT_FALSE(master().provider()->isEditing());
    EXPECT_EQ(card->keywordField().get_text(), "B3 Wohnungsbrand");

    // Blanks only: refused with "Pflichtfeld", nothing stored, still editing.
    button(*card, "detail-edit")->clicked();
    card->keywordField().set_text("   ");
    button(*card, "detail-save")->clicked();
    settle();
    EXPECT_TRUE(find<Gtk::Label>(*card, "check-keyword")->get_visible());
    EXPECT_EQ(find<Gtk::Label>(*card, "check-keyword")->get_text(), "Pflichtfeld");
    // The address still holds its stored value, so only the blank field may complain.
    EXPECT_FALSE(find<Gtk::Label>(*card, "check-address")->get_visible());
    EXPECT_TRUE(card->isEditing());
    EXPECT_EQ(stored("a").keyword(), "B3 Wohnungsbrand");

    // The channel selector offers free channels and the incident's own, not another's.
    std::vector<std::string> offered;
    // Reads the rows by trying them in turn. A number past the end does not become the active row,
    // which ends the loop: with three rows it stops at i = 3.
    for (int i = 0;; ++i) {
        card->channelSelector().set_active(i);
        if (card->channelSelector().get_active_row_number() != i) {
            break;
        }
        offered.push_back(card->channelSelector().get_active_text());
    }
    // "Kanal 2" is missing because it belongs to x. "Kanal 1" is taken as well, but by this
    // incident.
    EXPECT_EQ(offered, (std::vector<std::string>{"Kein Kanal", "Kanal 1", "Kanal 3"}));
    // The loop above ended on a row that does not exist, so the choice has to be made after it.
    card->channelSelector().set_active(0); // "Kein Kanal"

    // Untick a unit in the vehicle selection; units of other incidents are not offered.
    find<Gtk::Button>(*card, "field-vehicles")->clicked();
    Gtk::Dialog* dialog = card->unitSelectionDialog();
    ASSERT_NE(dialog, nullptr);
    // "Florian 3/10" is u4, bound to x.
    EXPECT_EQ(find<Gtk::CheckButton>(*dialog, "Florian 3/10"), nullptr);
    find<Gtk::CheckButton>(*dialog, "Florian 1/46")->set_active(false);
    find<Gtk::Button>(*dialog, "Fertig")->clicked();
    // Two units were ticked on opening; one less leaves 1. The label changes with "Fertig", before
    // anything is saved.
    EXPECT_EQ(find<Gtk::Button>(*card, "field-vehicles")->get_label(), "1 Fahrzeug(e) ausgewählt");

    card->keywordField().set_text("  TH 1 Person in Notlage  ");
    button(*card, "detail-save")->clicked();
    // Leaving edit mode marks the end of a successful save, so the records can be read directly
    // below.
    ASSERT_TRUE(runLoopUntil([&] { return !card->isEditing(); }));
    EXPECT_EQ(stored("a").keyword(), "TH 1 Person in Notlage");
    EXPECT_FALSE(stored("a").radioChannelId().has_value());
    // Letting go of the channel must clear both sides: the channel id in the incident and the
    // incident id in the channel. The id check makes sure the first entry really is c1.
    const RadioChannel& c1 = master().provider()->radioChannels().front();
    EXPECT_EQ(c1.id(), "c1");
    EXPECT_FALSE(c1.assignedIncidentId().has_value());
    // Unticking a unit only unbinds it. Deleting the whole incident is different: there the
    // dashboard's dialog promises status 2.
    const Unit& freed = *master().provider()->findUnit("u1");
    EXPECT_FALSE(freed.assignedIncidentId().has_value());
    EXPECT_EQ(freed.currentStatus(), FmsStatus::status3Assigned); // the status is not changed
    // The unit left ticked stays bound.
    EXPECT_EQ(master().provider()->findUnit("u2")->assignedIncidentId(), "a");
    EXPECT_FALSE(master().provider()->isEditing());
}

TEST_F(MasterCardTest, TakeOverInBothWindowModes) {
    seed();
    startMaster();
    // One window for everything: the card gives way to the running incident's workspace.
    PageStack& pages = pagesOf(*masterWindow);
    IncidentDetailView* card = openCard(master(), *masterWindow, "a");
    button(*card, "take-over")->clicked();
    // The type of the top page is what tells: the workspace has taken the card's place, so the old
    // card pointer is not used again.
    ASSERT_TRUE(runLoopUntil([&] { return dynamic_cast<OperationWorkspaceView*>(pages.top()) != nullptr; }));
    EXPECT_EQ(stored("a").status(), IncidentStatus::active);
    pages.pop();
    settle();

    // Several windows: the message, then back to the page below.
    await(master().database().saveIncident(stored("a").copy({.status = IncidentStatus::dispatched})));
    // The setting is saved as text and must come back as the enum value, or the second half would
    // run in the wrong mode.
    await(master().provider()->saveSetting("windowMode", "AppWindowMode.multiWindow"));
    ASSERT_EQ(master().provider()->windowMode(), AppWindowMode::multiWindow);
    // Taken before the card is pushed, so reaching this depth again means the card has gone and
    // nothing was put in its place.
    const size_t depth = pages.depth();
    card = openCard(master(), *masterWindow, "a");
    button(*card, "take-over")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return pages.depth() == depth; }));
    EXPECT_EQ(pages.currentMessage(), "Einsatz wurde erfolgreich aktiviert und gestartet.");
    EXPECT_EQ(stored("a").status(), IncidentStatus::active);
}

TEST_F(MasterCardTest, DeleteAsksThenGoesBackAndTheErrorPageWhenGone) {
    seed();
    startMaster();
    PageStack& pages = pagesOf(*masterWindow);
    const size_t depth = pages.depth();
    IncidentDetailView* card = openCard(master(), *masterWindow, "a");
    button(*card, "detail-delete")->clicked();
    // Found by its title straight after the click, without waiting: the card's dialog opens within
    // the click itself.
    Gtk::Window* confirm = findToplevel("Einsatz endgültig löschen?");
    ASSERT_NE(confirm, nullptr);
    find<Gtk::Button>(*confirm, "Löschen")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return pages.depth() == depth; }));
    EXPECT_EQ(master().provider()->findIncident("a"), nullptr);

    // A card whose incident goes elsewhere shows the error page, also while editing.
    card = openCard(master(), *masterWindow, "x");
    button(*card, "detail-edit")->clicked();
    // Deletes x past the card, whose form is still open, as another window could.
    await(master().provider()->deleteIncident("x"));
    settle();
    EXPECT_NE(allText(*card).find("Einsatz nicht mehr verfügbar."), std::string::npos);
    find<Gtk::Button>(*card, "Zurück zum Dashboard")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return pages.depth() == depth; }));
    // This way out passes neither save nor cancel, so the edit flag has to be cleared here too.
    EXPECT_FALSE(master().provider()->isEditing());
}

TEST_F(MasterCardTest, ASubWindowCardIgnoresSnapshotsWhileEditingAndNeverUndoesAnotherWindow) {
    seed();
    startMaster();
    const int id = openFromLauncher("Dashboard");
    // The dashboard window has a provider of its own with its own copy of the records, so it can
    // lag behind the master.
    ApplicationInstance& dashboard = *backend->instance(id);
    IncidentDetailView* card = openCard(dashboard, window(id), "a");
    button(*card, "detail-edit")->clicked();
    card->addressField().set_text("Marktplatz 3");

    // Meanwhile the master's own window launches the incident and renames nothing.
    await(master().provider()->activateIncident("a"));
    settle();
    // The card's window ignored that state: the form and its record are as they were.
    EXPECT_EQ(dashboard.provider()->findIncident("a")->status(), IncidentStatus::dispatched);
    EXPECT_EQ(card->addressField().get_text(), "Marktplatz 3");

    button(*card, "detail-save")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return stored("a").address() == "Marktplatz 3"; }));
    // The launch made meanwhile stands.
    EXPECT_EQ(stored("a").status(), IncidentStatus::active);
    // After the save the window takes snapshots again, and the card follows them.
    ASSERT_TRUE(runLoopUntil(
        [&] { return dashboard.provider()->findIncident("a")->status() == IncidentStatus::active; }));
    ASSERT_TRUE(runLoopUntil([&] {
        // Looked up again on each pass and checked for null, so the wait also holds if the card
        // builds its contents anew.
        auto* chip = find<StatusBadge>(*card, "status-chip");
        return chip && chip->text() == "AKTIV";
    }));
}
