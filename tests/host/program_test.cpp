// The real program in processes of its own, read and driven as a screen reader does (AT-SPI):
// quitting with other windows open, a second program on the same database, and the alarm
// monitor's drawn cards.
#include "core/database/database_helper.h"
#include "fixtures.h"
#include "program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace feldora;
using namespace feldora::test;

namespace {

struct ProgramTest : ::testing::Test {
    TempDir home;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    }

    void seed(const std::vector<Unit>& units, const std::vector<Incident>& incidents) {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        for (const Unit& u : units) {
            await(db.saveUnit(u));
        }
        for (const Incident& i : incidents) {
            await(db.saveIncident(i));
        }
    }
    // The launcher of a started program, once its tiles are there.
    static Accessible launcherOf(ProgramProcess& program) {
        Accessible app = applicationOf(program.pid());
        EXPECT_TRUE(app) << program.log();
        EXPECT_TRUE(waitFor(app, "push button", "Dashboard")) << program.log();
        return app;
    }
    static size_t framesOf(const Accessible& app) {
        return findAll(
                   app,
                   [](const Accessible& a) { return a.roleName() == "frame" && a.has(ATSPI_STATE_SHOWING); })
            .size();
    }
};

} // namespace

TEST_F(ProgramTest, BeendenEndsTheProgramWithEveryWindow) {
    ProgramProcess program(home.path());
    Accessible app = launcherOf(program);
    ASSERT_TRUE(waitFor(app, "push button", "Dashboard").click());
    ASSERT_TRUE(runLoopUntil([&] { return framesOf(app) == 2; }, 10000)) << program.log();

    ASSERT_TRUE(requestWindowClose(program.pid(), "feldora"));
    Accessible quit = waitFor(app, "push button", "Beenden");
    ASSERT_TRUE(quit) << "no question \"Feldora beenden?\"\n" << program.log();
    const gint64 pressed = g_get_monotonic_time();
    ASSERT_TRUE(quit.click());
    EXPECT_TRUE(program.waitForExit(2000)) << "still running 2 s after \"Beenden\"\n" << program.log();
    EXPECT_LT(g_get_monotonic_time() - pressed, 2'000'000);
}

TEST_F(ProgramTest, ASecondProgramOnTheSameDatabaseSaysSoAndOpensNothing) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    ProgramProcess first(home.path());
    Accessible firstApp = launcherOf(first);

    ProgramProcess second(home.path());
    Accessible secondApp = applicationOf(second.pid());
    ASSERT_TRUE(secondApp) << second.log();
    EXPECT_TRUE(waitFor(secondApp, "label", "Feldora läuft bereits")) << second.log();
    EXPECT_FALSE(waitFor(secondApp, "push button", "Dashboard", 500)) << "tiles of a second master";
    const std::string log = second.log();
    EXPECT_NE(log.find("[Database] Feldora läuft bereits: " + home.path() + "/Feldora/feldora.db"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("SQLite-Verbindung steht"), std::string::npos) << "the second program opened the file";
    // Closing the message ends it.
    ASSERT_TRUE(waitFor(secondApp, "push button", "Schließen").click());
    EXPECT_TRUE(second.waitForExit(3000)) << second.log();
    EXPECT_TRUE(first.running());

    // The lock goes with its process, also when it crashes: the next start is master again.
    // (The second start's hand-over to the first: ASecondStartBringsTheRunningLauncherToTheFront.)
    first.kill(SIGKILL);
    ASSERT_TRUE(first.waitForExit(3000));
    ProgramProcess third(home.path());
    EXPECT_TRUE(launcherOf(third)) << third.log();
}

