// The tactical monitor window with its weather, radar and tiles from a local server.
#include "core/protocol/messages.h"
#include "fake_web_server.h"
#include "features/alarm_monitor/views/alarm_monitor_view.h"
#include "features/tactic_monitor/views/tactic_monitor_view.h"
#include "fixtures.h"
#include "gui_support.h"
#include "window_opening.h"

#include <gtkmm/stack.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// Fixture that serves weather, radar and map tiles from one local server. seed() fills the master
// with two incidents and a home location, openMonitor() opens the monitor in its own window, and
// focus() sends it the incident to follow. seed() has to come first, since the other two rely on a
// running master.
struct TacticMonitorTest : GuiFixture {
    FakeWebServer server;
    // Read by the forecast route at each request, so a test can let the service fail and recover
    // while the monitor is running.
    bool weatherDown = false;

    void SetUp() override {
        server.route("/v1/forecast", [this](const FakeWebServer::Request&) {
            return weatherDown
                       ? FakeWebServer::Reply{503, "", "text/plain", false}
                       : FakeWebServer::Reply{
                             200,
                             R"({"current":{"temperature_2m":12.5,"wind_speed_10m":7,"weather_code":2}})",
                             "application/json", false};
        });
        // Two radar frames are listed so that a test can tell which one the monitor takes: the
        // last, 200, and not the first.
        server.route("/public/weather-maps.json", [](const FakeWebServer::Request&) {
            return FakeWebServer::Reply{
                200, R"({"radar":{"past":[{"path":"/v2/radar/100"},{"path":"/v2/radar/200"}]}})",
                "application/json", false};
        });
        server.route("/rastertiles/", [](const FakeWebServer::Request& r) {
            int z = 0, x = 0, y = 0;
            // Takes zoom, column and row from the path and ignores what follows, so each tile gets
            // an image made for its own position.
            std::sscanf(r.path.c_str(), "/rastertiles/voyager/%d/%d/%d", &z, &x, &y);
            return FakeWebServer::Reply{200, fakeTilePng(z, x, y), "image/png", false};
        });
        // No radar image is needed, because the tests look at which radar tiles are requested and
        // not at how they are drawn.
        server.route("/v2/radar/", [](const FakeWebServer::Request&) {
            return FakeWebServer::Reply{404, "", "text/plain", false};
        });
        // The four services have different paths, so one server can stand for all of them. The
        // variables are set before the base SetUp, so that nothing started there turns to a public
        // service.
        for (const char* name :
             {"FELDORA_WEATHER_URL", "FELDORA_RADAR_URL", "FELDORA_RADAR_TILE_URL", "FELDORA_TILE_URL"}) {
            g_setenv(name, server.url().c_str(), TRUE);
        }
        GuiFixture::SetUp();
    }
    void TearDown() override {
        GuiFixture::TearDown();
        // The environment outlasts the fixture, so once the windows are down the variables are
        // turned away from the server that is about to go.
        for (const char* name :
             {"FELDORA_WEATHER_URL", "FELDORA_RADAR_URL", "FELDORA_RADAR_TILE_URL", "FELDORA_TILE_URL"}) {
            g_setenv(name, "http://127.0.0.1:9", TRUE);
        }
    }
    void seed() {
        // The units come in the order of status 4, 1, 3, so the sorting by status shown on the
        // monitor cannot be an accident of insertion. They are bound to a; incident b stays
        // without units and entries.
        const std::vector<Unit> bound = {makeUnit("u1", "Florian 1/46", FmsStatus::status4OnScene, "a"),
                                         makeUnit("u2", "Florian 1/23", FmsStatus::status1ReadyRadio, "a"),
                                         makeUnit("u3", "Florian 1/11", FmsStatus::status3Assigned, "a")};
        seedDatabase(bound, {makeIncident("a", "2026-007", IncidentStatus::active, bound),
                             makeIncident("b", "2026-008", IncidentStatus::active)});
        startMaster();
        await(master().database().addTimelineEntry("a", "Einsatz übernommen / gestartet."));
        await(master().database().addTimelineEntry("a", "Erste Lagemeldung: Rauch aus dem 2. OG."));
        await(master().database().saveSetting("home_lat", "52.0"));
        await(master().database().saveSetting("home_lon", "13.0"));
        // Entries and settings above were written straight to the database, past the provider. It
        // has to load again so that its state includes them before a monitor is opened.
        master().provider()->loadInitialData();
    }
    // The monitor as the overview opens it: incidents and units as its first state.
    int openMonitor() {
        Value argument =
            msg::tacticMonitorWindowArgument(master().provider()->incidents(), master().provider()->units());
        return openWindowAndWait(*backend, argument);
    }
    void focus(const std::optional<std::string>& id) {
        Value argument = Value::object();
        // Without an id the message carries an empty object, which the monitor takes as the focus
        // being withdrawn.
        if (id) {
            argument["incidentId"] = *id;
        }
        // Awaiting the call covers its delivery; draining the loop then lets the monitor work off
        // what the message set in motion. Tests still wait for the visible result.
        await(WindowChannel(backend->facility(), 0).invokeMethod(0, msg::setFocusedIncident, argument));
        drainLoop();
    }
};

