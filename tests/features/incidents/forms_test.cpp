// Small things a trainer trips over in the forms, in a dashboard window whose writes go to the
// master: Enter saves a valid dialog and a new dialog's first field has the focus, a validation
// message goes once its field is filled, the delete icon on a red title bar, the drop-down list in
// the program's dark theme, the location card's icon.
#include "features/incidents/views/create_incident_view.h"
#include "features/incidents/views/incident_detail_view.h"
#include "features/settings/views/radio_channel_view.h"
#include "features/settings/views/settings_view.h"
#include "features/units/views/alarm_loop_view.h"
#include "features/units/views/unit_management_view.h"
#include "fixtures.h"
#include "gui_support.h"

#include <gtkmm/icontheme.h>
#include <gtkmm/image.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// The tests work the forms as a user would, clicking buttons by caption, filling entries and
// pressing Enter, and then look at the widgets, at the drawn colours or at the master's records.
// Most begin with open(), which seeds the database, starts the master and opens a dashboard
// window; the location card test seeds an empty database and opens the settings instead. Since a
// save travels from the dashboard to the master, its result is waited for rather than read at
// once.
struct FormsTest : GuiFixture {
    // Window number handed out by the launcher. It is -1 until open() has run, so pages() can only
    // be used after that.
    int dashboard = -1;
    void open() {
        seedDatabase({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")},
                     {RadioChannel("c1", "Kanal 1", std::nullopt)});
        startMaster();
        dashboard = openFromLauncher("Dashboard");
    }
    PageStack& pages() { return backend->app(dashboard)->pages(); }
    void pressEnterIn(Gtk::Entry& entry) {
        entry.activate(); // what Enter in a text field does
        settle();
    }
};

// The background colour a widget is drawn with.
Gdk::RGBA backgroundOf(GtkWidget* widget) {
    // GTK allocates the colour it returns here, and the caller has to free it.
    GdkRGBA* colour = nullptr;
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color", &colour, nullptr);
    // Wrapping with true takes a copy, so the GTK colour is still ours to free below. White stands
    // in for a missing colour; its lightness of 1 fails the dark checks instead of passing them by
    // accident.
    Gdk::RGBA out(colour ? Glib::wrap(colour, true) : Gdk::RGBA("#FFFFFF"));
    if (colour) {
        gdk_rgba_free(colour);
    }
    return out;
}

// Mean of the three channels, from 0 for black to 1 for white. Alpha is left out: (0.1, 0.2, 0.3)
// gives 0.2 however transparent it is.
double lightness(const Gdk::RGBA& c) {
    return (c.get_red() + c.get_green() + c.get_blue()) / 3;
}

} // namespace

