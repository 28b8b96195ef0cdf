// The operation workspace through the real facility: a workspace window of its own and the
// embedded page, with the geocoder and the tiles served by a local server.
#include "core/protocol/messages.h"
#include "fake_web_server.h"
#include "features/incidents/views/operation_workspace_view.h"
#include "features/tactic_monitor/views/tactic_monitor_view.h"
#include "fixtures.h"
#include "gui_support.h"
#include "window_opening.h"

#include <cstdlib>
#include <gtkmm/checkbutton.h>
#include <gtkmm/stack.h>

#include <cmath>

using namespace feldora;
using namespace feldora::test;

namespace {

struct Recorded {
    std::string method;
    Value argument;
    int sender;
};

struct WorkspaceTest : GuiFixture {
    FakeWebServer server;
    std::string geocodeAnswer = "[{\"lat\":\"52.5163\",\"lon\":\"13.3777\"}]";
    int geocodeStatus = 200;
    std::vector<Recorded> toMaster; // every message window 0 receives, in order

    void SetUp() override {
        server.route("/search", [this](const FakeWebServer::Request&) {
            return FakeWebServer::Reply{geocodeStatus, geocodeAnswer, "application/json", false};
        });
        server.route("/rastertiles/", [](const FakeWebServer::Request& r) {
            int z = 0, x = 0, y = 0;
            std::sscanf(r.path.c_str(), "/rastertiles/voyager/%d/%d/%d", &z, &x, &y);
            return FakeWebServer::Reply{200, fakeTilePng(z, x, y), "image/png", false};
        });
        g_setenv("FELDORA_GEOCODER_URL", server.url().c_str(), TRUE);
        g_setenv("FELDORA_TILE_URL", server.url().c_str(), TRUE);
        GuiFixture::SetUp();
    }
    void TearDown() override {
        GuiFixture::TearDown();
        g_setenv("FELDORA_GEOCODER_URL", "http://127.0.0.1:9", TRUE);
        g_setenv("FELDORA_TILE_URL", "http://127.0.0.1:9", TRUE);
    }

    // Three bound units (status 4, 1, 3) and a free one; the incident has a chronicle.
    void seedRunningIncident() {
        const std::vector<Unit> bound = {makeUnit("u1", "Florian 1/46", FmsStatus::status4OnScene, "a"),
                                         makeUnit("u2", "Florian 1/23", FmsStatus::status1ReadyRadio, "a"),
                                         makeUnit("u3", "Florian 1/11", FmsStatus::status3Assigned, "a")};
        std::vector<Unit> all = bound;
        all.push_back(makeUnit("u4", "Florian 2/10", FmsStatus::status2ReadyStation));
        all.push_back(makeUnit("u5", "Florian 2/11", FmsStatus::status1ReadyRadio));
        seedDatabase(all, {makeIncident("a", "2026-007", IncidentStatus::active, bound)});
        startMaster();
        await(master().database().addTimelineEntry("a", "Einsatz übernommen / gestartet."));
        await(master().database().addTimelineEntry("a", "Erste Lagemeldung: Rauch aus dem 2. OG."));
        master().provider()->loadInitialData();
        // Every message to the master is recorded, then handled by the master itself.
        backend->facility().setMethodHandler(0, [this](const std::string& m, SharedValue arg, int sender) {
            toMaster.push_back({m, *arg, sender});
            return master().masterProtocol()->handleMessage(m, arg, sender);
        });
    }

    // A workspace window as the overview asks for it.
    int openWorkspaceWindow(const std::string& incidentId) {
        Value argument = msg::workspaceWindowArgument(incidentId);
        return openWindowAndWait(*backend, argument);
    }
    // The running incident "a" in the master's embedded workspace, whose retries run on `timer`.
    OperationWorkspaceView* pushEmbeddedWorkspace(OneShotTimer timer) {
        IncidentProvider& store = *master().provider();
        store.selectIncidentForPreparation(*store.findIncident("a"));
        auto* pages = dynamic_cast<PageStack*>(find<Gtk::Widget>(*masterWindow, "page-stack"));
        ScreenContext context{master(), *pages, *masterWindow};
        auto page = std::make_unique<OperationWorkspaceView>(context, OperationWorkspaceView::Form::embedded,
                                                             std::move(timer));
        OperationWorkspaceView* view = page.get();
        pages->push(std::move(page));
        return view;
    }
    OperationWorkspaceView* workspaceIn(int id) {
        return find<OperationWorkspaceView>(window(id), "operation-workspace");
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const Recorded& r : toMaster) {
            out.push_back(r.method);
        }
        return out;
    }
    const Unit& unit(const std::string& id) { return *master().provider()->findUnit(id); }
    std::vector<std::string> chronicle(const std::string& incidentId) {
        std::vector<std::string> out;
        for (const TimelineEntry& e : master().provider()->findIncident(incidentId)->timeline()) {
            out.push_back(e.message());
        }
        return out;
    }
    Gtk::Button* row(OperationWorkspaceView& view, const std::string& callsign) {
        for (Gtk::Button* r : view.unitRows()) {
            if (r->get_accessible()->get_name() == callsign) {
                return r;
            }
        }
        return nullptr;
    }
};

