// The settings window: card order, location geocoding against a local server, the alarm card and
// the record cards; its writes go to the master through the real facility.
#include "core/remote/screen_access.h"
#include "core/remote/screen_link.h"
#include "core/rules/settings_rules.h"
#include "fake_web_server.h"
#include "features/incidents/views/incident_detail_view.h"
#include "features/settings/views/screens_card.h"
#include "features/settings/views/settings_view.h"
#include "fixtures.h"
#include "gui_support.h"

#include <gtk/gtkunixprint.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/stack.h>
#include <gtkmm/switch.h>

using namespace feldora;
using namespace feldora::test;

// Covers the pure rules behind the window, with no window or database involved. In each row of the
// table the loaded order holds the seven known cards once, whatever text was stored. The later
// checks go the other way: writing an order back as text, moving one card, and building the
// version line.
TEST(SettingsRules, CardOrder) {
    using V = std::vector<std::string>;
    struct Case {
        // No value means the setting was not stored at all. That is a separate case from an empty
        // text, though both end in the default order.
        std::optional<std::string> stored;
        V expected;
    };
    // Besides being the default, this is the order in which cards missing from a stored list are
    // appended: a stored alarm, about is followed by location, master_data, radio, loops and
    // screens.
    const V all = {"about", "location", "master_data", "radio", "loops", "alarm", "screens"};
    // Two kinds of bad input are told apart. Text that is no JSON, is an object, or is an array
    // with a non-string element is dropped as a whole, so alarm followed by 3 does not even keep
    // alarm in front. In a proper array of strings an unknown id such as wetter is skipped while
    // its neighbours keep their places, and a repeated id counts once.
    for (const Case& c :
         std::vector<Case>{{std::nullopt, all},
                           {std::string(""), all},
                           {std::string("kein JSON"), all},
                           {std::string("{\"a\":1}"), all},
                           {std::string("[\"alarm\",\"about\"]"),
                            {"alarm", "about", "location", "master_data", "radio", "loops", "screens"}},
                           {std::string("[\"loops\",\"wetter\",\"radio\"]"),
                            {"loops", "radio", "about", "location", "master_data", "alarm", "screens"}},
                           {std::string("[\"alarm\",3]"), all},
                           {std::string("[\"radio\",\"radio\"]"),
                            {"radio", "about", "location", "master_data", "loops", "alarm", "screens"}}}) {
        EXPECT_EQ(_loadCardOrder(c.stored), c.expected) << c.stored.value_or("(none)");
    }
    EXPECT_EQ(cardOrderText({"alarm", "about"}), "[\"alarm\",\"about\"]");
    EXPECT_EQ(movedCard(all, "alarm", 0),
              (V{"alarm", "about", "location", "master_data", "radio", "loops", "screens"}));
    // The target index counts in the list after the card has been taken out. Without about the
    // list starts location, master_data, radio; inserting at 2 puts about between master_data and
    // radio.
    EXPECT_EQ(movedCard(all, "about", 2),
              (V{"location", "master_data", "about", "radio", "loops", "alarm", "screens"}));
    EXPECT_EQ(versionText("0.1.0", "7"), "v0.1.0 (Build 7)");
    // Without a version the build number is left out too, although one is given.
    EXPECT_EQ(versionText("", "7"), "Version unbekannt");
}

namespace {

// Fixture for the tests that need the real window. SetUp points the geocoder at the local server,
// open() seeds the database, starts the master and opens the window through the launcher. The
// tests then act on the view and check two places: what the window shows, and through stored()
// what reached the master's database.
struct SettingsTest : GuiFixture {
    FakeWebServer server;
    // The route below reads this member at the time of each request, so a test changes the next
    // answer by assigning to it, without registering the route again.
    FakeWebServer::Reply geocoderReply{200, R"([{"lat":"51.7891","lon":"11.1466"}])", "application/json",
                                       false};
    int settingsId = -1;
    // Set by open() and null until then. It points into the window's widget tree, so it must not
    // be used after the window is gone.
    SettingsView* view = nullptr;

