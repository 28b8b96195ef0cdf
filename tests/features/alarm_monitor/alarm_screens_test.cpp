// The road of one alarm on screen: overview, launch, alarm monitor, overlay, speech.
#include "core/protocol/master_protocol.h"
#include "features/alarm_monitor/views/alarm_monitor_view.h"
#include "features/incidents/views/incident_overview_view.h"
#include "fixtures.h"
#include "gui_support.h"
#include "recording_speech.h"
#include "ui/widgets/drawn_items.h"
#include "ui/widgets/text_layouts.h"

#include <cairomm/surface.h>
#include <gtkmm/drawingarea.h>

#include <cmath>

#include <gtkmm/checkbutton.h>
#include <gtkmm/dialog.h>

using namespace feldora;
using namespace feldora::test;

namespace {

struct AlarmScreensTest : GuiFixture {
    IncidentOverviewView* overview = nullptr;
    int overviewId = -1;

    void openOverview() {
        startMaster();
        overviewId = openFromLauncher("Einsatzübersicht");
        overview = find<IncidentOverviewView>(window(overviewId), "incident-overview");
        ASSERT_NE(overview, nullptr);
    }
    Gtk::Button* startButtonOf(const std::string& number) {
        for (Gtk::EventBox* card : findAllNamed<Gtk::EventBox>(*overview, "overview-card")) {
            if (card->get_accessible()->get_name().rfind(number, 0) == 0) {
                return find<Gtk::Button>(*card, "EINSATZ STARTEN");
            }
        }
        return nullptr;
    }
};

struct Recorded {
    std::string method;
    Value argument;
};

// The program's windows with a speech pipeline that keeps what it is given, and a count of the
// announcement requests the master receives.
struct AnnouncementTest : AlarmScreensTest {
    std::shared_ptr<RecordingSpeech> speech = std::make_shared<RecordingSpeech>();
    int requests = 0;

    void SetUp() override {
        AlarmScreensTest::SetUp();
        backend->setSpeech(speech);
    }
    // After the master has started: every message to it passes the count on its way.
    void countRequests() {
        MasterProtocol* protocol = master().masterProtocol();
        ASSERT_NE(protocol, nullptr);
        backend->facility().setMethodHandler(
            0, [this, protocol](const std::string& method, SharedValue argument, int sender) {
                requests += method == "trigger_alarm_audio" ? 1 : 0;
                return protocol->handleMessage(method, std::move(argument), sender);
            });
    }
    AlarmMonitorView* openMonitor() {
        int id = openFromLauncher("Alarm-Monitor");
        return id < 0 ? nullptr : find<AlarmMonitorView>(window(id), "alarm-monitor");
    }
    void launch(const std::string& number, const std::vector<std::string>& units) {
        Gtk::Button* start = startButtonOf(number);
        ASSERT_NE(start, nullptr) << number;
        start->clicked();
        ASSERT_NE(overview->firstUnitDialog(), nullptr);
        for (const std::string& unit : units) {
            find<Gtk::CheckButton>(*overview->firstUnitDialog(), unit)->set_active(true);
        }
        find<Gtk::Button>(*overview->firstUnitDialog(), "EINSATZ SCHARF SCHALTEN")->clicked();
    }
    // Runs the windows for a while: the monitors' one-second ticks come and go.
    static void runFor(int ms) {
        const gint64 until = g_get_monotonic_time() + gint64(ms) * 1000;
        runLoopUntil([&] { return g_get_monotonic_time() >= until; }, ms + 1000);
    }
    std::vector<std::string> shownOn(AlarmMonitorView& monitor) {
        std::vector<std::string> ids;
        for (const Incident& i : monitor.overlay().displayedAlarms()) {
            ids.push_back(i.id());
        }
        return ids;
    }
};

} // namespace

TEST_F(AlarmScreensTest, OverviewFilterAndOrder) {
    seedDatabase({makeUnit("u1", "F1", FmsStatus::status3Assigned, "b")},
                 {makeIncident("a", "2026-9", IncidentStatus::dispatched),
                  makeIncident("b", "2026-10", IncidentStatus::active, {makeUnit("u1", "F1")}),
                  makeIncident("c", "2026-11", IncidentStatus::closed),
                  makeIncident("d", "2026-12", IncidentStatus::dispatched)});
    openOverview();
    struct Case {
        int segment;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{{0, {"b", "a", "d"}}, {1, {"a", "d"}}, {2, {"b"}}, {3, {"c"}}}) {
        overview->filterBar().select(c.segment);
        settle();
        EXPECT_EQ(overview->listedIncidentIds(), c.expected) << c.segment;
    }
    overview->filterBar().select(0);
    settle();
    auto counts = findAllNamed<Gtk::Label>(*overview, "unit-count");
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0]->get_text(), "1 Fzg.");
    EXPECT_EQ(counts[1]->get_text(), "0 Fzg.");

    // A change of one incident makes its card anew; the others stay as they are.
    auto cardOf = [&](const std::string& number) -> Gtk::Widget* {
        for (Gtk::EventBox* card : findAllNamed<Gtk::EventBox>(*overview, "overview-card")) {
            if (card->get_accessible()->get_name().rfind(number, 0) == 0) {
                return card;
            }
        }
        return nullptr;
    };
    Gtk::Widget* unchanged = cardOf("2026-9");
    Gtk::Widget* changed = cardOf("2026-12");
    ASSERT_NE(unchanged, nullptr);
    await(
        master().provider()->saveIncident(master().provider()->findIncident("d")->copy({.keyword = "TH 1"})));
    ASSERT_TRUE(runLoopUntil([&] { return cardOf("2026-12 - TH 1") != nullptr; }));
    EXPECT_EQ(cardOf("2026-9"), unchanged);
    EXPECT_NE(cardOf("2026-12"), changed);
}