std::string visibleChild(OperationWorkspaceView& view) {
    auto* stack = dynamic_cast<Gtk::Stack*>(view.get_child());
    return stack ? std::string(stack->get_visible_child_name()) : "";
}

} // namespace

TEST_F(WorkspaceTest, AWindowWaitsForItsIncidentShowsItAndWaitsAgainWhenItIsGone) {
    seedRunningIncident();
    const int id = openWorkspaceWindow("a");
    OperationWorkspaceView* view = workspaceIn(id);
    ASSERT_NE(view, nullptr);
    // Started from the master's state, handed over with the window: its incident at once.
    EXPECT_EQ(visibleChild(*view), "content");
    EXPECT_EQ(find<Gtk::Label>(*view, "workspace-title")->get_text(),
              "Leitstelle: 2026-007 - B3 Wohnungsbrand");
    EXPECT_EQ(find<Gtk::Label>(*view, "unit-header")->get_text(), "Einsatzkräfte (3)");
    // By status number: 1, 3, 4.
    std::vector<std::string> order;
    for (Gtk::Button* r : view->unitRows()) {
        order.push_back(r->get_accessible()->get_name());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Florian 1/23", "Florian 1/11", "Florian 1/46"}));
    const std::string text = allText(*view);
    EXPECT_NE(text.find("Erste Lagemeldung: Rauch aus dem 2. OG."), std::string::npos);
    // The focus signal after the first frame (also when the window became active); no state is
    // asked for, the window has it.
    ASSERT_TRUE(runLoopUntil([&] {
        auto m = methods();
        return std::count(m.begin(), m.end(), "set_focused_incident") >= 1;
    }));
    for (const Recorded& r : toMaster) {
        EXPECT_NE(r.method, "getState");
        EXPECT_NE(r.argument, (Value{{"full", true}})) << r.method;
    }
    for (const Recorded& r : toMaster) {
        if (r.method == "set_focused_incident") {
            EXPECT_EQ(r.argument, (Value{{"incidentId", "a"}}));
            EXPECT_EQ(r.sender, id);
        }
    }

    await(master().provider()->deleteIncident("a"));
    ASSERT_TRUE(runLoopUntil([&] { return visibleChild(*view) == "loading"; }));
}

TEST_F(WorkspaceTest, GeocodingFindsThePlacePinsItAndZoomsIn) {
    seedRunningIncident();
    const int id = openWorkspaceWindow("a");
    OperationWorkspaceView* view = workspaceIn(id);
    ASSERT_TRUE(runLoopUntil([&] { return view->position().has_value(); }));
    EXPECT_NEAR(view->position()->latitude, 52.5163, 1e-9);
    EXPECT_NEAR(view->position()->longitude, 13.3777, 1e-9);
    MapView* map = view->mapView();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->zoom(), 15);
    EXPECT_NEAR(map->centre().latitude, 52.5163, 1e-9);
    ASSERT_EQ(map->markers().size(), 1u);
    EXPECT_EQ(map->markers()[0].size, 40);
    ASSERT_EQ(server.count("/search"), 1);
    const FakeWebServer::Request& request = server.requests()[size_t(
        std::find_if(server.requests().begin(), server.requests().end(),
                     [](const FakeWebServer::Request& r) { return r.path == "/search"; }) -
        server.requests().begin())];
    EXPECT_EQ(request.query, "q=Hauptstra%C3%9Fe%201%2C%20Musterstadt&format=json&limit=1&countrycodes=de");
    EXPECT_EQ(request.headers.at("User-Agent"), "Feldora/1.0");
    // The street tiles come from the tile server's Voyager path.
    ASSERT_TRUE(runLoopUntil([&] { return server.count("/rastertiles/voyager/15/") > 0; }));
}