TEST_F(FormsTest, EnterSavesAValidDialogWhoseFirstFieldHasTheFocus) {
    open();
    // The local name hides the fixture's master(), even inside its own initialiser, so this-> is
    // needed here.
    IncidentProvider& master = *this->master().provider();

    // Vehicle.
    find<Gtk::Button>(window(dashboard), "Fahrzeuge verwalten")->clicked();
    settle();
    auto* fleet = find<UnitManagementView>(window(dashboard), "unit-management");
    find<Gtk::Button>(*fleet, "Neues Fahrzeug anlegen")->clicked();
    UnitDialog* vehicle = fleet->openDialog();
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->get_focus(), &vehicle->field("Funkrufname"));
    vehicle->field("Funkrufname").set_text("Florian 4/11");
    // Enter is pressed in another field than the focused first one, so saving must not depend on
    // where the cursor is.
    pressEnterIn(vehicle->field("Longitude"));
    EXPECT_TRUE(runLoopUntil([&] { return !vehicle->get_visible(); }));
    // The closed dialog alone does not prove a save; the new callsign must also turn up among the
    // master's units.
    ASSERT_TRUE(runLoopUntil([&] {
        for (const Unit& u : master.units()) {
            if (u.callsign() == "Florian 4/11") {
                return true;
            }
        }
        return false;
    }));
    pages().pop();
    settle();

    // Radio channel and alarm loop pages: the name has the focus; Enter saves a valid one and
    // refuses a blank one with its message.
    struct Case {
        // The dialog and the stored count are functions because both are needed later than this
        // table: the page with the dialog exists only after its button is clicked, and the count
        // is read before and after saving.
        const char* button;
        std::function<MasterDataDialog*()> dialog;
        std::function<size_t()> stored;
    };
    for (const Case& c : std::vector<Case>{
             {"Funkkanäle verwalten",
              [&] { return find<RadioChannelView>(window(dashboard), "radio-channel-view")->dialog(); },
              [&] {
                  return master.radioChannels().size();
              }},
             {"Alarmschleifen verwalten",
              [&] { return find<AlarmLoopView>(window(dashboard), "alarm-loop-view")->dialog(); },
              [&] {
                  return master.alarmLoops().size();
              }}}) {
        SCOPED_TRACE(c.button);
        find<Gtk::Button>(window(dashboard), c.button)->clicked();
        settle();
        const size_t before = c.stored();
        // The caption is searched in the top page only, which is the one just opened. Turning one
        // side into a std::string compares the text; two char pointers would compare addresses.
        find<Gtk::Button>(*pages().top(), c.button == std::string("Funkkanäle verwalten")
                                              ? "Neuer Funkkanal"
                                              : "Neue Alarmschleife")
            ->clicked();
        MasterDataDialog* dialog = c.dialog();
        ASSERT_NE(dialog, nullptr);
        // The focused widget is taken as the name field. The cast gives null if nothing has the
        // focus or if it is not a text entry.
        auto* name = dynamic_cast<Gtk::Entry*>(dialog->get_focus());
        ASSERT_NE(name, nullptr) << "no field has the focus";
        pressEnterIn(*name);
        auto* check = find<Gtk::Label>(*dialog, "name-check");
        // Enter presses the default button, which answers after its short pressed look.
        EXPECT_TRUE(runLoopUntil([&] { return check->get_visible(); }));
        EXPECT_TRUE(dialog->get_visible());
        // The message goes as soon as the field holds a name.
        name->set_text("Neu 1");
        // Checked without waiting: the message has to go within the text change itself, not at the
        // next save.
        EXPECT_FALSE(check->get_visible());
        pressEnterIn(*name);
        // One more than before: the database is seeded with one channel, so the channel page must
        // end at two.
        EXPECT_TRUE(runLoopUntil([&] { return c.stored() == before + 1; }));
        pages().pop();
        settle();
    }
}

TEST_F(FormsTest, AValidationMessageGoesOnceItsFieldIsFilled) {
    open();
    ScreenContext context{*backend->instance(dashboard), pages(), window(dashboard)};
    auto form = std::make_unique<CreateIncidentView>(context);
    // Kept before the move, since the page stack owns the view afterwards. The pointer is good for
    // as long as the page stays on the stack.
    CreateIncidentView* view = form.get();
    pages().push(std::move(form));
    settle();
    find<Gtk::Button>(*view, "Einsatz speichern")->clicked();
    settle();
    std::vector<Gtk::Label*> shown;
    for (Gtk::Widget* w : allWidgets(*view)) {
        // Hidden labels are skipped, so only messages on show are counted.
        if (auto* l = dynamic_cast<Gtk::Label*>(w);
            l && l->get_visible() && l->get_text().find("Pflichtfeld") != std::string::npos) {
            shown.push_back(l);
        }
    }
    // Saving the untouched form must complain about three required fields at once, not stop at the
    // first.
    ASSERT_EQ(shown.size(), 3u);
    view->keywordField().set_text("B2");
    EXPECT_EQ(allText(*view).find("Stichwort ist ein Pflichtfeld."), std::string::npos);
    // Filling the keyword clears its own message only; the address is still empty and keeps its
    // complaint.
    EXPECT_NE(allText(*view).find("Adresse ist ein Pflichtfeld."), std::string::npos);
    view->addressField().set_text("   ");
    EXPECT_NE(allText(*view).find("Adresse ist ein Pflichtfeld."), std::string::npos)
        << "blanks are no address";
}