    void SetUp() override {
        server.route("/search", [this](const FakeWebServer::Request&) { return geocoderReply; });
        // The server picks its address at run time, so the variable can be filled in only here. It
        // comes before the base SetUp, so that whatever the base starts already finds the local
        // server instead of a public service.
        g_setenv("FELDORA_GEOCODER_URL", server.url().c_str(), TRUE);
        g_setenv("FELDORA_GEOCODER_CONTACT", "test@example.org", TRUE);
        GuiFixture::SetUp();
    }
    void TearDown() override {
        // The base takes its windows and master down first, while the server still exists. The
        // environment belongs to the whole process and outlives this fixture, so the address is
        // then replaced by one that does not lead to this server.
        GuiFixture::TearDown();
        g_setenv("FELDORA_GEOCODER_URL", "http://127.0.0.1:9", TRUE);
    }
    // The settings are stored before the master starts; with records false the database gets no
    // units, incidents, channels or loops. The function returns nothing because the fatal ASSERT
    // macros need a void function, so the view is handed over through the member.
    void open(std::map<std::string, std::string> settings = {}, bool records = true) {
        if (records) {
            // Channel c1 and incident i1 name each other, which makes c1 occupied, while c2 is
            // free. Units and loops are listed against their expected display order, so a card
            // that merely kept the order of insertion would fail the tests.
            seedDatabase({makeUnit("u1", "Florian 2"), makeUnit("u2", "Florian 1")},
                         {makeIncident("i1", "2026-001", IncidentStatus::active, {}, "c1")},
                         {RadioChannel("c1", "kanal 1", "i1"), RadioChannel("c2", "Zulu", std::nullopt)},
                         {AlarmLoop("l1", "a-Schleife", "", {}), AlarmLoop("l2", "Z-Schleife", "Nacht", {})});
        }
        {
            // The inner block ends the helper's life before the master starts, so the two do not
            // work on the database side by side and the settings are in place for the master's
            // first read.
            DatabaseHelper db(docs.path());
            await(db.initializeDatabase());
            for (const auto& [k, v] : settings) {
                await(db.saveSetting(k, v));
            }
        }
        startMaster();
        settingsId = openFromLauncher("Einstellungen");
        view = find<SettingsView>(window(settingsId), "settings-view");
        ASSERT_NE(view, nullptr);
        // The cards appear only after the window has loaded its data in the main loop. Tests that
        // asked for a card before the order is filled would be too early.
        ASSERT_TRUE(runLoopUntil([&] { return !view->cardOrder().empty(); }));
    }
    // Asks the master's database and not the window's own copy, so a value found here has made the
    // whole way from the window to the master.
    std::optional<std::string> stored(const std::string& key) { return master().database().getSetting(key); }
    std::string message() {
        return dynamic_cast<PageStack*>(find<Gtk::Widget>(window(settingsId), "page-stack"))
            ->currentMessage();
    }
};

} // namespace