// The position one workspace window found is kept with the incident: a tactical monitor in a
// window of its own shows the pin beside the station, both in view, and a second workspace uses it
// without asking the geocoder again. Closing the incident moves the monitor to the incident that
// runs next, closing that one to the waiting page.
TEST_F(WorkspaceTest, ATacticalMonitorElsewhereShowsThePinFoundAndTheNextIncidentAfterAClose) {
    seedRunningIncident();
    await(master().database().saveIncident(makeIncident("b", "2026-008", IncidentStatus::active)));
    await(master().database().addTimelineEntry("b", "Einsatz übernommen / gestartet."));
    master().provider()->loadInitialData();
    IncidentProvider& store = *master().provider();
    const int monitor = openWindowAndWait(
        *backend, msg::tacticMonitorWindowArgument(store.incidents(), store.units(), std::string("a")));
    TacticMonitorView* view = find<TacticMonitorView>(window(monitor), "tactic-monitor");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return view->shownIncident() && view->shownIncident()->id() == "a"; }));
    MapView* map = view->mapView();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->markers().size(), 1u) << "the station only while the place is unknown";

    const int workspace = openWorkspaceWindow("a");
    ASSERT_TRUE(runLoopUntil([&] { return store.findIncident("a")->position().has_value(); }));
    EXPECT_NEAR(store.findIncident("a")->position()->latitude, 52.5163, 1e-9);
    auto pinShown = [&] {
        return map->markers().size() == 2 &&
               map->markers()[1].label == "Einsatzort: Hauptstraße 1, Musterstadt";
    };
    ASSERT_TRUE(runLoopUntil(pinShown));
    EXPECT_EQ(map->markers()[0].label, "Wache");
    // Framed: the station and the pin lie inside the map, away from its edges.
    ASSERT_TRUE(runLoopUntil([&] {
        drainLoop();
        const double w = map->get_allocated_width(), h = map->get_allocated_height();
        for (const MapView::Marker& m : map->markers()) {
            const map::Point p = map->pointOf(m.position);
            if (p.x < 20 || p.x > w - 20 || p.y < 40 || p.y > h - 20) {
                return false;
            }
        }
        return w > 100 && h > 100;
    })) << "zoom "
        << map->zoom();
    EXPECT_LT(map->zoom(), 12) << "station and incident lie far apart";
    // A second workspace shows the kept position; the geocoder was asked once.
    const int second = openWorkspaceWindow("a");
    ASSERT_TRUE(runLoopUntil([&] { return workspaceIn(second) && workspaceIn(second)->position(); }));
    EXPECT_EQ(server.count("/search"), 1);
    ASSERT_GT(workspace, 0);

    // Closed: the next running incident, its chronicle ending with the closing line.
    for (const char* unitId : {"u1", "u2", "u3"}) {
        await(store.updateUnitFmsStatus(unitId, FmsStatus::status2ReadyStation));
    }
    ASSERT_TRUE(await(store.closeIncident("a")));
    EXPECT_EQ(chronicle("a").back(), "Einsatz abgeschlossen.");
    ASSERT_TRUE(runLoopUntil([&] { return view->shownIncident() && view->shownIncident()->id() == "b"; }));
    ASSERT_TRUE(runLoopUntil([&] {
        drainLoop();
        return map->markers().size() == 1;
    })) << "b has no position yet";
    ASSERT_TRUE(await(store.closeIncident("b")));
    ASSERT_TRUE(runLoopUntil([&] {
        auto* waiting = find<Gtk::Label>(window(monitor), "waiting-text");
        return !view->shownIncident() && waiting && waiting->get_mapped();
    }));
}

TEST_F(WorkspaceTest, AnAddressNotFoundLeavesTheMapAndIsAskedAgainAtMostEveryHalfMinute) {
    geocodeAnswer = "[]";
    seedRunningIncident();
    const int id = openWorkspaceWindow("a");
    OperationWorkspaceView* view = workspaceIn(id);
    ASSERT_TRUE(runLoopUntil([&] { return server.count("/search") == 1 && !view->lookupUnderWay(); }));
    // More redraws: every broadcast.
    for (FmsStatus s : {FmsStatus::status3Assigned, FmsStatus::status4OnScene, FmsStatus::status3Assigned}) {
        await(master().provider()->updateUnitFmsStatus("u2", s));
        drainLoop();
    }
    EXPECT_EQ(server.count("/search"), 1);
    EXPECT_FALSE(view->position().has_value());
    EXPECT_EQ(view->mapView()->zoom(), 14);
    EXPECT_NEAR(view->mapView()->centre().latitude, 51.16, 1e-9);
    EXPECT_NEAR(view->mapView()->centre().longitude, 10.45, 1e-9);
    EXPECT_TRUE(view->mapView()->markers().empty());
}