TEST_F(AlarmScreensTest, LaunchSendsItsMessagesInOrder) {
    seedDatabase({makeUnit("u1", "Florian 1", FmsStatus::status2ReadyStation),
                  makeUnit("u2", "Florian 2", FmsStatus::status1ReadyRadio),
                  makeUnit("u3", "Florian 3", FmsStatus::status3Assigned),
                  makeUnit("u4", "Florian 4", FmsStatus::status2ReadyStation, "x")},
                 {makeIncident("a", "2026-001"),
                  makeIncident("x", "2026-002", IncidentStatus::active, {makeUnit("u4", "Florian 4")})});
    openOverview();
    // A recording master stands in for the real one.
    std::vector<Recorded> recorded;
    backend->facility().setMethodHandler(
        0, plainHandler([&](const std::string& m, Value arg, int) -> Task<Value> {
            recorded.push_back({m, arg});
            return readyTask(Value(true));
        }));
    ASSERT_NE(startButtonOf("2026-001"), nullptr);
    startButtonOf("2026-001")->clicked();
    Gtk::Dialog* dialog = overview->firstUnitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "Erstalarme festlegen: 2026-001");
    // Offered: free units in status 1 or 2 only.
    EXPECT_NE(find<Gtk::CheckButton>(*dialog, "Florian 1"), nullptr);
    EXPECT_NE(find<Gtk::CheckButton>(*dialog, "Florian 2"), nullptr);
    EXPECT_EQ(find<Gtk::CheckButton>(*dialog, "Florian 3"), nullptr);
    EXPECT_EQ(find<Gtk::CheckButton>(*dialog, "Florian 4"), nullptr);
    // Ticking order kept; unticked and ticked again goes to the end.
    find<Gtk::CheckButton>(*dialog, "Florian 1")->set_active(true);
    find<Gtk::CheckButton>(*dialog, "Florian 2")->set_active(true);
    find<Gtk::CheckButton>(*dialog, "Florian 1")->set_active(false);
    find<Gtk::CheckButton>(*dialog, "Florian 1")->set_active(true);
    EXPECT_EQ(overview->firstUnitSelection(), (std::vector<std::string>{"u2", "u1"}));
    find<Gtk::Button>(*dialog, "EINSATZ SCHARF SCHALTEN")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return recorded.size() == 4; }));
    EXPECT_EQ(recorded[0].method, "ipc_assign_units");
    EXPECT_EQ(recorded[0].argument, (Value{{"incidentId", "a"}, {"unitIds", {"u2", "u1"}}}));
    EXPECT_EQ(recorded[1].method, "set_focused_incident");
    EXPECT_EQ(recorded[2].method, "ipc_activate_incident");
    EXPECT_EQ(recorded[2].argument, (Value{{"incidentId", "a"}}));
    EXPECT_EQ(recorded[3].method, "create_window");
    EXPECT_EQ(recorded[3].argument, (Value{{"type", "incident_workspace"}, {"data", {{"incidentId", "a"}}}}));

    // Cancel sends nothing.
    recorded.clear();
    startButtonOf("2026-001")->clicked();
    find<Gtk::Button>(*overview->firstUnitDialog(), "Abbrechen")->clicked();
    settle();
    EXPECT_TRUE(recorded.empty());
}

TEST_F(AlarmScreensTest, AlarmMonitorBoardAndEmptyText) {
    Unit::Fields f = makeUnit("u1", "Florian 1", FmsStatus::status5RequestSpeak, "gone").fields();
    f.statusTimestamp = DateTime::fromMicros(DateTime::now().micros() - 90'000'000);
    seedDatabase({Unit(f), makeUnit("u0", "Florian 0", FmsStatus::status3Assigned, "a")},
                 {makeIncident("a", "2026-001", IncidentStatus::dispatched, {makeUnit("u0", "Florian 0")})});
    startMaster();
    int id = openFromLauncher("Alarm-Monitor");
    auto* monitor = find<AlarmMonitorView>(window(id), "alarm-monitor");
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return monitor->board().cardCount() == 2; }));
    auto first = monitor->board().cardTexts(0);
    EXPECT_EQ(first[0], "Florian 0");
    EXPECT_EQ(first[2], "2026-001 | B3 Wohnungsbrand");
    EXPECT_EQ(first[3], "STATUS 3 - EINSATZ ÜBERNOMMEN");
    auto second = monitor->board().cardTexts(1);
    EXPECT_EQ(second[1].substr(0, second[1].find("seit")), "HLF 20  •  ");
    EXPECT_TRUE(second[1].ends_with("seit 01:30") || second[1].ends_with("seit 01:31")) << second[1];
    EXPECT_EQ(second[2], "") << "an incident the store does not hold: no line";
    EXPECT_TRUE(monitor->board().hasSpeakRequest());
}

