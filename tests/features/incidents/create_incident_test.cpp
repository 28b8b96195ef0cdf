// Creating an incident: the form's checks and the alarm loops' units merged into its units.
#include "features/incidents/views/create_incident_view.h"
#include "screens_fixture.h"

#include <gtkmm/cellrenderertext.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/searchentry.h>

using namespace feldora;
using namespace feldora::test;

// The seed sets up each later check: "x" holds this year's number 007, u3 is busy in status 3, and
// the loop lists u3, u2 and "gone", an id that no seeded unit has.
TEST_F(ScreensTest, CreationValidatesAndMergesLoopTargets) {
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
    // The seeded 007 makes the form propose 008. Both numbers take the year from the clock, so the
    // expectation holds in any year.
    EXPECT_EQ(form->numberText(), "Einsatz-Nr: " + std::to_string(currentLocalYear()) + "-008");

    // Blank required fields: messages, nothing stored.
    form->keywordField().set_text("   ");
    // Three spaces must count as blank just like the address and reporter fields, which are still
    // untouched here.
    find<Gtk::Button>(*form, "Einsatz speichern")->clicked();
    settle();
    std::string text = allText(*form);
    EXPECT_NE(text.find("Stichwort ist ein Pflichtfeld."), std::string::npos);
    EXPECT_NE(text.find("Adresse ist ein Pflichtfeld."), std::string::npos);
    EXPECT_NE(text.find("Melder ist ein Pflichtfeld."), std::string::npos);
    EXPECT_EQ(master().provider()->incidents().size(), 1u);

    // The unit dialog offers free units in status 1 or 2 only; u2 directly, then the loop.
    form->openUnitDialog();
    // This pointer belongs to the unit dialog only. Once "Fertig" is pressed, the loop dialog has
    // to be fetched through openDialog() again.
    Gtk::Dialog* units = form->openDialog();
    EXPECT_NE(find<Gtk::CheckButton>(*units, "Florian 1"), nullptr);
    EXPECT_EQ(find<Gtk::CheckButton>(*units, "Florian 3"), nullptr);
    find<Gtk::CheckButton>(*units, "Florian 2")->set_active(true);
    find<Gtk::Button>(*units, "Fertig")->clicked();
    form->openLoopDialog();
    find<Gtk::CheckButton>(*form->openDialog(), "Löschzug")->set_active(true);
    find<Gtk::Button>(*form->openDialog(), "Fertig")->clicked();
    // The vehicle count covers the direct choice alone: u2 makes it 1, although the loop will
    // bring in u3 as well.
    EXPECT_NE(allText(*form).find("1 Fahrzeug(e) ausgewählt"), std::string::npos);
    EXPECT_NE(allText(*form).find("1 Schleife(n) ausgewählt"), std::string::npos);
    form->channelSelector().set_active_text("TMO 301");
    form->prioritySelector().select(2);
    // The spaces around the keyword are deliberate: the stored incident must carry it trimmed.
    form->keywordField().set_text("  B2 Zimmerbrand ");
    form->addressField().set_text("Weg 1");
    form->reporterField().set_text("IRLS");
    find<Gtk::Button>(*form, "Einsatz speichern")->clicked();
    // The new incident may reach the provider only after the click returns, so the loop runs until
    // it stands beside "x".
    ASSERT_TRUE(runLoopUntil([&] { return master().provider()->incidents().size() == 2; }));
    const Incident* created = nullptr;
    for (const Incident& i : master().provider()->incidents()) {
        // The new id is not known in advance, so the incident is recognised by not being the
        // seeded one.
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
    // Sorting keeps the order of assignment out of the comparison. The direct u2 plus the loop's
    // u3, u2 and "gone" must come to exactly u2 and u3: the duplicate merged, the unknown id
    // dropped.
    std::sort(bound.begin(), bound.end());
    EXPECT_EQ(bound, (std::vector<std::string>{"u2", "u3"})) << "u2 once; u3 from the loop although busy";
    // Being bound to a second incident leaves the unit's own status as it was.
    EXPECT_EQ(master().provider()->findUnit("u3")->currentStatus(), FmsStatus::status3Assigned);
    EXPECT_TRUE(runLoopUntil([&] {
        // The view is looked up afresh on each pass, because the form pointer may dangle once the
        // form has closed.
        return find<CreateIncidentView>(window(dashboardId), "create-incident") == nullptr;
    })) << "the form closes after saving";
}

TEST_F(ScreensTest, TheFormSavesWithADiskAndSetsKeinKanalInItalics) {
    seedDatabase({makeUnit("u1", "Florian 1")}, {}, {RadioChannel("c1", "TMO 301", std::nullopt)});
    openDashboard();
    find<Gtk::Button>(*dashboard, "Neuen Einsatz anlegen")->clicked();
    settle();
    auto* form = find<CreateIncidentView>(window(dashboardId), "create-incident");
    ASSERT_NE(form, nullptr);
    auto* save = find<Gtk::Button>(*form, "Einsatz speichern");
    ASSERT_NE(save, nullptr);
    // The cast gives null both for a missing image and for a widget of another type, so the one
    // assertion covers both.
    auto* image = dynamic_cast<Gtk::Image*>(save->get_image());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->property_icon_name().get_value(), "feldora-save-symbolic");

    // The channel chooser: its renderer draws row 0 ("Kein Kanal") italic, a channel upright.
    Gtk::ComboBoxText* channel = nullptr;
    // The chooser is found by its type; if several matched, the last would be kept.
    for (Gtk::Widget* w : allWidgets(*form)) {
        if (auto* c = dynamic_cast<Gtk::ComboBoxText*>(w)) {
            channel = c;
        }
    }
    ASSERT_NE(channel, nullptr);
    auto* text = dynamic_cast<Gtk::CellRendererText*>(channel->get_first_cell());
    ASSERT_NE(text, nullptr);
    auto model = channel->get_model();
    std::vector<std::pair<std::string, Pango::Style>> seen;
    for (const Gtk::TreeModel::Row& row : model->children()) {
        channel->set_active(row);
        // One renderer serves all rows, so its style belongs to whichever row was applied last.
        // This call loads the row's attributes into it without drawing, and the style must be read
        // before the next pass. The const_cast is needed because the C function takes a non-const
        // iterator; the two FALSE values say that the row is neither an expander nor expanded.
        gtk_cell_area_apply_attributes(gtk_cell_layout_get_area(GTK_CELL_LAYOUT(channel->gobj())),
                                       model->gobj(), const_cast<GtkTreeIter*>(row->gobj()), FALSE, FALSE);
        seen.emplace_back(channel->get_active_text(), text->property_style().get_value());
    }
    // Comparing the whole list also fixes the row order and that the single seeded channel gives
    // exactly two rows.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, Pango::Style>>{{"Kein Kanal", Pango::STYLE_ITALIC},
                                                                       {"TMO 301", Pango::STYLE_NORMAL}}));
}