// The window's first activation comes with its showing; the focus signal waits for the first
// frame. Becoming active again sends it once more.
TEST_F(WorkspaceTest, TheFocusSignalFollowsTheFirstFrameAndEveryReturnToTheWindow) {
    seedRunningIncident();
    const int id = openWorkspaceWindow("a");
    OperationWorkspaceView* view = workspaceIn(id);
    ASSERT_TRUE(runLoopUntil([&] { return visibleChild(*view) == "content"; }));
    drainLoop();
    auto count = [&](const char* method) {
        auto m = methods();
        return std::count(m.begin(), m.end(), method);
    };
    const auto m = methods();
    const auto firstFocus = std::find(m.begin(), m.end(), "set_focused_incident");
    ASSERT_NE(firstFocus, m.end());
    EXPECT_EQ(count("set_focused_incident"), 1);

    auto focusChange = [&](bool in) {
        GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
        event->focus_change.in = in;
        event->focus_change.window = GDK_WINDOW(g_object_ref(window(id).get_window()->gobj()));
        gtk_widget_send_focus_change(GTK_WIDGET(window(id).gobj()), event);
        gdk_event_free(event);
    };
    focusChange(false);
    focusChange(true);
    ASSERT_TRUE(runLoopUntil([&] { return count("set_focused_incident") == 2; }));
    drainLoop();
    EXPECT_EQ(count("set_focused_incident"), 2);
}

TEST_F(WorkspaceTest, SituationReportsBlankOnesSendNothing) {
    seedRunningIncident();
    const int id = openWorkspaceWindow("a");
    OperationWorkspaceView* view = workspaceIn(id);
    ASSERT_TRUE(runLoopUntil([&] { return visibleChild(*view) == "content"; }));
    drainLoop();
    toMaster.clear();
    view->logInput().set_text("   ");
    view->logInput().activate();
    drainLoop();
    EXPECT_TRUE(toMaster.empty());
    EXPECT_EQ(view->logInput().get_text(), "   ");

    view->logInput().set_text("  Lage unter Kontrolle ");
    find<Gtk::Button>(*view, "log-send")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return chronicle("a").back() == "Lage unter Kontrolle"; }));
    // Emptied once the report is stored.
    EXPECT_TRUE(runLoopUntil([&] { return view->logInput().get_text().empty(); }));
    ASSERT_FALSE(toMaster.empty());
    EXPECT_EQ(toMaster[0].method, "add_log_entry");
    EXPECT_EQ(toMaster[0].argument, (Value{{"message", "Lage unter Kontrolle"}, {"remoteIncidentId", "a"}}));
    EXPECT_EQ(toMaster[0].sender, id);
    // Every press in the window is a focus signal, even for the focused incident.
    toMaster.clear();
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.button = 1;
    press->button.window = GDK_WINDOW(g_object_ref(view->get_window()->gobj()));
    press->button.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gtk_main_do_event(press);
    gdk_event_free(press);
    ASSERT_TRUE(runLoopUntil([&] { return !toMaster.empty(); }));
    EXPECT_EQ(toMaster[0].method, "set_focused_incident");
}

TEST_F(WorkspaceTest, TheHandleKeepsBothWeightsWithinTheirLimits) {
    seedRunningIncident();
    const int id = openWorkspaceWindow("a");
    OperationWorkspaceView* view = workspaceIn(id);
    ASSERT_TRUE(runLoopUntil([&] { return visibleChild(*view) == "content"; }));
    EXPECT_EQ(view->weights().chronicleShare(), 20);
    EXPECT_EQ(view->weights().mapShare(), 10);
    view->dragHandle(-10000);
    EXPECT_DOUBLE_EQ(view->weights().chronicle, 0.5);
    EXPECT_DOUBLE_EQ(view->weights().map, 5.0);
    // Shares 5 : 50 on screen, once the window has laid out the new spans (a busy machine may
    // take a few frames for it).
    auto ratio = [&] {
        const double chronicleWidth = find<Gtk::Widget>(*view, "chronicle")->get_allocated_width();
        return view->mapView()->get_allocated_width() / (chronicleWidth + 6);
    };
    EXPECT_TRUE(runLoopUntil([&] { return std::abs(ratio() - 10.0) < 1.5; })) << ratio();
    view->dragHandle(30); // 0.5 + 0.15; 5.0 - 0.15
    EXPECT_DOUBLE_EQ(view->weights().chronicle, 0.65);
    EXPECT_DOUBLE_EQ(view->weights().map, 4.85);
    view->dragHandle(100000);
    EXPECT_DOUBLE_EQ(view->weights().chronicle, 5.0);
    EXPECT_DOUBLE_EQ(view->weights().map, 0.5);
}

