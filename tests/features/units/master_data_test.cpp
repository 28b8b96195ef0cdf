// The stand-alone pages of alarm loops and radio channels, in a dashboard window whose writes go
// to the master through the real facility.
#include "core/rules/master_data_rules.h"
#include "features/settings/views/radio_channel_view.h"
#include "features/units/views/alarm_loop_view.h"
#include "fixtures.h"
#include "gui_support.h"

#include <gtkmm/checkbutton.h>

using namespace feldora;
using namespace feldora::test;

// Checks the sorting and saving rules for radio channels and alarm loops, first as plain functions
// and then through their pages in a dashboard window. The page tests call open() first, which
// seeds the records, starts the master and opens the dashboard. They click and type in that window
// and then look for the result in the master's provider, polling because a write travels through
// the main loop. Rows are found by their accessible name.
TEST(MasterDataRules, SortingAndSavedRecords) {
    std::vector<RadioChannel> channels = {RadioChannel("1", "a-Kanal", std::nullopt),
                                          RadioChannel("2", "Zulu", std::nullopt),
                                          RadioChannel("3", "B-Kanal", std::nullopt)};
    auto names = [](const std::vector<RadioChannel>& list) {
        std::vector<std::string> out;
        for (const RadioChannel& c : list) {
            out.push_back(c.name());
        }
        return out;
    };
    EXPECT_EQ(names(byNameIgnoringCase(channels)), (std::vector<std::string>{"a-Kanal", "B-Kanal", "Zulu"}));
    // byName() compares the characters as they are, and capitals come before small letters: "B"
    // and "Z" precede "a".
    EXPECT_EQ(names(byName(channels)), (std::vector<std::string>{"B-Kanal", "Zulu", "a-Kanal"}));

    // A new name never frees or takes a channel.
    RadioChannel occupied("c1", "Kanal 1", "i1");
    // The name is trimmed, while id and incident come from the existing record. The last argument
    // serves as id only when there is no record, as the next check shows.
    EXPECT_EQ(savedChannel(occupied, "  Kanal Eins ", "new"), RadioChannel("c1", "Kanal Eins", "i1"));
    EXPECT_EQ(savedChannel(std::nullopt, "Kanal 9", "new"), RadioChannel("new", "Kanal 9", std::nullopt));
    // Targets keep their order, new ticks follow, and ids of vanished units stay.
    AlarmLoop loop("l1", "Schleife", "", {"gone", "u1"});
    // Starts as gone, u1. Ticking u3 gives gone, u1, u3; unticking u1 gives gone, u3; ticking it
    // again puts it at the end: gone, u3, u1.
    std::vector<std::string> ticked = loop.targetUnitIds();
    tickUnit(ticked, "u3", true);
    tickUnit(ticked, "u1", false);
    tickUnit(ticked, "u1", true);
    EXPECT_EQ(savedLoop(loop, " Schleife A ", " Nacht ", ticked, "new"),
              AlarmLoop("l1", "Schleife A", "Nacht", {"gone", "u3", "u1"}));
}

namespace {

struct MasterDataPagesTest : GuiFixture {
    // Stays -1 until open() has run, so window(dashboardId) may be used only after it.
    int dashboardId = -1;
    void open() {
        // The data is chosen for contrasts: the ids run against the call signs (u1 is "Florian
        // 2"), "kanal 1" is in small letters and occupied, "Kanal 2" is free, and the loop targets
        // "gone", for which no unit is seeded.
        seedDatabase(
            {makeUnit("u1", "Florian 2", FmsStatus::status2ReadyStation),
             makeUnit("u2", "Florian 1", FmsStatus::status2ReadyStation, "i1")},
            {makeIncident("i1", "2026-001", IncidentStatus::active, {makeUnit("u2", "Florian 1")}, "c1")},
            {RadioChannel("c1", "kanal 1", "i1"), RadioChannel("c2", "Kanal 2", std::nullopt)},
            {AlarmLoop("l1", "Nachtschleife", "", {"gone", "u2"})});
        startMaster();
        dashboardId = openFromLauncher("Dashboard");
    }
    // Collects the titles in the order of allWidgets(), which lets the tests compare the sorting
    // of the page.
    std::vector<std::string> rows(Gtk::Widget& page) {
        std::vector<std::string> out;
        for (Gtk::Widget* w : allWidgets(page)) {
            if (w->get_name() == "record-row") {
                out.push_back(w->get_accessible()->get_name());
            }
        }
        return out;
    }
    // Gives nullptr when no row has this title. The tests dereference the result at once, so they
    // ask only for rows that are on the page.
    Gtk::Widget* row(Gtk::Widget& page, const std::string& title) {
        for (Gtk::Widget* w : allWidgets(page)) {
            if (w->get_name() == "record-row" && w->get_accessible()->get_name() == title) {
                return w;
            }
        }
        return nullptr;
    }
};

} // namespace