TEST_F(AlarmScreensTest, LaunchRaisesTheAlarmCardAndTheSpeech) {
    TempDir speechOut;
    backend->setSpeechDirs(FELDORA_BUILD_DIR, speechOut.path());
    // Status since a few minutes ago, as on a training day (the picture is kept as a screenshot).
    const DateTime since = DateTime::fromMicros(DateTime::now().micros() - 7 * 60 * 1000000LL);
    seedDatabase({makeUnit("u1", "Florian Harz 1/46-1", FmsStatus::status2ReadyStation, std::nullopt, since),
                  makeUnit("u2", "Florian 2", FmsStatus::status2ReadyStation, std::nullopt, since),
                  makeUnit("u3", "Florian Harz 2/44-1", FmsStatus::status1ReadyRadio, std::nullopt, since)},
                 {makeIncident("a", "2026-001")});
    LogCapture log;
    openOverview();
    int monitorId = openFromLauncher("Alarm-Monitor");
    auto* monitor = find<AlarmMonitorView>(window(monitorId), "alarm-monitor");
    ASSERT_NE(monitor, nullptr);
    settle();
    // At rest the frame clock rests too: nothing on the board moves.
    EXPECT_FALSE(monitor->animating());
    startButtonOf("2026-001")->clicked();
    find<Gtk::CheckButton>(*overview->firstUnitDialog(), "Florian 2")->set_active(true);
    find<Gtk::Button>(*overview->firstUnitDialog(), "EINSATZ SCHARF SCHALTEN")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return monitor->overlay().displayedAlarms().size() == 1; }, 10000));
    EXPECT_EQ(monitor->overlay().displayedAlarms()[0].id(), "a");
    // The card glows: the frame clock runs and the glow grows and shrinks.
    EXPECT_TRUE(monitor->animating());
    const double glow = monitor->overlay().pulse();
    EXPECT_TRUE(runLoopUntil([&] { return std::abs(monitor->overlay().pulse() - glow) > 1; }, 3000));
    EXPECT_TRUE(runLoopUntil([&] { return log.contains("ORCHESTRATOR: Gong gestartet."); }, 10000));
    EXPECT_TRUE(log.contains("[Master IPC] trigger_alarm_audio: Delegiere Text an Orchestrator."));
    // The speech layer writes its WAV (the speech itself follows 3 s later).
    EXPECT_TRUE(runLoopUntil(
        [&] {
            return g_file_test((speechOut.path() + "/piper_alarm_1.wav").c_str(), G_FILE_TEST_IS_REGULAR);
        },
        20000));
    EXPECT_EQ(master().provider()->findIncident("a")->status(), IncidentStatus::active);
    EXPECT_EQ(master().provider()->findUnit("u2")->assignedIncidentId(), "a");
    saveScreenshot(window(monitorId), "alarm-monitor");
}

TEST_F(AlarmScreensTest, BoardAndAlarmCardsAreReadableByAssistiveTechnologies) {
    seedDatabase({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2")},
                 {makeIncident("a", "2026-001"), makeIncident("b", "2026-002")});
    openOverview();
    int monitorId = openFromLauncher("Alarm-Monitor");
    auto* monitor = find<AlarmMonitorView>(window(monitorId), "alarm-monitor");
    ASSERT_NE(monitor, nullptr);
    settle();
    EXPECT_EQ(accessibleChildNames(monitor->board()),
              (std::vector<std::string>{"Florian 1, STATUS 2 - FREI AUF WACHE",
                                        "Florian 2, STATUS 2 - FREI AUF WACHE"}));
    EXPECT_TRUE(accessibleChildNames(monitor->overlay()).empty());

    startButtonOf("2026-001")->clicked();
    find<Gtk::CheckButton>(*overview->firstUnitDialog(), "Florian 2")->set_active(true);
    find<Gtk::Button>(*overview->firstUnitDialog(), "EINSATZ SCHARF SCHALTEN")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return monitor->overlay().displayedAlarms().size() == 1; }, 10000));
    // The card says what is drawn on it; the board follows the new status.
    EXPECT_EQ(accessibleChildNames(monitor->overlay()),
              (std::vector<std::string>{"EINSATZALARM: B3 Wohnungsbrand, Hauptstraße 1, Musterstadt"}));
    AtkObject* card =
        atk_object_ref_accessible_child(gtk_widget_get_accessible(GTK_WIDGET(monitor->overlay().gobj())), 0);
    ASSERT_NE(card, nullptr);
    EXPECT_STREQ(atk_object_get_description(card), "Alarmierte Einheiten: Florian 2");
    g_object_unref(card);
    // The board's card of the bound unit names its incident, as drawn.
    EXPECT_TRUE(runLoopUntil([&] {
        AtkObject* second = atk_object_ref_accessible_child(
            gtk_widget_get_accessible(GTK_WIDGET(monitor->board().gobj())), 1);
        const std::string description = second ? atk_object_get_description(second) : "";
        if (second) {
            g_object_unref(second);
        }
        return description == "HLF 20, 2026-001 | B3 Wohnungsbrand";
    }));
}