std::string visibleChildOf(TacticMonitorView& view) {
    // Returns the page of the first stack in the widget tree, or an empty text if the view has
    // none.
    for (Gtk::Widget* w : allWidgets(view)) {
        if (auto* stack = dynamic_cast<Gtk::Stack*>(w)) {
            return stack->get_visible_child_name();
        }
    }
    return "";
}

} // namespace

// Goes through the sources of the shown incident in their order of rank: the focus sent from
// outside, then the incident selected in the window itself, and the waiting page if there is
// neither.
TEST_F(TacticMonitorTest, FollowsTheFocusThenTheActiveIncidentAndWaitsWithoutEither) {
    seed();
    const int id = openMonitor();
    auto* view = find<TacticMonitorView>(window(id), "tactic-monitor");
    ASSERT_NE(view, nullptr);
    // Both seeded incidents have the status active, yet the monitor waits. That status alone does
    // not choose an incident; it takes a focus or a selection in the window's own provider.
    EXPECT_EQ(visibleChildOf(*view), "waiting");
    EXPECT_NE(allText(*view).find("Warten auf Einsatzfokus..."), std::string::npos);
    EXPECT_NE(allText(*view).find("Taktischer Monitor"), std::string::npos);

    focus("a");
    ASSERT_TRUE(runLoopUntil([&] { return visibleChildOf(*view) == "content"; }));
    EXPECT_EQ(find<Gtk::Label>(*view, "chronicle-title")->get_text(),
              "EINSATZTAGEBUCH - 2026-007 (B3 Wohnungsbrand)");
    // Forces by status: 1, 3, 4.
    std::vector<std::string> chips;
    // The names are collected in tree order, so the comparison checks the sequence of the chips as
    // well as their texts.
    for (Gtk::Widget* w : allWidgets(*view)) {
        if (w->get_name() == "force-chip") {
            chips.push_back(w->get_accessible()->get_name());
        }
    }
    EXPECT_EQ(chips, (std::vector<std::string>{"Florian 1/23 - Status 1", "Florian 1/11 - Status 3",
                                               "Florian 1/46 - Status 4"}));
    // The chronicle, newest first.
    const std::string text = allText(*view);
    // A smaller position in the collected text means further up on the page; the entry written
    // second has to come first.
    EXPECT_LT(text.find("Erste Lagemeldung"), text.find("Einsatz übernommen / gestartet."));

    // Another incident without units and without chronicle.
    focus("b");
    // The content page was already showing for a, so the page name would not reveal the change.
    // The title is what tells that b has arrived.
    ASSERT_TRUE(runLoopUntil([&] {
        return find<Gtk::Label>(*view, "chronicle-title")->get_text() ==
               "EINSATZTAGEBUCH - 2026-008 (B3 Wohnungsbrand)";
    }));
    EXPECT_TRUE(find<Gtk::Label>(*view, "no-forces")->get_visible());
    EXPECT_NE(find<Gtk::Label>(*view, "no-entries"), nullptr);

    // No focus: the window's own active incident, else waiting.
    focus(std::nullopt);
    ASSERT_TRUE(runLoopUntil([&] { return visibleChildOf(*view) == "waiting"; }));
    // This is the provider of the monitor's window, not the master's. Selecting there, with no
    // focus set, must be enough to bring the content back.
    IncidentProvider& store = *backend->instance(id)->provider();
    store.selectIncidentForPreparation(*store.findIncident("a"));
    ASSERT_TRUE(runLoopUntil([&] { return visibleChildOf(*view) == "content"; }));
    EXPECT_EQ(view->shownIncident()->id(), "a");
}