// Starts from a stored order of two cards, which the view completes to seven, then moves a card
// and follows the change into the database. The licence page is reached afterwards through the
// about card of the same window.
TEST_F(SettingsTest, TheStoredOrderAndReordering) {
    open({{"settings_card_order", "[\"alarm\",\"about\"]"}});
    EXPECT_EQ(view->cardOrder(), (std::vector<std::string>{"alarm", "about", "location", "master_data",
                                                           "radio", "loops", "screens"}));
    for (const std::string& id : view->cardOrder()) {
        EXPECT_FALSE(view->card(id)->isExpanded()) << id; // all collapsed at opening
    }
    // A drop moves the card and stores the compact array.
    view->moveCard("loops", 0);
    // The view reorders at once, without waiting for the write; the stored text follows later,
    // which is why the next check has to run the loop.
    EXPECT_EQ(view->cardOrder().front(), "loops");
    // Searching backwards from position 0 with a result of 0 is a prefix test. It merely tells
    // that the new order has arrived; the full comparison afterwards shows both texts if they
    // differ.
    ASSERT_TRUE(
        runLoopUntil([&] { return stored("settings_card_order").value_or("").rfind("[\"loops\"", 0) == 0; }));
    EXPECT_EQ(stored("settings_card_order"),
              "[\"loops\",\"alarm\",\"about\",\"location\",\"master_data\",\"radio\",\"screens\"]");
    if (g_getenv("FELDORA_SCREENSHOT_DIR")) {
        window(settingsId).resize(1280, 1060);
        for (const std::string& id : view->cardOrder()) {
            view->card(id)->setExpanded(true);
        }
        // A condition that does not come true makes this a plain run of the main loop up to its
        // limit, giving the expanded cards time to be laid out and drawn before the picture.
        runLoopUntil([] { return false; }, 600);
        saveScreenshot(window(settingsId), "settings_expanded");
    }
    // The licence page: every library with its licence.
    view->card("about")->setExpanded(true);
    // The maker's addresses read as links: underlined, and named by their text.
    int links = 0;
    for (auto* link : findAllNamed<Gtk::Button>(*view, "link")) {
        auto* text = dynamic_cast<Gtk::Label*>(link->get_child());
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->get_use_markup());
        // The label still contains the markup, while get_text() gives the bare words. Hence the
        // underline is looked for in the first and the accessible name, which must read without
        // tags, is compared with the second.
        EXPECT_EQ(text->get_label().substr(0, 3), "<u>") << text->get_label();
        EXPECT_EQ(link->get_accessible()->get_name(), text->get_text());
        ++links;
    }
    // Without this the loop above would also pass if it had found no link at all.
    EXPECT_GT(links, 0);
    find<Gtk::Button>(*view, "Lizenzen anzeigen")->clicked();
    settle();
    Gtk::Widget* licences = find<Gtk::Widget>(window(settingsId), "licence-page");
    ASSERT_NE(licences, nullptr);
    int entries = 0;
    for (Gtk::Widget* w : allWidgets(*licences)) {
        // The comparison counts as 1 or 0, so this adds up the widgets named as licence entries.
        entries += w->get_name() == "licence";
    }
    // An exact number, so a library added to or removed from the page has to be changed here as
    // well.
    EXPECT_EQ(entries, 10);
    const std::string text = allText(*licences);
    for (const char* name : {"GTK 3 / gtkmm 3", "SQLite 3", "libsoup 3", "GStreamer", "nlohmann-json",
                             "eSpeak NG", "Kartendaten OpenStreetMap"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
    saveScreenshot(window(settingsId), "licences");
}

// The steps build on each other within one window: the coordinates stored by the hit are the ones
// that must survive the later miss. Each step waits for a message that differs from the one
// before, so an old message still on show cannot satisfy the wait.
TEST_F(SettingsTest, GeocodingTheHomeAddress) {
    open();
    view->card("location")->setExpanded(true);
    EXPECT_EQ(find<Gtk::Label>(*view, "home-lat")->get_text(), "Breitengrad (Lat): -");
    EXPECT_TRUE(view->addressField().is_visible()); // the card shows its content
    // Blanks only: nothing at all.
    view->addressField().set_text("   ");
    view->addressField().activate();
    // There is no event to wait for when nothing should happen. Running the pending work first
    // gives a wrongly started request or write the chance to show up in the checks.
    drainLoop();
    EXPECT_EQ(server.count("/search"), 0);
    EXPECT_FALSE(stored("home_address").has_value());

    // A hit: address, then the coordinates exactly as received, and the message.
    view->addressField().set_text("  Markt 1, Quedlinburg ");
    find<Gtk::Button>(*view, "save-address")->clicked();
    ASSERT_TRUE(
        runLoopUntil([&] { return message() == "Standort erfolgreich gespeichert und geocodiert."; }));
    // The blanks around the typed address are gone in the stored value, while those inside it
    // stay.
    EXPECT_EQ(stored("home_address"), "Markt 1, Quedlinburg");
    // Compared as text: the server sends the coordinates as JSON strings and they are stored digit
    // for digit, with no detour through a number that could round them.
    EXPECT_EQ(stored("home_lat"), "51.7891");
    EXPECT_EQ(stored("home_lon"), "11.1466");
    const FakeWebServer::Request& r = server.requests().back();
    // Blank and comma are percent-encoded as %20 and %2C, the non-ASCII-free sample keeping the
    // expected text readable. One hit is asked for, and the search is limited to Germany.
    EXPECT_EQ(r.query, "q=Markt%201%2C%20Quedlinburg&format=json&limit=1&countrycodes=de");
    // The contact in brackets is the value SetUp put into the environment.
    EXPECT_EQ(r.headers.at("User-Agent"), "Sirondel-Feldora-App/1.0 (test@example.org)");
    EXPECT_EQ(r.headers.at("Accept"), "application/json");
    // The window's own copy follows its saves at once.
    EXPECT_EQ(find<Gtk::Label>(*view, "home-lat")->get_text(), "Breitengrad (Lat): 51.7891");
    EXPECT_TRUE(find<Gtk::Button>(*view, "save-address")->get_sensitive());

    // A miss: stored address, old coordinates, its message.
    geocoderReply.body = "[]";
    // The empty array is a valid answer without a hit, so it takes a different path from the
    // broken answer and the lost connection below. The address is saved even though no position
    // was found for it.
    view->addressField().set_text("Nirgendwo 9");
    view->addressField().activate();
    ASSERT_TRUE(runLoopUntil([&] { return message() == "Adresse konnte nicht geocodiert werden."; }));
    EXPECT_EQ(stored("home_address"), "Nirgendwo 9");
    EXPECT_EQ(stored("home_lat"), "51.7891");

    // An answer that is no JSON: said in German, the parser's words only in the log.
    geocoderReply.body = "<html>Anmeldung</html>";
    // Status and content type still announce good JSON; the body alone is wrong. The message must
    // therefore come from the attempt to read the answer, not from the HTTP status.
    view->addressField().set_text("Hauptstraße 4");
    view->addressField().activate();
    ASSERT_TRUE(runLoopUntil([&] {
        return message() == "Fehler bei der Verbindung zum Geocoding-Dienst: unerwartete Antwort.";
    })) << message();

    // No connection: said in German (not libsoup's English), the address still stored.
    server.stop();
    // The window goes on using the same address, where nobody answers now. A new address text
    // makes the final check on the stored value meaningful.
    view->addressField().set_text("Hauptstraße 5");
    view->addressField().activate();
    ASSERT_TRUE(runLoopUntil([&] {
        return message() == "Fehler bei der Verbindung zum Geocoding-Dienst: keine Verbindung.";
    })) << message();
    EXPECT_EQ(stored("home_address"), "Hauptstraße 5");
    saveScreenshot(window(settingsId), "settings_location");
}

// No hardware setting is stored at the start, so the first checks describe the defaults of the
// card. After that each control is operated once and its stored text is checked.
TEST_F(SettingsTest, HardwareAlarmDefaultsAndWhatIsStored) {
    open();
    view->card("alarm")->setExpanded(true);
    auto* pager = find<SegmentedSelector>(*view, "pager-mode");
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(pager->selected(), 0); // "Virtuell"
    EXPECT_EQ(view->portField().get_text(), "COM3");
    EXPECT_FALSE(find<Gtk::Switch>(*view, "fax-mode")->get_active());
    // Editing the port alone stores nothing; Enter stores it as typed.
    view->portField().set_text(" COM7 ");
    drainLoop();
    EXPECT_FALSE(stored("com_port").has_value());
    view->portField().activate();
    ASSERT_TRUE(runLoopUntil([&] { return stored("com_port").has_value(); }));
    // The blanks are kept here, unlike those of the home address, which are trimmed before saving.
    EXPECT_EQ(stored("com_port"), " COM7 ");
    pager->select(1);
    find<Gtk::Switch>(*view, "fax-mode")->set_active(true);
    // The selector and the switch store without a further button. Both values are awaited
    // together, so the test does not depend on which write arrives first. The second position of
    // the selector is stored as the word hardware, the switch as the text true.
    ASSERT_TRUE(
        runLoopUntil([&] { return stored("fax_mode") == "true" && stored("pager_mode") == "hardware"; }));
}

// Checks the counts and sorting of the seeded records, then renames and deletes the occupied
// channel through the window and follows both changes on the master's side.
TEST_F(SettingsTest, RadioAndLoopCards) {
    open();
    view->card("radio")->setExpanded(true);
    view->card("loops")->setExpanded(true);
    EXPECT_EQ(find<Gtk::Label>(*view->card("radio"), "card-subtitle")->get_text(),
              "2 konfigurierte(r) Kanal/Kanäle");
    EXPECT_EQ(find<Gtk::Label>(*view->card("loops"), "card-subtitle")->get_text(),
              "2 konfigurierte Schleife(n)");
    // Character codes: capital Z before small a.
    std::vector<std::string> loops;
    // The names are gathered in the order of the widget tree, so the vector shows the order of the
    // rows. Z has code 90 and a has 97; an alphabetical sort that ignores case would give the
    // opposite result.
    for (Gtk::Widget* w : allWidgets(*view->card("loops"))) {
        if (w->get_name() == "loop-row") {
            loops.push_back(w->get_accessible()->get_name());
        }
    }
    EXPECT_EQ(loops, (std::vector<std::string>{"Z-Schleife", "a-Schleife"}));

    // Renaming an occupied channel from the card keeps it occupied; a blank name is stored empty.
    Gtk::Widget* occupied = nullptr;
    for (Gtk::Widget* w : allWidgets(*view->card("radio"))) {
        if (w->get_name() == "radio-row" && w->get_accessible()->get_name() == "kanal 1") {
            occupied = w;
        }
    }
    ASSERT_NE(occupied, nullptr);
    find<Gtk::Button>(*occupied, "Bearbeiten")->clicked();
    view->dialog()->nameField().set_text("   ");
    find<Gtk::Button>(*view->dialog(), "Speichern")->clicked();
    // Just one channel has a blank name, so once the front entry is nameless it is the renamed
    // one, and the next line can check its incident on the same entry.
    ASSERT_TRUE(runLoopUntil([&] { return master().provider()->radioChannels().front().name().empty(); }));
    EXPECT_EQ(master().provider()->radioChannels().front().assignedIncidentId(), "i1");

    // The card may delete an occupied channel; the master card then names it "Unbekannt".
    ASSERT_TRUE(runLoopUntil([&] {
        // The window learns of the new name from the master a little later. The row is therefore
        // searched again by its now empty name until it appears, and the earlier pointer is
        // replaced because the card may have rebuilt its rows.
        for (Gtk::Widget* w : allWidgets(*view->card("radio"))) {
            if (w->get_name() == "radio-row" && w->get_accessible()->get_name().empty()) {
                occupied = w;
                return true;
            }
        }
        return false;
    }));
    find<Gtk::Button>(*occupied, "Löschen")->clicked();
    // The question is a window of its own, so it is looked up among the toplevels and not inside
    // the view. The channel goes once Ja is pressed.
    Gtk::Window* question = findToplevel("Löschen?");
    ASSERT_NE(question, nullptr);
    find<Gtk::Button>(*question, "Ja")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return master().provider()->radioChannels().size() == 1; }));
    // The detail view is built directly on the master's page stack and window, since the check
    // concerns what the master shows for i1 after its channel has been deleted.
    ScreenContext context{master(), *dynamic_cast<PageStack*>(find<Gtk::Widget>(*masterWindow, "page-stack")),
                          *masterWindow};
    IncidentDetailView card(context, "i1");
    EXPECT_NE(allText(card).find("Unbekannt"), std::string::npos);
}