// The second start's window comes up over the first program's; the first brings its launcher back
// over it and takes the focus, and the second says so.
TEST_F(ProgramTest, ASecondStartBringsTheRunningLauncherToTheFront) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    ProgramProcess first(home.path());
    Accessible firstApp = launcherOf(first);
    ASSERT_TRUE(runLoopUntil([&] { return topmostWindowOwner() == first.pid(); })) << first.log();

    ProgramProcess second(home.path());
    Accessible secondApp = applicationOf(second.pid());
    ASSERT_TRUE(secondApp) << second.log();
    ASSERT_TRUE(waitFor(secondApp, "label", "Feldora läuft bereits")) << second.log();
    EXPECT_TRUE(
        waitFor(secondApp, "label", "Das Startfenster des laufenden Programms wurde nach vorn geholt."))
        << second.log() << first.log();
    EXPECT_TRUE(runLoopUntil([&] { return topmostWindowOwner() == first.pid(); }))
        << "on top: " << topmostWindowOwner() << ", first " << first.pid() << ", second " << second.pid();
    EXPECT_TRUE(runLoopUntil([&] { return focusedWindowOwner() == first.pid(); }))
        << "focus: " << focusedWindowOwner() << ", first " << first.pid() << ", second " << second.pid();
    // Both stay as they were: the first with its tiles, the second with its message.
    EXPECT_TRUE(waitFor(firstApp, "push button", "Dashboard"));
    EXPECT_TRUE(second.running());
    ASSERT_TRUE(waitFor(secondApp, "push button", "Schließen").click());
    EXPECT_TRUE(second.waitForExit(3000)) << second.log();
    EXPECT_TRUE(first.running());
}

// Hand-drawn texts (the priority badge of a dashboard card) are read as labels, and no drawing
// area with a name is left for a screen reader to guess at.
TEST_F(ProgramTest, AScreenReaderReadsDrawnBadgesAsText) {
    seed({makeUnit("u1", "Florian 1/46", FmsStatus::status6OutOfService)}, {makeIncident("a", "2026-001")});
    ProgramProcess program(home.path());
    Accessible app = launcherOf(program);
    ASSERT_TRUE(waitFor(app, "push button", "Dashboard").click());
    EXPECT_TRUE(waitFor(app, "label", "Priorität Hoch", 15000)) << program.log();
    const std::vector<Accessible> namedDrawings =
        findAll(app, [](const Accessible& a) { return a.roleName() == "drawing area" && !a.name().empty(); });
    for (const Accessible& a : namedDrawings) {
        ADD_FAILURE() << "drawing area \"" << a.name() << "\"";
    }
}

TEST_F(ProgramTest, AScreenReaderReadsTheAlarmMonitorsCardsAsShowingObjects) {
    const std::vector<Unit> bound = {makeUnit("u1", "Florian 1/46", FmsStatus::status4OnScene, "a"),
                                     makeUnit("u2", "Florian 2/11", FmsStatus::status3Assigned, "a")};
    std::vector<Unit> all = bound;
    all.push_back(makeUnit("u3", "Florian 3/10", FmsStatus::status2ReadyStation));
    all.push_back(makeUnit("u4", "Florian 4/19", FmsStatus::status6OutOfService));
    seed(all, {makeIncident("a", "2026-001", IncidentStatus::active, bound)});
    ProgramProcess program(home.path());
    Accessible app = launcherOf(program);
    ASSERT_TRUE(waitFor(app, "push button", "Alarm-Monitor").click());
    ASSERT_TRUE(runLoopUntil([&] { return framesOf(app) == 2; }, 10000)) << program.log();

    struct Expected {
        std::string callsign;
        std::string status;
    };
    for (const Expected& e : std::vector<Expected>{{"Florian 1/46", "STATUS 4 - EINSATZORT AN"},
                                                   {"Florian 2/11", "STATUS 3 - EINSATZ ÜBERNOMMEN"},
                                                   {"Florian 3/10", "STATUS 2 - FREI AUF WACHE"},
                                                   {"Florian 4/19", "STATUS 6 - AUSSER DIENST"}}) {
        SCOPED_TRACE(e.callsign);
        std::vector<Accessible> cards;
        ASSERT_TRUE(runLoopUntil(
            [&] {
                cards = findAll(app, [&](const Accessible& a) {
                    return a.name() == e.callsign + ", " + e.status && a.has(ATSPI_STATE_SHOWING) &&
                           a.has(ATSPI_STATE_VISIBLE);
                });
                return !cards.empty();
            },
            10000))
            << "no showing card";
        const std::optional<AtspiRect> where = cards.front().extents();
        ASSERT_TRUE(where.has_value());
        EXPECT_GT(where->width, 100);
        EXPECT_GT(where->height, 40);
        EXPECT_GE(where->x, 0);
        EXPECT_GE(where->y, 0);
    }
}