// Follows the home location from the settings into the weather query, the house marker and the
// centre of the map, then checks at which zoom radar tiles are fetched.
TEST_F(TacticMonitorTest, WeatherRadarAndTheMapAroundTheHomeLocation) {
    seed();
    const int id = openMonitor();
    auto* view = find<TacticMonitorView>(window(id), "tactic-monitor");
    focus("a");
    ASSERT_TRUE(
        runLoopUntil([&] { return find<Gtk::Label>(*view, "weather-temperature")->get_text() == "12.5°C"; }));
    // The words come from the numeric weather code in the answer, here 2; temperature and wind are
    // the received numbers with their units added.
    EXPECT_EQ(find<Gtk::Label>(*view, "weather-condition")->get_text(), "Leicht bewölkt");
    EXPECT_EQ(find<Gtk::Label>(*view, "weather-wind")->get_text(), "7 km/h");
    EXPECT_FALSE(find<Gtk::Label>(*view, "weather-stale")->get_visible());
    // The weather of the home location from the settings.
    for (const FakeWebServer::Request& r : server.requests()) {
        if (r.path == "/v1/forecast") {
            // The first 28 characters are exactly the two coordinates, written as they were
            // stored, with 52.0 keeping its zero. The rest of the query is left open.
            EXPECT_EQ(r.query.substr(0, 28), "latitude=52.0&longitude=13.0");
        }
    }
    MapView* map = view->mapView();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return map->layer("radar") != nullptr; }));
    // The path of the newest frame is built into the address, while zoom, column and row remain
    // placeholders for the map to fill in per tile.
    EXPECT_EQ(map->layer("radar")->urlTemplate, server.url() + "/v2/radar/200/256/{z}/{x}/{y}/2/1_1.png");
    EXPECT_DOUBLE_EQ(map->layer("radar")->opacity, 0.6);
    // Fatal on purpose, since the following lines read the first marker.
    ASSERT_EQ(map->markers().size(), 1u);
    EXPECT_EQ(map->markers()[0].shape, MapView::MarkerShape::house);
    EXPECT_DOUBLE_EQ(map->markers()[0].position.latitude, 52.0);
    EXPECT_EQ(map->zoom(), 12);
    EXPECT_DOUBLE_EQ(map->centre().latitude, 52.0);
    // At zoom 12 the radar stays away; at 10 its tiles are asked for.
    ASSERT_TRUE(runLoopUntil([&] { return map->decodedTileCount() >= 4; }));
    saveScreenshot(window(id), "tactic_monitor");
    drainLoop();
    // Checked after map tiles have been decoded. By then the map has asked for what it needs at
    // zoom 12, so a count of zero says something about the radar.
    EXPECT_EQ(server.count("/v2/radar/200/256/"), 0);
    map->moveTo(map->centre(), 10);
    ASSERT_TRUE(runLoopUntil([&] { return server.count("/v2/radar/200/256/10/") > 0; }));
    // The zoom level is part of the path, so this shows that changing to 10 did not fetch radar
    // tiles for the levels in between or above.
    EXPECT_EQ(server.count("/v2/radar/200/256/11/") + server.count("/v2/radar/200/256/12/"), 0);
}