TEST_F(WorkspaceTest, CommandsOfAWorkspaceWindow) {
    seedRunningIncident();
    const int id = openWorkspaceWindow("a");
    OperationWorkspaceView* view = workspaceIn(id);
    ASSERT_TRUE(runLoopUntil([&] { return view->unitRows().size() == 3; }));
    drainLoop();
    toMaster.clear();

    // Status: tap, choose. The current status again is sent too.
    row(*view, "Florian 1/23")->clicked();
    ASSERT_NE(view->statusDialog(), nullptr);
    EXPECT_EQ(view->statusDialog()->get_title(), "Funkmeldesystem: Florian 1/23");
    find<Gtk::Button>(*view->statusDialog(), "Frei unter Funk")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return !toMaster.empty(); }));
    EXPECT_EQ(toMaster[0].method, "update_unit_status");
    EXPECT_EQ(toMaster[0].argument, (Value{{"unitId", "u2"}, {"statusIndex", 0}, {"incidentId", "a"}}));

    // Keys 1–6 on a focused row set the status directly.
    ASSERT_TRUE(runLoopUntil([&] { return row(*view, "Florian 1/23") != nullptr; }));
    Gtk::Button* r = row(*view, "Florian 1/23");
    r->grab_focus();
    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    key->key.keyval = GDK_KEY_5;
    key->key.window = GDK_WINDOW(g_object_ref(r->get_window()->gobj()));
    r->event(key);
    gdk_event_free(key);
    ASSERT_TRUE(runLoopUntil([&] { return unit("u2").currentStatus() == FmsStatus::status5RequestSpeak; }));

    // Release by long press, in any status (here 4), at once.
    toMaster.clear();
    g_signal_emit_by_name(view->longPressOf(*row(*view, "Florian 1/46"))->gobj(), "pressed", 4.0, 4.0);
    ASSERT_TRUE(runLoopUntil([&] { return !unit("u1").assignedIncidentId(); }));
    EXPECT_EQ(unit("u1").currentStatus(), FmsStatus::status2ReadyStation);
    EXPECT_EQ(toMaster[0].method, "unassign_unit");
    EXPECT_EQ(toMaster[0].argument, (Value{{"unitId", "u1"}, {"incidentId", "a"}}));
    EXPECT_EQ(chronicle("a").back(), "Fahrzeug aus Einsatz entlassen: Florian 1/46");

    // Request: offered are the free units in status 1 or 2 (u1 is free again now).
    ASSERT_TRUE(runLoopUntil([&] {
        const Unit* u1 = backend->instance(id)->provider()->findUnit("u1");
        return u1 && !u1->assignedIncidentId();
    }));
    toMaster.clear();
    find<Gtk::Button>(*view, "request-units")->clicked();
    RequestUnitsDialog* dialog = view->requestDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "Kräfte nachfordern (3 verfügbar)");
    Gtk::Button* confirm = find<Gtk::Button>(*dialog, "NACHFORDERN (0)");
    ASSERT_NE(confirm, nullptr);
    EXPECT_FALSE(confirm->get_sensitive());
    find<Gtk::CheckButton>(*dialog, "Florian 2/11")->set_active(true);
    find<Gtk::CheckButton>(*dialog, "Florian 2/10")->set_active(true);
    EXPECT_EQ(confirm->get_label(), "NACHFORDERN (2)");
    confirm->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return toMaster.size() >= 2; }));
    EXPECT_EQ(toMaster[0].method, "ipc_assign_units");
    EXPECT_EQ(toMaster[0].argument, (Value{{"incidentId", "a"}, {"unitIds", {"u5", "u4"}}}));
    EXPECT_EQ(toMaster[1].method, "add_log_entry");
    // Call signs in the order offered, not ticked.
    EXPECT_EQ(toMaster[1].argument, (Value{{"message", "Kräfte nachgefordert: Florian 2/10, Florian 2/11"},
                                           {"remoteIncidentId", "a"}}));
    ASSERT_TRUE(runLoopUntil([&] { return view->unitRows().size() == 4; }));
    runLoopUntil([&] { return view->mapView()->decodedTileCount() >= 6; }, 2000);
    saveScreenshot(window(id), "workspace");

    // Close refused while a unit is in status 3: the red bar for 5 s, the window stays.
    toMaster.clear();
    find<Gtk::Button>(*view, "workspace-close")->clicked();
    Gtk::Window* confirmClose = findToplevel("Einsatz beenden und archivieren?");
    ASSERT_NE(confirmClose, nullptr);
    find<Gtk::Button>(*confirmClose, "EINSATZ BEENDEN")->clicked();
    auto* pages = dynamic_cast<PageStack*>(find<Gtk::Widget>(window(id), "page-stack"));
    ASSERT_TRUE(runLoopUntil([&] { return pages && pages->currentMessageIsError(); }));
    EXPECT_EQ(toMaster[0].method, "close_incident");
    EXPECT_EQ(toMaster[0].argument, (Value{{"incidentId", "a"}}));
    EXPECT_EQ(pages->currentMessage(),
              "Fehler: Der Einsatz kann nicht beendet werden, solange noch Einheiten "
              "aktiv gebunden sind (Status 3, 4 oder 5).");
    EXPECT_TRUE(backend->window(id) != nullptr);

    // All free: the close succeeds and the master takes the window down.
    for (const char* u : {"u2", "u3"}) {
        await(master().provider()->updateUnitFmsStatus(u, FmsStatus::status2ReadyStation));
    }
    drainLoop();
    find<Gtk::Button>(*view, "workspace-close")->clicked();
    find<Gtk::Button>(*findToplevel("Einsatz beenden und archivieren?"), "EINSATZ BEENDEN")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return backend->window(id) == nullptr; }));
    EXPECT_EQ(master().provider()->findIncident("a")->status(), IncidentStatus::closed);
}