// A trainer's morning in one program: dashboard, alarm monitor and overview opened from the
// launcher one right after the other (each new window starts from the master's state while the
// one before may still be starting); the launch from the overview, a sub-window, reaches the alarm
// monitor, another sub-window, as a screen reader reads it.
TEST_F(ProgramTest, ALaunchFromTheOverviewReachesTheAlarmMonitorBesideIt) {
    seed({makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11")}, {makeIncident("a", "2026-001")});
    ProgramProcess program(home.path());
    Accessible app = launcherOf(program);
    for (const char* tile : {"Dashboard", "Alarm-Monitor", "Einsatzübersicht"}) {
        ASSERT_TRUE(waitFor(app, "push button", tile).click()) << tile;
    }
    ASSERT_TRUE(runLoopUntil([&] { return framesOf(app) >= 4; }, 15000)) << program.log();
    ASSERT_TRUE(waitFor(app, "", "Florian 2/11, STATUS 2 - FREI AUF WACHE", 15000)) << program.log();

    ASSERT_TRUE(launchFromOverview(app, program));
    EXPECT_TRUE(waitFor(app, "", "EINSATZALARM: B3 Wohnungsbrand, Hauptstraße 1, Musterstadt", 15000))
        << program.log();
    EXPECT_TRUE(runLoopUntil([&] {
        return program.log().find("[Master IPC] trigger_alarm_audio") != std::string::npos;
    })) << program.log();
    // No window had to take the full state again.
    EXPECT_EQ(program.log().find("hole den vollständigen Zustand"), std::string::npos) << program.log();
}

// Without a window manager (the test's X server runs none, as a kiosk's computer may): the
// sub-windows open where the program puts them, beside or cascaded from the launcher and from each
// other, never exactly over it; Ctrl+W closes one from the keyboard, Escape leaves a page with a
// way back; a dialog shows its heading in itself, not only in a title bar nobody draws.
TEST_F(ProgramTest, WithoutAWindowManagerSubWindowsOpenApartAndCloseFromTheKeyboard) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    ProgramProcess program(home.path());
    Accessible app = launcherOf(program);
    auto frames = [&] {
        return findAll(
            app, [](const Accessible& a) { return a.roleName() == "frame" && a.has(ATSPI_STATE_SHOWING); });
    };
    ASSERT_EQ(frames().size(), 1u);
    const std::string launcherTitle = frames().front().name();
    for (const char* tile : {"Dashboard", "Alarm-Monitor", "Einsatzübersicht"}) {
        ASSERT_TRUE(waitFor(app, "push button", tile).click()) << tile;
    }
    ASSERT_TRUE(runLoopUntil([&] { return frames().size() == 4; }, 15000)) << program.log();
    std::vector<std::pair<int, int>> corners;
    std::string dashboardTitle;
    for (const Accessible& frame : frames()) {
        auto box = frame.extents();
        ASSERT_TRUE(box) << frame.name();
        EXPECT_GT(box->width, 0);
        corners.emplace_back(box->x, box->y);
        if (frame.name() != launcherTitle && findAll(frame, [](const Accessible& a) {
                                                 return a.name().rfind("Neuen Einsatz anlegen", 0) == 0;
                                             }).size()) {
            dashboardTitle = frame.name();
        }
    }
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(std::unique(corners.begin(), corners.end()), corners.end()) << "two windows at one place";

    ASSERT_FALSE(dashboardTitle.empty());
    const std::string ids = runCommand("xdotool search --all --onlyvisible --pid " +
                                       std::to_string(program.pid()) + " --name '^" + dashboardTitle + "$'");
    ASSERT_FALSE(ids.empty()) << dashboardTitle;
    const std::string id = ids.substr(0, ids.find('\n'));
    auto backShowing = [&] {
        return !findAll(app, [](const Accessible& a) {
                    return a.name() == "Zurück" && a.has(ATSPI_STATE_SHOWING);
                }).empty();
    };
    // Escape leaves a page with a way back: the new incident's form goes back to the dashboard.
    runCommand("xdotool windowfocus --sync " + id + " key --clearmodifiers ctrl+n");
    ASSERT_TRUE(runLoopUntil(backShowing, 5000)) << program.log();
    runCommand("xdotool windowfocus --sync " + id + " key --clearmodifiers Escape");
    EXPECT_TRUE(runLoopUntil([&] { return !backShowing(); }, 5000)) << program.log();
    EXPECT_EQ(frames().size(), 4u) << "Escape closed a window";

    // Ctrl+W in the dashboard closes it; the launcher and the others stay.
    const std::string pressed =
        runCommand("xdotool windowfocus --sync " + id + " key --clearmodifiers ctrl+w");
    EXPECT_TRUE(runLoopUntil([&] { return frames().size() == 3; }, 5000)) << pressed << program.log();
    EXPECT_TRUE(waitFor(app, "push button", "Dashboard", 1000)) << "the launcher went";
    EXPECT_TRUE(program.running());
}

// The same while the speech engine hangs in the middle of an announcement: the program is a copy
// whose engine starts and never answers.
TEST_F(ProgramTest, BeendenEndsTheProgramWhileTheSpeechEngineHangs) {
    TempDir folder;
    for (const char* file : {"feldora", "libfeldora_app.so", "libfeldora_gst.so", "libfeldora_soup.so"}) {
        gchar* bytes = nullptr;
        gsize length = 0;
        ASSERT_TRUE(g_file_get_contents((std::string(FELDORA_BUILD_DIR) + "/" + file).c_str(), &bytes,
                                        &length, nullptr));
        const std::string copy = folder.path() + "/" + file;
        ASSERT_TRUE(g_file_set_contents(copy.c_str(), bytes, gssize(length), nullptr));
        g_free(bytes);
        ASSERT_EQ(g_chmod(copy.c_str(), 0755), 0);
    }
    const std::string assets = folder.path() + "/assets";
    ASSERT_EQ(g_mkdir_with_parents((assets + "/tts/piper/linux").c_str(), 0755), 0);
    for (const char* entry : {"icons", "images", "licences", "sounds"}) {
        ASSERT_EQ(symlink((std::string(FELDORA_BUILD_DIR) + "/assets/" + entry).c_str(),
                          (assets + "/" + entry).c_str()),
                  0);
    }
    const std::string engine = assets + "/tts/piper/linux/piper";
    const std::string started = assets + "/tts/piper/linux/started";
    ASSERT_TRUE(g_file_set_contents(
        engine.c_str(), "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\nsleep 600\n", -1, nullptr));
    ASSERT_EQ(g_chmod(engine.c_str(), 0755), 0);

    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    ProgramProcess program(home.path(), {}, folder.path() + "/feldora");
    Accessible app = launcherOf(program);
    // The alarm monitor announces the launch made in the overview.
    ASSERT_TRUE(waitFor(app, "push button", "Alarm-Monitor").click());
    ASSERT_TRUE(waitFor(app, "push button", "Einsatzübersicht").click());
    ASSERT_TRUE(launchFromOverview(app, program));
    ASSERT_TRUE(runLoopUntil([&] { return g_file_test(started.c_str(), G_FILE_TEST_EXISTS); }, 15000))
        << "the engine never started\n"
        << program.log();

    ASSERT_TRUE(requestWindowClose(program.pid(), "feldora"));
    Accessible quit = waitFor(app, "push button", "Beenden");
    ASSERT_TRUE(quit) << program.log();
    ASSERT_TRUE(quit.click());
    EXPECT_TRUE(program.waitForExit(2000)) << "still running 2 s after \"Beenden\"\n" << program.log();
    // The hanging engine went with it.
    EXPECT_EQ(runCommand("pgrep -f " + engine), "");
}

namespace {

// The top-level window (frame) of `app` that holds an object named `name`.
Accessible frameHolding(const Accessible& app, const std::string& name) {
    for (const Accessible& frame : app.children()) {
        if (frame.roleName() == "frame" &&
            !findAll(frame, [&](const Accessible& a) { return a.name() == name; }).empty()) {
            return frame;
        }
    }
    return Accessible();
}

// The chronicle lines of an incident as the file holds them, read by a connection of its own.
std::vector<std::string> storedChronicle(const std::string& home, const std::string& incidentId) {
    DatabaseHelper db(home);
    await(db.initializeDatabase());
    std::vector<std::string> lines;
    for (const TimelineEntry& e : db.getAllTimelineEntries()) {
        if (e.incidentId() == incidentId) {
            lines.push_back(e.message());
        }
    }
    return lines;
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

// Two incidents running in two windows: the dashboard window takes over B and shows it in its own
// workspace; then the overview launches A, which opens A's workspace window. A report written in
// the dashboard's workspace lands in B's chronicle, not in A's, the one taken over last.
TEST_F(ProgramTest, AReportLandsInTheIncidentOfTheWorkspaceItWasWrittenIn) {
    seed({makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11")},
         {makeIncident("a", "2026-001"), makeIncident("b", "2026-002")});
    const std::string nowhere = "http://127.0.0.1:9"; // maps and look-ups reach no network
    ProgramProcess program(home.path(), {}, FELDORA_EXE,
                           {{"FELDORA_TILE_URL", nowhere},
                            {"FELDORA_GEOCODER_URL", nowhere},
                            {"FELDORA_WEATHER_URL", nowhere},
                            {"FELDORA_RADAR_URL", nowhere},
                            {"FELDORA_RADAR_TILE_URL", nowhere}});
    Accessible app = launcherOf(program);

    // The dashboard window takes over B: its card, then "Einsatz übernehmen" on the master card.
    ASSERT_TRUE(waitFor(app, "push button", "Dashboard").click());
    Accessible cardB = waitFor(app, "", "B3 Wohnungsbrand - 2026-002", 15000);
    ASSERT_TRUE(cardB) << program.log();
    ASSERT_TRUE(runLoopUntil([&] { return cardB.has(ATSPI_STATE_SHOWING); }, 10000));
    ASSERT_TRUE(cardB.pointerClick());
    Accessible takeOver = waitFor(app, "push button", "Einsatz übernehmen");
    ASSERT_TRUE(takeOver) << program.log();
    ASSERT_TRUE(takeOver.click());
    const std::string titleB = "Leitstelle: 2026-002 - B3 Wohnungsbrand";
    ASSERT_TRUE(waitFor(app, "label", titleB, 15000)) << program.log();

    // The overview launches A: its workspace window opens.
    ASSERT_TRUE(waitFor(app, "push button", "Einsatzübersicht").click());
    ASSERT_TRUE(launchFromOverview(app, program));
    ASSERT_TRUE(waitFor(app, "label", "Leitstelle: 2026-001 - B3 Wohnungsbrand", 15000)) << program.log();
    ASSERT_TRUE(runLoopUntil(
        [&] { return holds(storedChronicle(home.path(), "a"), "Einsatz übernommen / gestartet."); }, 10000));

    // The report, typed and sent in the dashboard's workspace.
    Accessible dashboard = frameHolding(app, titleB);
    ASSERT_TRUE(dashboard) << "no window shows B's workspace";
    Accessible field = waitFor(dashboard, "text", "Lagemeldung...");
    ASSERT_TRUE(field) << program.log();
    const std::string report = "Lage B: Feuer unter Kontrolle";
    ASSERT_TRUE(field.setText(report));
    ASSERT_TRUE(waitFor(dashboard, "push button", "Lagemeldung senden").click());
    EXPECT_TRUE(runLoopUntil([&] { return holds(storedChronicle(home.path(), "b"), report); }, 10000))
        << program.log();
    EXPECT_FALSE(holds(storedChronicle(home.path(), "a"), report)) << "the report went to A";
    // And the dashboard's workspace shows it in B's chronicle.
    EXPECT_TRUE(waitFor(dashboard, "", report, 10000)) << program.log();
}

namespace {

// Reads every object below `root` as a screen reader does when it walks a window: name, role,
// description, states, place and the way back to the parent (each read refs the object in the
// program).
size_t readLikeAScreenReader(const Accessible& root) {
    return findAll(root,
                   [](const Accessible& a) {
                       a.name();
                       a.roleName();
                       a.has(ATSPI_STATE_SHOWING);
                       a.extents();
                       if (AtspiAccessible* parent = atspi_accessible_get_parent(a.get(), nullptr)) {
                           g_object_unref(parent);
                       }
                       atspi_accessible_get_index_in_parent(a.get(), nullptr);
                       g_free(atspi_accessible_get_description(a.get(), nullptr));
                       return true;
                   })
        .size();
}

// The lines of a log that a library wrote as CRITICAL (GLib-GObject, Gtk, Atk and the like).
std::vector<std::string> criticalLines(const std::string& log) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            end = log.size();
        }
        const std::string line = log.substr(start, end - start);
        if (line.find("-CRITICAL") != std::string::npos) {
            found.push_back(line);
        }
        start = end + 1;
    }
    return found;
}

} // namespace

// A screen reader's user opens and closes the windows again and again while the reader walks
// their trees, and edits and saves a master card in between: every CRITICAL is fatal in this
// program (G_DEBUG), so an object used after it is gone ends the process, and the test sees it.
TEST_F(ProgramTest, WindowsOpenedAndClosedUnderAScreenReaderLeaveNoObjectBehind) {
    const std::vector<Unit> bound = {makeUnit("u1", "Florian 1/46", FmsStatus::status4OnScene, "a")};
    std::vector<Unit> all = bound;
    all.push_back(makeUnit("u2", "Florian 2/11", FmsStatus::status3Assigned));
    all.push_back(makeUnit("u3", "Florian 3/10", FmsStatus::status6OutOfService));
    seed(all, {makeIncident("a", "2026-001", IncidentStatus::active, bound), makeIncident("b", "2026-002")});
    const std::string nowhere = "http://127.0.0.1:9"; // maps and look-ups reach no network
    ProgramProcess program(home.path(), {}, FELDORA_EXE,
                           {{"G_DEBUG", "fatal-criticals"},
                            {"FELDORA_TILE_URL", nowhere},
                            {"FELDORA_GEOCODER_URL", nowhere},
                            {"FELDORA_WEATHER_URL", nowhere},
                            {"FELDORA_RADAR_URL", nowhere},
                            {"FELDORA_RADAR_TILE_URL", nowhere}});
    Accessible app = launcherOf(program);
    ASSERT_TRUE(app);
    auto storedReporter = [&] {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        for (const Incident& i : db.getAllIncidents()) {
            if (i.id() == "b") {
                return i.reporter();
            }
        }
        return std::string();
    };
    const std::vector<std::string> titles = {"Dashboard", "Einsatzübersicht", "Alarm-Monitor",
                                             "Einstellungen"};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The dashboard first, alone beside the launcher: B's master card, edited and saved.
        ASSERT_TRUE(waitFor(app, "push button", "Dashboard").click());
        Accessible card = waitFor(app, "", "B3 Wohnungsbrand - 2026-002", 15000);
        ASSERT_TRUE(card) << program.log();
        ASSERT_TRUE(runLoopUntil([&] { return card.has(ATSPI_STATE_SHOWING); }, 10000));
        readLikeAScreenReader(app);
        ASSERT_TRUE(card.pointerClick());
        Accessible edit = waitFor(app, "push button", "Bearbeiten");
        ASSERT_TRUE(edit) << program.log();
        ASSERT_TRUE(edit.click());
        Accessible reporter = waitFor(app, "text", "Melder");
        ASSERT_TRUE(reporter) << program.log();
        const std::string typed = "Polizei, Runde " + std::to_string(round);
        ASSERT_TRUE(reporter.setText(typed));
        readLikeAScreenReader(app);
        ASSERT_TRUE(waitFor(app, "push button", "Speichern").click());
        ASSERT_TRUE(runLoopUntil([&] { return storedReporter() == typed; }, 10000)) << program.log();
        EXPECT_TRUE(waitFor(app, "push button", "Bearbeiten")) << "the card stayed in edit mode";
        readLikeAScreenReader(app);
        ASSERT_TRUE(waitFor(app, "push button", "Zurück").click());

        // The other windows, each read as it comes up.
        for (size_t i = 1; i < titles.size(); ++i) {
            ASSERT_TRUE(waitFor(app, "push button", titles[i]).click()) << titles[i];
            ASSERT_TRUE(runLoopUntil([&] { return framesOf(app) == i + 2; }, 15000)) << program.log();
            readLikeAScreenReader(app);
        }
        ASSERT_TRUE(waitFor(app, "", "Florian 3/10, STATUS 6 - AUSSER DIENST", 15000)) << program.log();
        for (int walk = 0; walk < 3; ++walk) {
            EXPECT_GT(readLikeAScreenReader(app), 100u);
        }

        // Closed one after the other, by the window manager's close and by Ctrl+W, read between.
        for (size_t i = 0; i < titles.size(); ++i) {
            if (i % 2 == 0) {
                ASSERT_TRUE(requestWindowClose(program.pid(), titles[i])) << titles[i];
            } else {
                const std::string ids =
                    runCommand("xdotool search --all --onlyvisible --pid " + std::to_string(program.pid()) +
                               " --name '^" + titles[i] + "$'");
                ASSERT_FALSE(ids.empty()) << titles[i];
                runCommand("xdotool windowfocus --sync " + ids.substr(0, ids.find('\n')) +
                           " key --clearmodifiers ctrl+w");
            }
            readLikeAScreenReader(app);
            ASSERT_TRUE(runLoopUntil([&] { return framesOf(app) == titles.size() - i; }, 10000))
                << titles[i] << "\n"
                << program.log();
            readLikeAScreenReader(app);
            ASSERT_TRUE(program.running()) << program.log();
        }
    }
    EXPECT_TRUE(program.running()) << program.log();
    for (const std::string& line : criticalLines(program.log())) {
        ADD_FAILURE() << line;
    }
}