// Runs the same key sequence on both kinds of wall window: F11 on, Escape off, F11 on, F11 off.
// F11 therefore has to work in both directions.
TEST_F(TacticMonitorTest, F11AndEscapeOnBothWallScreens) {
    seed();
    const int monitor = openMonitor();
    const int alarms = openFromLauncher("Alarm-Monitor");
    auto* tactic = find<TacticMonitorView>(window(monitor), "tactic-monitor");
    auto* alarm = find<AlarmMonitorView>(window(alarms), "alarm-monitor");
    ASSERT_TRUE(tactic && alarm);
    for (auto [id, wall] : std::vector<std::pair<int, const WallScreen*>>{{monitor, &tactic->wallScreen()},
                                                                          {alarms, &alarm->wallScreen()}}) {
        SCOPED_TRACE(id);
        Gtk::Window& w = window(id);
        // The key events need the underlying GDK window, which exists only once the widget is
        // realized.
        ASSERT_TRUE(runLoopUntil([&] { return w.get_window() && w.get_mapped(); }));
        // Hands a made-up key event directly to the window, so the test depends neither on
        // keyboard focus nor on a window manager.
        auto press = [&](guint key) {
            GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
            e->key.keyval = key;
            // The event owns a reference to its window and gives it up in gdk_event_free. Without
            // the extra reference that would take one away from the real window.
            e->key.window = GDK_WINDOW(g_object_ref(w.get_window()->gobj()));
            w.event(e);
            gdk_event_free(e);
        };
        // Under a window manager the window's own state follows; the test display may have none.
        std::function<bool()> fullscreen = [wall] {
            return wall->isFullscreen();
        };
        EXPECT_FALSE(fullscreen());
        press(GDK_KEY_F11);
        ASSERT_TRUE(runLoopUntil(fullscreen));
        press(GDK_KEY_Escape);
        ASSERT_TRUE(runLoopUntil([&] { return !fullscreen(); }, 1000));
        press(GDK_KEY_F11);
        ASSERT_TRUE(runLoopUntil(fullscreen));
        press(GDK_KEY_F11);
        ASSERT_TRUE(runLoopUntil([&] { return !fullscreen(); }, 1000));
    }
}

// While the weather service fails the monitor says so in one line where the weather is, keeps the
// old values, and the line goes when the service answers again (its next try comes after 30 s).
TEST_F(TacticMonitorTest, AFailingWeatherServiceIsSaidAndItsReturnIsSeenSoon) {
    seed();
    TestTimers retries;
    SituationFeed::Clock clock = SituationFeed::mainLoopClock();
    // Replaces just the timer of the normal clock. The pause before a retry is then recorded and
    // ended by hand, so the test need not wait for it.
    clock.after = retries.timer();
    auto* pages = dynamic_cast<PageStack*>(find<Gtk::Widget>(*masterWindow, "page-stack"));
    ScreenContext context{master(), *pages, *masterWindow};
    // Built by hand and pushed on the master's stack, because the changed clock can be passed only
    // through the constructor.
    auto page = std::make_unique<TacticMonitorView>(context, clock);
    // Taken before the page is moved into the stack, which owns it from then on.
    TacticMonitorView* view = page.get();
    pages->push(std::move(page));
    auto* offline = find<Gtk::Label>(*view, "weather-offline");
    auto* temperature = find<Gtk::Label>(*view, "weather-temperature");
    ASSERT_TRUE(runLoopUntil([&] { return temperature->get_text() == "12.5°C"; }));
    EXPECT_FALSE(offline->get_visible());

    weatherDown = true;
    // Fetches now instead of waiting for the next regular update. Detached, the task runs on in
    // the main loop, and its outcome is seen in the label.
    view->feed()->fetchWeather().detach();
    ASSERT_TRUE(runLoopUntil([&] { return offline->get_visible(); }));
    EXPECT_EQ(offline->get_text(), "Wetterdienst nicht erreichbar");
    EXPECT_EQ(temperature->get_text(), "12.5°C");
    // Must be fatal: the next line takes the last element, which an empty list does not have.
    ASSERT_FALSE(retries.waiting().empty());
    EXPECT_EQ(retries.waiting().back()->pause, std::chrono::seconds(30));

    weatherDown = false;
    // Ends the pause at once. No fetch is started by hand this time, so the recovery has to come
    // from the retry itself.
    TestTimers::fire(retries.waiting().back());
    ASSERT_TRUE(runLoopUntil([&] { return !offline->get_visible(); }));
    EXPECT_EQ(temperature->get_text(), "12.5°C");
}