TEST_F(SettingsTest, EmptyRecordCardsSayZero) {
    // Without seeded records both cards must still show a subtitle with the number 0 and a
    // sentence in place of the rows.
    open({}, false);
    EXPECT_EQ(find<Gtk::Label>(*view->card("radio"), "card-subtitle")->get_text(),
              "0 konfigurierte(r) Kanal/Kanäle");
    EXPECT_EQ(find<Gtk::Label>(*view->card("loops"), "card-subtitle")->get_text(),
              "0 konfigurierte Schleife(n)");
    EXPECT_NE(allText(*view->card("radio")).find("Keine Funkkanäle angelegt."), std::string::npos);
    EXPECT_NE(allText(*view->card("loops")).find("Keine Alarmschleifen angelegt."), std::string::npos);
    // The about card's version from the build.
    EXPECT_EQ(find<Gtk::Label>(*view, "version")->get_text().substr(0, 10), "Version: v");
}

// The card of the screens on other computers: switched on, it shows the port, the codes and the
// certificate; a screen that connects is listed and its button disconnects it; a renewed code is
// stored and shown.
TEST_F(SettingsTest, TheScreensCardOffersTheWindowsListsScreensAndDisconnectsThem) {
    // The upper bound is excluded, so the port lies between 40000 and 59999. Drawing it anew for
    // each run makes a clash with another run on the same computer unlikely.
    const int port = 40000 + int(g_random_int_range(0, 20000));
    // Fixed codes let the test log in and recognise a renewal. The switch itself is not among the
    // settings, so the card has to start in the state Aus.
    open({{"screen_code_display", "WAND2345"},
          {"screen_code_operator", "TRUPP789"},
          {"screen_server_port", std::to_string(port)}},
         false);
    auto* card = dynamic_cast<ScreensCard*>(view->card("screens"));
    ASSERT_NE(card, nullptr);
    card->setExpanded(true);
    // Looks the label up at each call instead of keeping a pointer, so it also works after the
    // card has rebuilt its content.
    auto label = [&](const char* name) {
        return find<Gtk::Label>(*card, name);
    };
    EXPECT_TRUE(runLoopUntil([&] { return label("screen-server-state")->get_text() == "Aus"; }));
    EXPECT_EQ(card->portField().get_text(), std::to_string(port));
    EXPECT_NE(label("screen-code-display")->get_text().find("WAND2345"), std::string::npos);
    EXPECT_NE(label("screen-code-operator")->get_text().find("TRUPP789"), std::string::npos);

    card->offerSwitch().set_active(true);
    ASSERT_TRUE(runLoopUntil([&] { return stored("screen_server") == "on"; }));
    // The stored setting comes first and the listening server after it, hence two waits. This one
    // has a longer limit, because the state changes only when the server is really offered on the
    // port.
    ASSERT_TRUE(runLoopUntil(
        [&] {
            return label("screen-server-state")->get_text() == "Angeboten an Port " + std::to_string(port);
        },
        10000))
        << label("screen-server-state")->get_text();
    EXPECT_EQ(label("screen-fingerprint")->get_text().find("—"), std::string::npos);
    EXPECT_NE(find<Gtk::Label>(*card, "Keine"), nullptr);

    // A screen connects from "another computer".
    std::string error;
    WebSocketDriver* driver = webSocketDriver(error);
    ASSERT_TRUE(driver) << error;
    // Stays empty until the link reports its end. It is declared before the link and so destroyed
    // after it, which keeps the reference in the callback valid for the link's whole life.
    std::optional<remote::ScreenLink::Stop> stop;
    remote::ScreenLink::Events events;
    events.stopped = [&](remote::ScreenLink::Stop s, const std::string&) {
        stop = s;
    };
    // Answers whatever the master asks of this screen at once with true; the test needs a
    // connected screen, not one that shows anything.
    events.fromMaster = [](const std::string&, SharedValue) {
        return readyTask(share(true));
    };
    // Logs in with the display code, not the operator code, which is why the row below must read
    // (Anzeige). The events are moved in and must not be used here afterwards.
    remote::ScreenLink link(*driver, {"127.0.0.1", port, "alarm_monitor", "WAND2345", ""}, std::move(events));
    link.start();
    Gtk::Widget* row = nullptr;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            // The card is refreshed in each pass of the wait, and the row is taken from that
            // latest state, so no pointer from an earlier pass is used.
            card->refresh();
            auto rows = findAllNamed<Gtk::Box>(*card, "connected-screen");
            row = rows.empty() ? nullptr : rows.front();
            return row != nullptr;
        },
        10000));
    // The comparison stops after the word seit, since the time that follows changes from run to
    // run.
    EXPECT_NE(allText(*row).find("127.0.0.1 – Alarm-Monitor – seit "), std::string::npos) << allText(*row);
    EXPECT_NE(allText(*row).find("(Anzeige)"), std::string::npos) << allText(*row);
    find<Gtk::Button>(*row, "Bildschirm 127.0.0.1 trennen")->clicked();
    // Seen from the screen's side: the button must really end the connection, not just remove the
    // row. The list is checked separately in the next line.
    ASSERT_TRUE(runLoopUntil([&] { return stop.has_value(); }, 10000));
    EXPECT_TRUE(runLoopUntil([&] { return find<Gtk::Label>(*card, "Keine") != nullptr; }, 5000));

    // Renewed: a new code of the alphabet, stored and shown.
    find<Gtk::Button>(*card, "Anzeige-Code erneuern")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return stored("screen_code_display") != "WAND2345"; }));
    const std::string renewed = stored("screen_code_display").value_or("");
    EXPECT_EQ(renewed.size(), 8u);
    // The search gives npos when no character lies outside the alphabet, so this checks the whole
    // code at once.
    EXPECT_EQ(renewed.find_first_not_of(remote::kCodeAlphabet), std::string::npos) << renewed;
    EXPECT_TRUE(runLoopUntil(
        [&] { return label("screen-code-display")->get_text().find(renewed) != std::string::npos; }));

    // Switched off: nobody listens any more.
    card->offerSwitch().set_active(false);
    ASSERT_TRUE(runLoopUntil([&] { return label("screen-server-state")->get_text() == "Aus"; }, 10000));
}