TEST_F(WorkspaceTest, TheEmbeddedFormGoesThroughTheStoreAndLeavesWhenClosed) {
    seedRunningIncident();
    IncidentProvider& store = *master().provider();
    store.selectIncidentForPreparation(*store.findIncident("a"));
    PageStack* pages = dynamic_cast<PageStack*>(find<Gtk::Widget>(*masterWindow, "page-stack"));
    ASSERT_NE(pages, nullptr);
    const size_t depth = pages->depth();
    ScreenContext context{master(), *pages, *masterWindow};
    auto page = std::make_unique<OperationWorkspaceView>(context, OperationWorkspaceView::Form::embedded);
    OperationWorkspaceView* view = page.get();
    pages->push(std::move(page));
    settle();
    toMaster.clear();
    EXPECT_EQ(visibleChild(*view), "content");
    // No handler of its own, no state asked for, no focus signal.
    drainLoop();
    EXPECT_TRUE(toMaster.empty());

    view->logInput().set_text("Nachalarmierung erfolgt");
    view->logInput().activate();
    row(*view, "Florian 1/23")->clicked();
    find<Gtk::Button>(*view->statusDialog(), "Sprechfunk")->clicked();
    ASSERT_TRUE(runLoopUntil(
        [&] { return chronicle("a").back() == "Statusänderung: Florian 1/23 ist jetzt Status Sprechfunk"; }));
    EXPECT_NE(std::find(chronicle("a").begin(), chronicle("a").end(), "Nachalarmierung erfolgt"),
              chronicle("a").end());
    EXPECT_TRUE(toMaster.empty()); // the master's store wrote it itself

    for (const char* u : {"u1", "u2", "u3"}) {
        await(store.updateUnitFmsStatus(u, FmsStatus::status1ReadyRadio));
    }
    settle();
    find<Gtk::Button>(*view, "workspace-close")->clicked();
    find<Gtk::Button>(*findToplevel("Einsatz beenden und archivieren?"), "EINSATZ BEENDEN")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return pages->depth() == depth; }));
    EXPECT_EQ(store.findIncident("a")->status(), IncidentStatus::closed);
}

namespace {
Gtk::Widget* focusIn(Gtk::Window& window) {
    return window.get_focus();
}
} // namespace