// In a window of 960 × 540 the weather column is narrow: "Leicht bewölkt" and the other values
// wrap rather than being cut, and every force chip shows its call sign whole, within the window.
TEST_F(TacticMonitorTest, WeatherTextsAndCallSignsAreWholeInASmallWindow) {
    // The texts are measured as they were really laid out at the small size: nothing shortened, no
    // word broken, each label large enough for its text and inside the right and lower edges of
    // the window.
    seed();
    const int id = openMonitor();
    Gtk::Window& w = window(id);
    auto* view = find<TacticMonitorView>(w, "tactic-monitor");
    ASSERT_NE(view, nullptr);
    focus("a");
    w.resize(960, 540);
    const bool resized = runLoopUntil([&] { return w.get_allocated_width() == 960; });
    // A window cannot become narrower than its content demands. If the resize fails, the widgets
    // needing more than 250 pixels are printed, so the one in the way can be found.
    if (!resized) {
        int minimum = 0, natural = 0;
        for (Gtk::Widget* child : allWidgets(*view)) {
            child->get_preferred_width(minimum, natural);
            if (minimum > 250) {
                std::fprintf(stderr, "%s %s %d\n", G_OBJECT_TYPE_NAME(child->gobj()),
                             child->get_name().c_str(), minimum);
            }
        }
    }
    ASSERT_TRUE(resized) << w.get_allocated_width();
    ASSERT_TRUE(runLoopUntil(
        [&] { return find<Gtk::Label>(*view, "weather-condition")->get_text() == "Leicht bewölkt"; }));
    // Sizes are measured below, so the layout has to come to rest after the weather texts have
    // arrived.
    settle();
    saveScreenshot(w, "tactic-monitor-960");
    std::vector<Gtk::Label*> labels;
    for (const char* name : {"weather-temperature", "weather-condition", "weather-wind"}) {
        labels.push_back(find<Gtk::Label>(*view, name));
    }
    for (Gtk::Widget* chip : allWidgets(*view)) {
        if (chip->get_name() == "force-chip") {
            for (Gtk::Widget* inner : allWidgets(*chip)) {
                if (auto* label = dynamic_cast<Gtk::Label*>(inner)) {
                    labels.push_back(label);
                }
            }
        }
    }
    // Three weather values and one label for each of the three units. The exact number keeps a
    // missing chip from passing unnoticed.
    ASSERT_EQ(labels.size(), 3u + 3u);
    // Every text shown on the screen, the captions, headings and the chronicle too.
    for (Gtk::Widget* widget : allWidgets(*view)) {
        auto* label = dynamic_cast<Gtk::Label*>(widget);
        // Labels that are not on the screen, such as those on the hidden waiting page, have no
        // useful size and are left out, as are empty ones and those already collected.
        if (label && label->get_mapped() && !label->get_text().empty() &&
            std::find(labels.begin(), labels.end(), label) == labels.end()) {
            labels.push_back(label);
        }
    }
    const Gtk::Label* caption = nullptr;
    for (Gtk::Label* label : labels) {
        caption = label->get_text() == "Windgeschwindigkeit" ? label : caption;
    }
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->get_layout()->get_line_count(), 1) << "a single word stays on one line";
    for (Gtk::Label* label : labels) {
        SCOPED_TRACE(label->get_text());
        Glib::RefPtr<Pango::Layout> layout = label->get_layout();
        EXPECT_FALSE(layout->is_ellipsized());
        // Lines break between words (after a space, or after a hyphen), never inside a word.
        const std::string text = layout->get_text();
        for (const Glib::RefPtr<Pango::LayoutLine>& line : layout->get_lines()) {
            // Pango counts in bytes, which fits indexing the std::string even with umlauts. If
            // Leicht bewölkt wraps, the second line starts at 7 and byte 6 is the blank. The first
            // line starts at 0 and has no byte before it.
            const int start = line->get_start_index();
            if (start > 0) {
                EXPECT_TRUE(text[size_t(start) - 1] == ' ' || text[size_t(start) - 1] == '\n' ||
                            text[size_t(start) - 1] == '-')
                    << "broken at byte " << start;
            }
        }
        // The size of the laid-out text is compared with the space the label was given; a larger
        // text would be cut off.
        int textWidth = 0, textHeight = 0;
        layout->get_pixel_size(textWidth, textHeight);
        EXPECT_LE(textWidth, label->get_allocated_width());
        EXPECT_LE(textHeight, label->get_allocated_height());
        int x = 0, y = 0;
        // Turns the label's own origin into window coordinates, since the edges can be compared
        // only within the same system. The call fails if the two widgets share no toplevel.
        ASSERT_TRUE(label->translate_coordinates(w, 0, 0, x, y));
        EXPECT_LE(x + label->get_allocated_width(), w.get_allocated_width());
        EXPECT_LE(y + label->get_allocated_height(), w.get_allocated_height());
    }
}