// A wall monitor opened in the middle of an exercise shows the running incident at once and
// announces it once; changes that alarm nothing (a free unit reports status 1, a channel is added)
// leave it at that.
TEST_F(AnnouncementTest, AMonitorOpenedDuringARunningIncidentShowsItAtOnceAndAlarmsItOnce) {
    seedDatabase({makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a"), makeUnit("u2", "Florian 2")},
                 {makeIncident("a", "2026-001", IncidentStatus::active, {makeUnit("u1", "Florian 1")}),
                  makeIncident("b", "2026-002")});
    startMaster();
    countRequests();
    const gint64 opened = g_get_monotonic_time();
    AlarmMonitorView* monitor = openMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return !monitor->overlay().displayedAlarms().empty(); }, 3000));
    EXPECT_LE(g_get_monotonic_time() - opened, 1'000'000) << "the card came later than a second";
    EXPECT_EQ(shownOn(*monitor), std::vector<std::string>{"a"});
    ASSERT_TRUE(runLoopUntil([&] { return speech->spoken.size() == 1; }));
    EXPECT_EQ(speech->spoken[0], "Achtung . . . . Einsatz . . . . Es rücken aus . . Florian 1. Stichwort B3 "
                                 "Wohnungsbrand. Einsatzort Hauptstraße 1, Musterstadt.");

    WindowChannel& channel = master().channel();
    await(channel.invokeMethod(0, "update_unit_status", Value{{"unitId", "u2"}, {"statusIndex", 0}}));
    await(channel.invokeMethod(0, "ipc_save_radio_channel",
                               RadioChannel("c9", "TMO 309", std::nullopt).toMap()));
    ASSERT_TRUE(runLoopUntil([&] {
        return monitor->board().cardCount() == 2 &&
               monitor->board().cardTexts(1)[3].rfind("STATUS 1", 0) == 0;
    }));
    runFor(2200);
    EXPECT_EQ(requests, 1) << "asked again at a change that alarms nothing";
    EXPECT_EQ(speech->spoken.size(), 1u);
    EXPECT_EQ(shownOn(*monitor), std::vector<std::string>{"a"});
}