TEST_F(WorkspaceTest, TheUnitListByKeyboardAndCallSignsNeverCut) {
    seedRunningIncident();
    const std::string longName = "Florian Harz 1/46-1 Hilfeleistungslöschgruppenfahrzeug";
    await(master().database().saveUnit(makeUnit("u6", longName, FmsStatus::status5RequestSpeak, "a")));
    master().provider()->loadInitialData();
    const int id = openWorkspaceWindow("a");
    Gtk::Window& w = window(id);
    OperationWorkspaceView* view = workspaceIn(id);
    ASSERT_TRUE(runLoopUntil([&] { return view->unitRows().size() == 4 && w.get_visible(); }));
    drainLoop();
    std::vector<Gtk::Button*> rows = view->unitRows();

    // Down and Up go from row to row and stay in the list at its ends.
    rows.front()->grab_focus();
    for (size_t i = 1; i < rows.size() + 2; ++i) {
        pressKey(w, GDK_KEY_Down);
        rows = view->unitRows();
        EXPECT_EQ(focusIn(w), rows[std::min(i, rows.size() - 1)]) << "after " << i << " × Down";
    }
    pressKey(w, GDK_KEY_Up);
    rows = view->unitRows();
    ASSERT_EQ(focusIn(w), rows[rows.size() - 2]);
    // The focused row is marked.
    EXPECT_TRUE(rows[rows.size() - 2]->has_visible_focus());
    EXPECT_TRUE(rows[rows.size() - 2]->get_style_context()->get_state() & Gtk::STATE_FLAG_FOCUSED);

    // A digit sets the focused unit's status; the focus stays on it when the list is rebuilt.
    const std::string unitId = [&] {
        const std::string name = focusIn(w)->get_accessible()->get_name();
        for (const Unit& u : master().provider()->units()) {
            if (u.callsign() == name) {
                return u.id();
            }
        }
        return std::string();
    }();
    ASSERT_FALSE(unitId.empty());
    pressKey(w, GDK_KEY_6);
    ASSERT_TRUE(runLoopUntil([&] { return unit(unitId).currentStatus() == FmsStatus::status6OutOfService; }));
    ASSERT_TRUE(runLoopUntil([&] {
        Gtk::Widget* focused = focusIn(w);
        return focused && focused->get_accessible()->get_name() == unit(unitId).callsign();
    }));

    // Enter opens the status dialog, whose digits work too.
    pressKey(w, GDK_KEY_Return);
    ASSERT_TRUE(runLoopUntil([&] { return view->statusDialog() && view->statusDialog()->get_visible(); }));
    pressKey(*view->statusDialog(), GDK_KEY_2);
    ASSERT_TRUE(runLoopUntil([&] { return unit(unitId).currentStatus() == FmsStatus::status2ReadyStation; }));
    EXPECT_FALSE(view->statusDialog()->get_visible());

    // The long call sign is shown whole beside its chip.
    Gtk::Button* longRow = row(*view, longName);
    ASSERT_NE(longRow, nullptr);
    auto* name = find<Gtk::Label>(*longRow, "unit-callsign");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->get_text(), longName);
    ASSERT_TRUE(runLoopUntil([&] { return name->get_mapped() && name->get_allocated_width() > 1; }));
    EXPECT_FALSE(name->get_layout()->is_ellipsized());
    int width = 0, height = 0;
    name->get_layout()->get_pixel_size(width, height);
    EXPECT_LE(width, name->get_allocated_width());
    EXPECT_LE(height, name->get_allocated_height());
    rows = view->unitRows();
    rows.front()->grab_focus();
    pressKey(w, GDK_KEY_Down);
    saveScreenshot(w, "workspace-keyboard");
}

namespace {
std::vector<std::string> mapLines(MapView& map) {
    return map.notices();
}

} // namespace

// The geocoder down, answering 500 or garbage, then back: the lookup is tried again by itself with
// growing pauses, the map says so in one German line, and the pin comes without anyone touching
// the program. An address that is not found is another line and is not retried by itself.
TEST_F(WorkspaceTest, AFailedLookupIsRetriedByItselfUntilThePinComes) {
    geocodeStatus = 500;
    geocodeAnswer = "Internal Server Error";
    seedRunningIncident();
    TestTimers timers;
    OperationWorkspaceView* view = pushEmbeddedWorkspace(timers.timer());
    MapView& map = *view->mapView();

    ASSERT_TRUE(runLoopUntil([&] { return server.count("/search") == 1 && !view->lookupUnderWay(); }));
    EXPECT_EQ(mapLines(map), std::vector<std::string>{OperationWorkspaceView::kLookupFailedNotice});
    const std::vector<std::string> read = accessibleChildNames(map); // what a screen reader finds
    EXPECT_NE(std::find(read.begin(), read.end(), OperationWorkspaceView::kLookupFailedNotice), read.end());
    // Garbage with status 200 is a failure too; the pauses grow.
    geocodeStatus = 200;
    geocodeAnswer = "<html>Bitte anmelden</html>";
    std::vector<long long> pauses;
    for (int i = 0; i < 5; ++i) {
        pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(timers.fireNext()).count());
        ASSERT_TRUE(
            runLoopUntil([&] { return server.count("/search") == i + 2 && !view->lookupUnderWay(); }));
        EXPECT_FALSE(view->position().has_value());
    }
    EXPECT_EQ(pauses, (std::vector<long long>{5, 10, 20, 40, 60}));
    EXPECT_EQ(mapLines(map), std::vector<std::string>{OperationWorkspaceView::kLookupFailedNotice});

    // Back: the next try finds it, the pin is there, the line is gone and nothing is pending.
    geocodeAnswer = "[{\"lat\":\"52.5163\",\"lon\":\"13.3777\"}]";
    EXPECT_EQ(timers.fireNext(), std::chrono::seconds(60));
    ASSERT_TRUE(runLoopUntil([&] { return view->position().has_value(); }));
    EXPECT_EQ(map.markers().size(), 1u);
    EXPECT_TRUE(mapLines(map).empty());
    EXPECT_TRUE(timers.waiting().empty());
}