// The crews' sheet from the screens card: vehicles without a crew code get theirs (stored, and the
// card's crew page then shows it), the one with a code keeps it, and the print dialog opens.
TEST_F(SettingsTest, TheCrewSheetButtonGivesEveryVehicleACodeAndOpensThePrintDialog) {
    // Unit u1 gets a code beforehand and u2 gets none, so one press of the button shows both
    // cases: a code that is kept and one that is made.
    open({{remote::crewCodeKey("u1"), "CREW2345"}}, true);
    auto* card = dynamic_cast<ScreensCard*>(view->card("screens"));
    ASSERT_NE(card, nullptr);
    card->setExpanded(true);
    auto* print = find<Gtk::Button>(*card, "QR-Codes für Fahrzeuge drucken");
    ASSERT_NE(print, nullptr);
    // Sensitive once the master has told this computer's addresses.
    ASSERT_TRUE(runLoopUntil([&] { return print->get_sensitive(); }, 10000));
    // Florian 1 (u2) first by call sign: it has no code yet.
    EXPECT_EQ(card->vehicleChoice().get_active_id(), "u2");
    // With no code for the chosen vehicle the card shows this sentence where the page address
    // would be; the same label is read again after printing was pressed.
    EXPECT_EQ(find<Gtk::Label>(*card, "page-address-fahrzeug")->get_text(),
              "Dieses Fahrzeug hat noch keinen Crew-Code.");
    print->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return stored(remote::crewCodeKey("u2")).has_value(); }));
    const std::string made = stored(remote::crewCodeKey("u2")).value_or("");
    EXPECT_EQ(made.size(), remote::kCodeLength);
    EXPECT_EQ(stored(remote::crewCodeKey("u1")), "CREW2345");
    GtkWidget* dialog = nullptr;
    // The dialog is searched through GTK's C interface because it is recognised by its C type. The
    // visibility check skips a dialog that exists but is not yet on the screen.
    ASSERT_TRUE(runLoopUntil([&] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next) {
            if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                dialog = GTK_WIDGET(l->data);
            }
        }
        // Frees the list alone; the windows in it belong to GTK, so the dialog pointer stays
        // usable.
        g_list_free(toplevels);
        return dialog != nullptr;
    }));
    // The label changes from the sentence to an address carrying the code just stored, which shows
    // that the card follows the master's data without being reopened.
    EXPECT_TRUE(runLoopUntil([&] {
        return find<Gtk::Label>(*card, "page-address-fahrzeug")->get_text().find("/fahrzeug#code=" + made) !=
               std::string::npos;
    }));
    // Cancelling ends the dialog without printing. The short run of the loop afterwards lets it
    // close before the fixture is taken down.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    runLoopUntil([] { return false; }, 300);
}