// A monitor screen made on a store that already holds the running incident, and that no change
// notifies afterwards, alarms at its first one-second tick. The alarm was spoken already: the
// second monitor's request is not spoken again.
TEST_F(AnnouncementTest, WithoutANotificationTheFirstTickAlarms) {
    seedDatabase({makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a")},
                 {makeIncident("a", "2026-001", IncidentStatus::active, {makeUnit("u1", "Florian 1")})});
    startMaster();
    countRequests();
    const int id = openFromLauncher("Alarm-Monitor");
    ASSERT_TRUE(runLoopUntil([&] { return speech->spoken.size() == 1; }));
    settle();
    Gtk::Window wall;
    AlarmMonitorView second(ScreenContext{*backend->instance(id), backend->app(id)->pages(), wall});
    wall.add(second);
    wall.show_all();
    settle();
    EXPECT_TRUE(second.overlay().displayedAlarms().empty()) << "nothing runs the check at creation";
    // A seconds timer's first tick comes within two seconds.
    ASSERT_TRUE(runLoopUntil([&] { return !second.overlay().displayedAlarms().empty(); }, 3000));
    EXPECT_EQ(shownOn(second), std::vector<std::string>{"a"});
    runFor(1200);
    EXPECT_EQ(requests, 2) << "each monitor asks once";
    EXPECT_EQ(speech->spoken.size(), 1u) << "one alarm, spoken once";
}

// One launch from the overview with an alarm monitor open: one request, one announcement, spoken
// with the units bound at the launch.
TEST_F(AnnouncementTest, OneLaunchWithAnAlarmMonitorAndAnOverviewOpenIsAnnouncedOnce) {
    seedDatabase({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2")}, {makeIncident("a", "2026-001")});
    openOverview();
    countRequests();
    AlarmMonitorView* monitor = openMonitor();
    ASSERT_NE(monitor, nullptr);
    settle();
    launch("2026-001", {"Florian 2"});
    ASSERT_TRUE(runLoopUntil([&] { return shownOn(*monitor) == std::vector<std::string>{"a"}; }, 10000));
    // The workspace opens, asks for the state and sets its focus; the monitor ticks on.
    ASSERT_TRUE(runLoopUntil([&] { return backend->facility().subWindowIds().size() == 3; }, 10000));
    runFor(2200);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(speech->spoken, std::vector<std::string>{
                                  "Achtung . . . . Einsatz . . . . Es rücken aus . . Florian 2. Stichwort B3 "
                                  "Wohnungsbrand. Einsatzort Hauptstraße 1, Musterstadt."});
}

// Two incidents alike in keyword and address, launched without units seconds apart: the same text
// twice, and two alarms, so two announcements.
TEST_F(AnnouncementTest, TwoIncidentsWithTheSameKeywordAndAddressAreBothAnnounced) {
    seedDatabase({makeUnit("u1", "Florian 1")},
                 {makeIncident("a", "2026-001"), makeIncident("b", "2026-002")});
    openOverview();
    countRequests();
    AlarmMonitorView* monitor = openMonitor();
    ASSERT_NE(monitor, nullptr);
    settle();
    launch("2026-001", {});
    ASSERT_TRUE(runLoopUntil([&] { return speech->spoken.size() == 1; }, 10000));
    runFor(2000);
    launch("2026-002", {});
    ASSERT_TRUE(runLoopUntil([&] { return shownOn(*monitor).size() == 2; }, 10000));
    EXPECT_TRUE(runLoopUntil([&] { return speech->spoken.size() == 2; }, 3000));
    ASSERT_EQ(speech->spoken.size(), 2u);
    EXPECT_EQ(speech->spoken[0], speech->spoken[1]);
    EXPECT_EQ(speech->spoken[0], "Achtung . . . . Einsatz . . . . Es rücken aus . . die alarmierten Kräfte. "
                                 "Stichwort B3 Wohnungsbrand. Einsatzort Hauptstraße 1, Musterstadt.");
    EXPECT_EQ(requests, 2);
}

// On a wall screen the board, its cards and the title grow with the window beyond 1280 × 720; a
// smaller window keeps the layout as it is.
TEST_F(AlarmScreensTest, WallScreenBoardGrowsWithTheWindow) {
    seedDatabase({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2")}, {});
    startMaster();
    int id = openFromLauncher("Alarm-Monitor");
    Gtk::Window& w = window(id);
    auto* monitor = find<AlarmMonitorView>(w, "alarm-monitor");
    ASSERT_NE(monitor, nullptr);
    auto extents = [&](size_t index) {
        AtkObject* card = atk_object_ref_accessible_child(
            gtk_widget_get_accessible(GTK_WIDGET(monitor->board().gobj())), int(index));
        gint x = 0, y = 0, width = 0, height = 0;
        atk_component_get_extents(ATK_COMPONENT(card), &x, &y, &width, &height, ATK_XY_WINDOW);
        g_object_unref(card);
        return std::vector<int>{x, y, width, height};
    };
    auto titleHeight = [&] {
        auto* title = find<Gtk::Label>(*monitor, "alarm-monitor-title");
        int minimum = 0, natural = 0;
        title->get_preferred_height(minimum, natural);
        return natural;
    };
    auto resize = [&](int width, int height) {
        w.resize(width, height);
        EXPECT_TRUE(runLoopUntil([&] { return w.get_allocated_width() == width; }));
        settle();
    };
    resize(1280, 720);
    const std::vector<int> card = extents(1);
    const int title = titleHeight();
    // 1920 × 1080 is 1.5 times 1280 × 720: the second card is one and a half times as large, and
    // the title's text grows (restyled after the new size).
    resize(1920, 1080);
    saveScreenshot(w, "alarm-monitor-wall");
    const std::vector<int> wallCard = extents(1);
    EXPECT_NEAR(wallCard[2], card[2] * 1.5, 2);
    EXPECT_NEAR(wallCard[3], card[3] * 1.5, 2);
    EXPECT_TRUE(runLoopUntil([&] { return titleHeight() > title * 1.2; }))
        << titleHeight() << " vs " << title;
    // Smaller than 1280 × 720: nothing is scaled down (the board lays its cards out in the width
    // there is, as it always did), and the title is as large as at first again.
    resize(1000, 600);
    EXPECT_NEAR(extents(1)[2], (1000 - 4 * UnitBoard::kGap) / 3, 2);
    EXPECT_TRUE(runLoopUntil([&] { return titleHeight() == title; })) << titleHeight() << " vs " << title;
}

// A drawn text is laid out once and drawn again from its kept layout; another width or text is
// another layout, and layouts unused for a while go.
TEST(TextLayouts, KeepsALayoutWhileItsTextAndWidthAreUnchanged) {
    Gtk::DrawingArea area;
    TextLayouts texts(area);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 200, 100);
    auto cr = Cairo::Context::create(surface);
    const double h = texts.draw(cr, "<b>Florian 1</b>", 0, 0, 150);
    EXPECT_GT(h, 0);
    for (int frame = 0; frame < 10; ++frame) {
        texts.nextFrame();
        EXPECT_EQ(texts.draw(cr, "<b>Florian 1</b>", 0, 0, 150), h);
    }
    EXPECT_EQ(texts.size(), 1u);
    texts.draw(cr, "<b>Florian 1</b>", 0, 0, 120);
    texts.draw(cr, "Florian 2", 0, 0, 150);
    EXPECT_EQ(texts.size(), 3u);
    for (int frame = 0; frame < 400; ++frame) {
        texts.nextFrame();
        texts.draw(cr, "Florian 2", 0, 0, 150);
    }
    EXPECT_EQ(texts.size(), 1u);
}

// A call sign longer than its place is laid out whole: wrapped between its words or drawn
// smaller, never wider or higher than the place, never cut; where it fits it stays as it is.
TEST(TextLayouts, FitsALongCallSignIntoItsPlaceWhole) {
    Gtk::DrawingArea area;
    TextLayouts texts(area);
    const std::string callsign = "<b><span size='x-large'>Florian Quedlinburg 1/46-1</span></b>";
    const TextFit natural = texts.fit(callsign, 2000, 200);
    ASSERT_EQ(natural.lines, 1);
    EXPECT_EQ(natural.scale, 1.0);
    struct Case {
        const char* name;
        double width, height;
        int lines;    // expected lines (0: any)
        bool smaller; // drawn below its own size
    };
    const double w = natural.width, h = natural.height;
    for (const Case& c :
         std::vector<Case>{{"room enough", w + 10, h + 2, 1, false},
                           {"two lines' room, too narrow for one", w * 0.85, h * 2.2, 2, false},
                           {"one line's room, too narrow", w * 0.7, h * 1.1, 1, true},
                           {"narrow and low", w * 0.35, h * 1.6, 0, true},
                           {"right aligned", w * 0.8, h * 1.1, 1, true}}) {
        SCOPED_TRACE(c.name);
        const Pango::Alignment align =
            std::string(c.name) == "right aligned" ? Pango::ALIGN_RIGHT : Pango::ALIGN_LEFT;
        const TextFit fit = texts.fit(callsign, c.width, c.height, 0.5, align);
        EXPECT_TRUE(fit.whole);
        EXPECT_TRUE(fit.wordsWhole);
        EXPECT_LE(fit.left + fit.width, c.width + 0.5);
        EXPECT_LE(fit.height, c.height + 0.5);
        EXPECT_GE(fit.scale, 0.5);
        if (c.lines) {
            EXPECT_EQ(fit.lines, c.lines);
        }
        EXPECT_EQ(fit.scale < 1.0, c.smaller) << fit.scale;
        // What is drawn is what was measured.
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 400, 200);
        auto cr = Cairo::Context::create(surface);
        const TextFit drawn = texts.drawFitted(cr, callsign, 0, 0, c.width, c.height, 0.5, align);
        EXPECT_EQ(drawn.width, fit.width);
        EXPECT_EQ(drawn.lines, fit.lines);
    }
    // Narrower than its longest word at half its size, with room in height: smaller still, and
    // no word broken inside.
    const TextFit narrow = texts.fit(callsign, w * 0.15, h * 3);
    EXPECT_TRUE(narrow.whole);
    EXPECT_TRUE(narrow.wordsWhole);
    EXPECT_LT(narrow.scale, 0.5);
    EXPECT_LE(narrow.left + narrow.width, w * 0.15 + 0.5);
    EXPECT_LE(narrow.height, h * 3 + 0.5);
    // A place no text fits: the last line is cut, and the fit says so.
    const TextFit tiny = texts.fit(callsign, w * 0.1, h * 0.6);
    EXPECT_FALSE(tiny.whole);
}

namespace {

struct WallTextsTest : AlarmScreensTest {
    // The accessible of a drawn item (or of one of its parts).
    static std::vector<AtkObject*> childrenOf(AtkObject* parent) {
        std::vector<AtkObject*> out;
        for (gint i = 0; i < atk_object_get_n_accessible_children(parent); ++i) {
            out.push_back(atk_object_ref_accessible_child(parent, i));
        }
        return out;
    }
    static void release(std::vector<AtkObject*>& objects) {
        for (AtkObject* o : objects) {
            g_object_unref(o);
        }
        objects.clear();
    }
    static GdkRectangle extentsOf(AtkObject* object) {
        GdkRectangle r{};
        atk_component_get_extents(ATK_COMPONENT(object), &r.x, &r.y, &r.width, &r.height, ATK_XY_WINDOW);
        return r;
    }
    static bool showing(AtkObject* object) {
        AtkStateSet* states = atk_object_ref_state_set(object);
        const bool shown = atk_state_set_contains_state(states, ATK_STATE_SHOWING);
        g_object_unref(states);
        return shown;
    }
    static bool inside(const GdkRectangle& inner, const GdkRectangle& outer) {
        return inner.width > 0 && inner.height > 0 && inner.x >= outer.x - 1 && inner.y >= outer.y - 1 &&
               inner.x + inner.width <= outer.x + outer.width + 1 &&
               inner.y + inner.height <= outer.y + outer.height + 1;
    }
};

std::string longCallsign(int n) {
    return "Florian Quedlinburg 1/46-" + std::to_string(n);
}

} // namespace

// Twelve units with long call signs bound to an alarmed incident, on a wall screen of 960 × 540
// and of 1920 × 1080: every call sign on the board and on the card is read whole, drawn within its
// card and the window, and no text is laid out wider or higher than its place; the card holds
// priority, radio channel, reporter, remarks and since when the alarm runs, and either every unit
// or the number of those it cannot show.
TEST_F(WallTextsTest, EveryCallSignIsWholeOnTheBoardAndTheAlarmCard) {
    std::vector<Unit> units;
    for (int i = 1; i <= 12; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "u%02d", i);
        units.push_back(makeUnit(id, longCallsign(i), FmsStatus::status3Assigned, "a"));
    }
    Incident::Fields f = makeIncident("a", "2026-001", IncidentStatus::active, units, "c1").fields();
    f.remarks = "Zufahrt über den Hof, Hydrant vor dem Haus";
    std::vector<Incident> incidents = {Incident(f)};
    for (const char* id : {"b", "c", "d"}) {
        incidents.push_back(makeIncident(id, std::string("2026-00") + id, IncidentStatus::dispatched));
    }
    seedDatabase(units, incidents, {RadioChannel("c1", "TMO 301", std::string("a"))});
    startMaster();
    const int id = openFromLauncher("Alarm-Monitor");
    Gtk::Window& w = window(id);
    auto* monitor = find<AlarmMonitorView>(w, "alarm-monitor");
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return monitor->overlay().displayedAlarms().size() == 1; }, 5000));

    AtkObject* board = gtk_widget_get_accessible(GTK_WIDGET(monitor->board().gobj()));
    AtkObject* overlay = gtk_widget_get_accessible(GTK_WIDGET(monitor->overlay().gobj()));
    auto resize = [&](int width, int height) {
        w.resize(width, height);
        ASSERT_TRUE(runLoopUntil([&] { return w.get_allocated_width() == width; }));
        settle();
    };
    auto windowArea = [&] {
        return GdkRectangle{0, 0, w.get_allocated_width(), w.get_allocated_height()};
    };

    // The board: each card's call sign and status line whole, within the card where shown.
    auto checkBoard = [&] {
        std::vector<AtkObject*> cards = childrenOf(board);
        ASSERT_EQ(cards.size(), 12u);
        // Sorted by call sign as text: 1/46-1, 1/46-10, 1/46-11, 1/46-12, 1/46-2, …
        std::vector<std::string> sorted;
        for (int i = 1; i <= 12; ++i) {
            sorted.push_back(longCallsign(i));
        }
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < cards.size(); ++i) {
            std::vector<AtkObject*> parts = childrenOf(cards[i]);
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_EQ(atk_object_get_name(parts[0]), sorted[i]);
            EXPECT_STREQ(atk_object_get_name(parts[1]), "STATUS 3 - EINSATZ ÜBERNOMMEN");
            const GdkRectangle card = extentsOf(cards[i]);
            for (AtkObject* part : parts) {
                if (showing(part)) {
                    EXPECT_TRUE(inside(extentsOf(part), card)) << atk_object_get_name(part);
                }
                // A card wholly on the screen shows its texts wholly.
                if (inside(card, windowArea())) {
                    EXPECT_TRUE(inside(extentsOf(part), windowArea())) << atk_object_get_name(part);
                }
            }
            release(parts);
            for (const UnitBoard::PlacedText& t :
                 monitor->board().placedTexts(i, wallScale(monitor->board()))) {
                EXPECT_LE(t.fit.left + t.fit.width, t.place.width + 0.5) << t.markup;
                EXPECT_LE(t.fit.height, t.place.height + 0.5) << t.markup;
                EXPECT_TRUE(t.fit.whole) << t.markup;
                EXPECT_TRUE(t.fit.wordsWhole) << t.markup;
            }
        }
        EXPECT_TRUE(showing(cards[0]));
        release(cards);
    };

    // The first alarm card: its lines, its units whole within it, or the number of those not shown.
    auto checkCard = [&](size_t shown, int width) {
        std::vector<AtkObject*> alarmCards = childrenOf(overlay);
        ASSERT_EQ(alarmCards.size(), shown);
        const GdkRectangle card = extentsOf(alarmCards[0]);
        EXPECT_TRUE(inside(card, windowArea()));
        std::vector<AtkObject*> parts = childrenOf(alarmCards[0]);
        std::vector<std::string> names;
        size_t callsignsShown = 0, callsignsNotShown = 0;
        std::optional<std::string> more;
        for (AtkObject* part : parts) {
            const std::string name = atk_object_get_name(part);
            names.push_back(name);
            const bool isCallsign = name.rfind("Florian Quedlinburg 1/46-", 0) == 0;
            if (showing(part)) {
                EXPECT_TRUE(inside(extentsOf(part), card)) << name;
                callsignsShown += isCallsign;
            } else {
                callsignsNotShown += isCallsign;
            }
            if (name.ends_with(" weitere")) {
                more = name;
            }
        }
        release(parts);
        release(alarmCards);
        for (int i = 1; i <= 12; ++i) {
            EXPECT_NE(std::find(names.begin(), names.end(), longCallsign(i)), names.end()) << i;
        }
        auto has = [&](const std::string& text) {
            return std::any_of(names.begin(), names.end(),
                               [&](const std::string& n) { return n.find(text) != std::string::npos; });
        };
        EXPECT_TRUE(has("PRIORITÄT: HOCH"));
        EXPECT_TRUE(has("FUNK: TMO 301"));
        EXPECT_TRUE(has("MELDER: Nachbar"));
        EXPECT_TRUE(has("BEMERKUNGEN: Zufahrt über den Hof, Hydrant vor dem Haus"));
        EXPECT_TRUE(has(" · seit "));
        EXPECT_EQ(callsignsShown + callsignsNotShown, 12u);
        if (callsignsNotShown == 0) {
            EXPECT_FALSE(more.has_value()) << *more;
        } else {
            ASSERT_TRUE(more.has_value());
            EXPECT_EQ(*more, "+ " + std::to_string(callsignsNotShown) + " weitere");
        }
        // No text laid out wider or higher than its place; call signs and statuses whole.
        for (const auto& t : monitor->overlay().cardTexts(0)) {
            if (!t.area) {
                continue;
            }
            const double scale = wallScale(monitor->overlay());
            EXPECT_LE(t.fit.left + t.fit.width, t.place.width / scale + 0.5) << t.name;
            EXPECT_LE(t.fit.height, t.place.height / scale + 0.5) << t.name;
            EXPECT_TRUE(t.fit.wordsWhole) << t.name;
            if (t.name.rfind("Florian", 0) == 0 || t.name.rfind("STATUS", 0) == 0) {
                EXPECT_TRUE(t.fit.whole) << t.name;
            }
        }
        if (shown == 1 && width == 1920) {
            EXPECT_EQ(callsignsNotShown, 0u) << "a single card on a wall screen holds twelve units";
        }
    };

    for (const size_t shown : {1u, 4u}) {
        if (shown == 4) {
            for (const char* other : {"b", "c", "d"}) {
                await(master().channel().invokeMethod(0, "ipc_activate_incident",
                                                      Value{{"incidentId", other}}));
            }
            ASSERT_TRUE(runLoopUntil([&] { return monitor->overlay().displayedAlarms().size() == 4; }, 5000));
        }
        for (const auto& [width, height] : {std::pair{960, 540}, std::pair{1920, 1080}}) {
            SCOPED_TRACE(std::to_string(shown) + " cards, " + std::to_string(width) + " x " +
                         std::to_string(height));
            resize(width, height);
            if (shown == 1) {
                checkBoard();
            }
            checkCard(shown, width);
            saveScreenshot(w, "wall-card-" + std::to_string(shown) + "-" + std::to_string(width));
        }
    }
    // The board alone: every card on the screen at once, its texts whole within it.
    monitor->overlay().dismissAll();
    for (const auto& [width, height] : {std::pair{960, 540}, std::pair{1920, 1080}}) {
        SCOPED_TRACE("board, " + std::to_string(width) + " x " + std::to_string(height));
        resize(width, height);
        checkBoard();
        for (size_t i = 0; i < 12; ++i) {
            const UnitBoard::Box box = monitor->board().cardBox(i);
            const GdkRectangle card{int(box.x), int(box.y), int(box.width), int(box.height)};
            GtkAllocation board{};
            gtk_widget_get_allocation(GTK_WIDGET(monitor->board().gobj()), &board);
            EXPECT_LE(card.y + card.height, board.height + 1) << i;
            EXPECT_LE(card.x + card.width, board.width + 1) << i;
        }
        saveScreenshot(w, "wall-board-12-" + std::to_string(width));
    }
}