TEST_F(WorkspaceTest, AnAddressNotFoundSaysSoAndIsNotRetriedByItself) {
    geocodeAnswer = "[]";
    seedRunningIncident();
    TestTimers timers;
    OperationWorkspaceView* view = pushEmbeddedWorkspace(timers.timer());
    ASSERT_TRUE(runLoopUntil([&] { return server.count("/search") == 1 && !view->lookupUnderWay(); }));
    EXPECT_EQ(mapLines(*view->mapView()), std::vector<std::string>{OperationWorkspaceView::kNotFoundNotice});
    EXPECT_TRUE(timers.waiting().empty());
}

TEST_F(WorkspaceTest, APointerDragMovesTheHandleAllTheWayAndTheWindowKeepsItsSize) {
    seedRunningIncident();
    const int id = openWorkspaceWindow("a");
    OperationWorkspaceView* view = workspaceIn(id);
    ASSERT_TRUE(runLoopUntil([&] { return visibleChild(*view) == "content"; }));
    Gtk::Window& w = window(id);
    w.move(0, 0);
    w.resize(1280, 720);
    ASSERT_TRUE(runLoopUntil([&] { return w.get_allocated_width() == 1280; }));
    drainLoop();
    auto* handle = find<Gtk::Widget>(*view, "drag-handle");
    ASSERT_NE(handle, nullptr);
    int hx = 0, hy = 0, ox = 0, oy = 0;
    ASSERT_TRUE(runLoopUntil([&] {
        return handle->get_mapped() &&
               handle->translate_coordinates(w, 3, handle->get_allocated_height() / 2, hx, hy) && hx > 100;
    })) << hx;
    w.get_window()->get_origin(ox, oy);
    ASSERT_GE(oy + hy, 0);
    auto xdotool = [&](const std::string& args) {
        const std::string command = "xdotool " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        (void)runLoopUntil([] { return false; }, 40); // the events come back through X
    };
    // Press on the handle, move left in steps (each step one motion event), release: the handle
    // follows every step, to the far-left limit, and the window stays 1280 wide.
    xdotool("mousemove --sync " + std::to_string(ox + hx) + " " + std::to_string(oy + hy) + " mousedown 1");
    double last = view->weights().chronicle;
    for (int step = 1; step <= 22; ++step) {
        xdotool("mousemove --sync " + std::to_string(ox + hx - step * 40) + " " + std::to_string(oy + hy));
        EXPECT_LE(view->weights().chronicle, last) << "step " << step;
        last = view->weights().chronicle;
    }
    xdotool("mouseup 1");
    EXPECT_DOUBLE_EQ(view->weights().chronicle, PanelWeights::kMin);
    EXPECT_DOUBLE_EQ(view->weights().map, PanelWeights::kMax);
    drainLoop();
    EXPECT_EQ(w.get_allocated_width(), 1280);
    for (Gtk::Widget* c : allWidgets(*view)) {
        int mn = 0, nat = 0;
        c->get_preferred_width(mn, nat);
        if (mn > 60)
            std::cerr << "MINW " << G_OBJECT_TYPE_NAME(c->gobj()) << " " << std::string(c->get_name()) << " "
                      << mn << "\n";
    }
    // Moving without a button afterwards moves nothing.
    xdotool("mousemove --sync " + std::to_string(ox + hx + 200) + " " + std::to_string(oy + hy));
    EXPECT_DOUBLE_EQ(view->weights().chronicle, PanelWeights::kMin);
}