TEST_F(MasterDataPagesTest, RadioChannels) {
    open();
    find<Gtk::Button>(window(dashboardId), "Funkkanäle verwalten")->clicked();
    settle();
    auto* page = find<RadioChannelView>(window(dashboardId), "radio-channel-view");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(rows(*page), (std::vector<std::string>{"kanal 1", "Kanal 2"})); // letter case ignored
    EXPECT_NE(allText(*row(*page, "kanal 1")).find("Belegt durch Einsatz"), std::string::npos);
    EXPECT_NE(allText(*row(*page, "Kanal 2")).find("Frei"), std::string::npos);
    // A channel occupied by an incident cannot be deleted; only the free one offers it.
    EXPECT_FALSE(find<Gtk::Button>(*row(*page, "kanal 1"), "record-delete")->get_sensitive());
    EXPECT_TRUE(find<Gtk::Button>(*row(*page, "Kanal 2"), "record-delete")->get_sensitive());

    // Renaming the occupied channel keeps it occupied; a blank name is refused.
    find<Gtk::Button>(*row(*page, "kanal 1"), "record-edit")->clicked();
    MasterDataDialog* dialog = page->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "Funkkanal bearbeiten");
    // Three blanks are not the same as an empty field: they are refused only because the name is
    // trimmed before it is judged.
    dialog->nameField().set_text("   ");
    find<Gtk::Button>(*dialog, "Speichern")->clicked();
    settle();
    EXPECT_TRUE(find<Gtk::Label>(*dialog, "name-check")->get_visible());
    EXPECT_TRUE(dialog->get_visible());
    // The blanks around the name must not reach the stored record, which is compared with "Kanal
    // 1" below.
    dialog->nameField().set_text(" Kanal 1 ");
    find<Gtk::Button>(*dialog, "Speichern")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return !dialog->get_visible(); }));
    const RadioChannel& renamed = master().provider()->radioChannels().front();
    EXPECT_EQ(renamed.name(), "Kanal 1");
    EXPECT_EQ(renamed.assignedIncidentId(), "i1");

    // A new channel, then deleting the free one.
    find<Gtk::Button>(*page, "Neuer Funkkanal")->clicked();
    EXPECT_EQ(page->dialog()->get_title(), "Neuer Funkkanal");
    page->dialog()->nameField().set_text("Kanal 3");
    find<Gtk::Button>(*page->dialog(), "Speichern")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return master().provider()->radioChannels().size() == 3; }));
    // The master having the record does not mean that the dashboard's page shows it. The next step
    // clicks in a row of that page, so the page is waited for as well.
    ASSERT_TRUE(runLoopUntil([&] { return rows(*page).size() == 3; }));
    find<Gtk::Button>(*row(*page, "Kanal 2"), "record-delete")->clicked();
    // The question is a window of its own and is found by its title. Nothing is deleted before
    // "Löschen" is clicked there.
    Gtk::Window* confirm = findToplevel("Funkkanal löschen?");
    ASSERT_NE(confirm, nullptr);
    EXPECT_NE(allText(*confirm).find("Möchten Sie den Funkkanal \"Kanal 2\" wirklich löschen?"),
              std::string::npos);
    find<Gtk::Button>(*confirm, "Löschen")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return master().provider()->radioChannels().size() == 2; }));
}

TEST_F(MasterDataPagesTest, AlarmLoops) {
    open();
    find<Gtk::Button>(window(dashboardId), "Alarmschleifen verwalten")->clicked();
    settle();
    auto* page = find<AlarmLoopView>(window(dashboardId), "alarm-loop-view");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(allText(*row(*page, "Nachtschleife")).find("Keine Bemerkungen"), std::string::npos);

    // Editing keeps the vanished unit's id; vehicles are listed by call sign.
    find<Gtk::Button>(*row(*page, "Nachtschleife"), "record-edit")->clicked();
    MasterDataDialog* dialog = page->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "Alarmschleife bearbeiten");
    EXPECT_TRUE(dialog->nameField().is_focus());
    // The boxes carry call signs, the loop stores ids: "Florian 1" is u2 and therefore ticked,
    // "Florian 2" is u1 and not yet a target.
    EXPECT_TRUE(find<Gtk::CheckButton>(*dialog, "Florian 1")->get_active());
    EXPECT_FALSE(find<Gtk::CheckButton>(*dialog, "Florian 2")->get_active());
    find<Gtk::CheckButton>(*dialog, "Florian 2")->set_active(true);
    dialog->remarksField().set_text(" Nur nachts ");
    find<Gtk::Button>(*dialog, "Speichern")->clicked();
    // Remarks and targets are saved as one record, so once the trimmed remark is there the targets
    // can be read. The newly ticked u1 stands last: gone, u2, u1.
    ASSERT_TRUE(
        runLoopUntil([&] { return master().provider()->alarmLoops().front().remarks() == "Nur nachts"; }));
    EXPECT_EQ(master().provider()->alarmLoops().front().targetUnitIds(),
              (std::vector<std::string>{"gone", "u2", "u1"}));

    // "Abbrechen" leaves the targets as they are.
    find<Gtk::Button>(*row(*page, "Nachtschleife"), "record-edit")->clicked();
    find<Gtk::CheckButton>(*page->dialog(), "Florian 1")->set_active(false);
    find<Gtk::Button>(*page->dialog(), "Abbrechen")->clicked();
    // A cancelled edit leaves no change to wait for. Settling the loop gives a write sent by
    // mistake the chance to show up before the comparison.
    settle();
    EXPECT_EQ(master().provider()->alarmLoops().front().targetUnitIds(),
              (std::vector<std::string>{"gone", "u2", "u1"}));

    // Delete, and the empty page.
    find<Gtk::Button>(*row(*page, "Nachtschleife"), "record-delete")->clicked();
    Gtk::Window* confirm = findToplevel("Alarmschleife löschen?");
    ASSERT_NE(confirm, nullptr);
    find<Gtk::Button>(*confirm, "Löschen")->clicked();
    // The row leaves the page only after the deletion has come back to the dashboard, and only
    // then is the text of the empty page checked.
    ASSERT_TRUE(runLoopUntil([&] { return rows(*page).empty(); }));
    EXPECT_NE(allText(*page).find("Keine Alarmschleifen konfiguriert."), std::string::npos);
}