// More units than even small cards hold at 960 × 540: the board shows a page of them, all within
// it, and says how many more there are; the next page shows the next cards, and every card is
// shown on one page or another.
TEST_F(WallTextsTest, TheBoardShowsAPageAtATimeWhenEvenSmallCardsDoNotAllFit) {
    std::vector<Unit> units;
    for (int i = 1; i <= 60; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "u%02d", i);
        units.push_back(makeUnit(id, longCallsign(i), FmsStatus::status3Assigned, "a"));
    }
    seedDatabase(units, {makeIncident("a", "2026-001", IncidentStatus::dispatched, units)});
    startMaster();
    const int id = openFromLauncher("Alarm-Monitor");
    Gtk::Window& w = window(id);
    auto* monitor = find<AlarmMonitorView>(w, "alarm-monitor");
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return monitor->board().cardCount() == 60; }));
    w.resize(960, 540);
    ASSERT_TRUE(runLoopUntil([&] { return w.get_allocated_width() == 960; }));
    settle();
    saveScreenshot(w, "wall-board-60-960");
    UnitBoard& board = monitor->board();
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(board.gobj()));
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(board.gobj()), &area);
    const GdkRectangle boardArea{0, 0, area.width, area.height};
    std::set<std::string> seen;
    size_t pages = 0, perPage = 0;
    for (; pages < 10 && seen.size() < 60; ++pages) {
        SCOPED_TRACE("page " + std::to_string(pages + 1));
        std::vector<AtkObject*> items = childrenOf(accessible);
        ASSERT_EQ(items.size(), 61u) << "sixty cards and the line that says how many more";
        size_t shown = 0;
        for (size_t i = 0; i < 60; ++i) {
            if (!showing(items[i])) {
                continue;
            }
            ++shown;
            const GdkRectangle card = extentsOf(items[i]);
            EXPECT_TRUE(inside(card, boardArea)) << atk_object_get_name(items[i]);
            seen.insert(atk_object_get_name(items[i]));
            for (const UnitBoard::PlacedText& t : board.placedTexts(i, wallScale(board))) {
                EXPECT_LE(t.fit.left + t.fit.width, t.place.width + 0.5) << t.markup;
                EXPECT_LE(t.fit.height, t.place.height + 0.5) << t.markup;
                EXPECT_TRUE(t.fit.whole && t.fit.wordsWhole) << t.markup;
            }
        }
        // Every page as full as the first, but the last with the rest.
        perPage = pages == 0 ? shown : perPage;
        EXPECT_EQ(shown, std::min(perPage, 60 - pages * perPage));
        EXPECT_LT(shown, 60u);
        EXPECT_TRUE(showing(items[60]));
        EXPECT_EQ(atk_object_get_name(items[60]), "+ " + std::to_string(60 - shown) + " weitere");
        EXPECT_TRUE(inside(extentsOf(items[60]), boardArea));
        release(items);
        board.nextPage();
        settle();
    }
    // At their full size two rows of three would fit, one place saying how many more.
    EXPECT_GT(perPage, 5u) << "a page holds more than the cards at their full size";
    EXPECT_EQ(seen.size(), 60u) << "in " << pages << " pages";
}