TEST_F(FormsTest, TheDeleteIconStandsOutOnEveryTitleBarAndTheDropDownIsDark) {
    open();
    // This is the dashboard window's own provider. The priority is saved in the master, and the
    // card is opened only once the change has reached this one, or it would show the old colour.
    IncidentProvider& store = *backend->instance(dashboard)->provider();
    for (IncidentPriority priority : kAllPriorities) {
        SCOPED_TRACE(priorityName(priority));
        await(master().provider()->saveIncident(
            master().provider()->findIncident("a")->copy({.priority = priority})));
        ASSERT_TRUE(runLoopUntil([&] { return store.findIncident("a")->priority() == priority; }));
        ScreenContext context{*backend->instance(dashboard), pages(), window(dashboard)};
        auto card = std::make_unique<IncidentDetailView>(context, "a");
        IncidentDetailView* view = card.get();
        pages().push(std::move(card));
        settle();
        auto* bar = find<Gtk::Widget>(*view, "detail-title-bar");
        auto* icon = find<Gtk::Button>(*view, "detail-delete")->get_image();
        const Gdk::RGBA background = backgroundOf(bar->gobj());
        const Gdk::RGBA colour = icon->get_style_context()->get_color(icon->get_style_context()->get_state());
        // Sum of the channel differences, from 0 for equal colours to 3 for black on white. A
        // white icon on a bar of (0.8, 0.1, 0.1) gives 0.2 + 0.9 + 0.9 = 2.0 and passes.
        const double distance = std::abs(colour.get_red() - background.get_red()) +
                                std::abs(colour.get_green() - background.get_green()) +
                                std::abs(colour.get_blue() - background.get_blue());
        EXPECT_GT(distance, 0.6) << "icon " << colour.to_string() << " on " << background.to_string();

        if (priority == IncidentPriority::high) {
            // The channel list of the card's form opens dark, like the window.
            find<Gtk::Button>(*view, "detail-edit")->clicked();
            settle();
            view->channelSelector().popup();
            settle();
            // The open list is not a child of the card, so a search through the card's widgets
            // would not reach it. Its accessible object leads to the menu widget.
            AtkObject* popup =
                gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(view->channelSelector().gobj()));
            ASSERT_NE(popup, nullptr);
            GtkWidget* menu = gtk_accessible_get_widget(GTK_ACCESSIBLE(popup));
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(gtk_widget_get_mapped(menu));
            EXPECT_LT(lightness(backgroundOf(menu)), 0.3) << backgroundOf(menu).to_string();
            // The popup window around the list is checked too, as it has a background of its own.
            EXPECT_LT(lightness(backgroundOf(gtk_widget_get_toplevel(menu))), 0.3);
            view->channelSelector().popdown();
            // Closes the list and leaves edit mode before the page is popped, so the next priority
            // starts from a window that is not editing.
            find<Gtk::Button>(*view, "detail-cancel")->clicked();
        }
        pages().pop();
        settle();
    }
}

TEST_F(FormsTest, TheLocationCardShowsAMap) {
    seedDatabase({}, {});
    startMaster();
    const int settings = openFromLauncher("Einstellungen");
    auto* view = find<SettingsView>(window(settings), "settings-view");
    ASSERT_NE(view, nullptr);
    Gtk::Widget* card = nullptr;
    ASSERT_TRUE(
        runLoopUntil([&] { return (card = find<Gtk::Widget>(*view, "settings-card-location")) != nullptr; }));
    Gtk::Image* icon = nullptr;
    for (Gtk::Widget* w : allWidgets(*card)) {
        // Keeps the first image found in the card and passes over later ones.
        if (auto* image = dynamic_cast<Gtk::Image*>(w); image && !icon) {
            icon = image;
        }
    }
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property_icon_name().get_value(), "feldora-map-symbolic");
    // The right name is not enough: without the icon in the theme GTK would draw its missing-image
    // picture.
    EXPECT_TRUE(Gtk::IconTheme::get_default()->has_icon("feldora-map-symbolic"));
}
