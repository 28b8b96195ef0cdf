// The debriefing in the real program, read as a screen reader reads it from another process: a
// stored day played from the dashboard shows the alarm monitor's board as it was at each moment,
// the band on every window, a write refused with its reason, and the live board back at the end;
// a wall screen on another computer (a second process with a display code) follows it alike.
#include "core/database/database_helper.h"
#include "core/remote/screen_access.h"
#include "platform/net/websocket_driver.h"
#include "program.h"
#include "test_support.h"
#include "training_day.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::test;

namespace {

struct PlaybackProgramTest : ::testing::Test {
    TempDir home;
    TrainingDay day;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
        writeTrainingDay(home.path(), day);
    }
    static std::vector<Accessible> showing(const Accessible& app,
                                           const std::function<bool(const std::string&)>& name) {
        return findAll(app,
                       [&](const Accessible& a) { return a.has(ATSPI_STATE_SHOWING) && name(a.name()); });
    }
    static bool showsNamed(const Accessible& app, const std::string& name, int timeoutMs = 10000) {
        return runLoopUntil(
            [&] { return !showing(app, [&](const std::string& n) { return n == name; }).empty(); },
            timeoutMs);
    }
    static size_t bands(const Accessible& app) {
        return showing(app,
                       [](const std::string& n) { return n.starts_with("Nachbesprechung – Wiedergabe "); })
            .size();
    }
    // Opens the debriefing on the dashboard, starts the day and pauses it; gives the time slider.
    static Accessible startPaused(const Accessible& app, const ProgramProcess& program) {
        EXPECT_TRUE(waitFor(app, "push button", "Nachbesprechung", 15000).click()) << program.log();
        EXPECT_TRUE(waitFor(app, "", "16.05.2026")) << "the day is offered";
        EXPECT_TRUE(waitFor(app, "push button", "Wiedergabe starten").click());
        EXPECT_TRUE(waitFor(app, "push button", "Pause").click());
        EXPECT_TRUE(waitFor(app, "push button", "Abspielen")) << "paused";
        return waitFor(app, "slider", "Zeitpunkt der Wiedergabe");
    }
    // Moves the time slider as an assistive technology does.
    static bool seek(const Accessible& slider, DateTime at) {
        AtspiValue* value = atspi_accessible_get_value_iface(slider.get());
        if (!value) {
            return false;
        }
        const bool set = atspi_value_set_current_value(value, double(at.micros() / 1'000'000), nullptr);
        g_object_unref(value);
        return set;
    }
};

} // namespace

TEST_F(PlaybackProgramTest, ASeekShowsTheBoardAsItWasOnEveryWindowAndNothingIsWritten) {
    ProgramProcess program(home.path());
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(waitFor(app, "push button", "Dashboard")) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Alarm-Monitor").click());
    const std::string unit = day.callsign(day.firstUnitOf(0));
    ASSERT_TRUE(showsNamed(app, unit + ", STATUS 2 - FREI AUF WACHE", 15000)) << program.log();
    // The tactical monitor, from the overview.
    ASSERT_TRUE(waitFor(app, "push button", "Einsatzübersicht").click());
    ASSERT_TRUE(waitFor(app, "push button", "Taktischen Monitor öffnen", 15000).click()) << program.log();
    ASSERT_TRUE(showsNamed(app, "Warten auf Einsatzfokus...", 15000)) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Dashboard").click());

    Accessible slider = startPaused(app, program);
    ASSERT_TRUE(slider);
    // The speed as chosen: 10× is the one shown until the playback ends.
    ASSERT_TRUE(waitFor(app, "radio button", "Geschwindigkeit 10×").click());
    EXPECT_TRUE(runLoopUntil(
        [&] { return waitFor(app, "radio button", "Geschwindigkeit 10×").has(ATSPI_STATE_CHECKED); }));
    // The launcher, the alarm monitor, the overview, the tactical monitor and the dashboard all
    // carry the band.
    ASSERT_TRUE(runLoopUntil([&] { return bands(app) >= 5; }, 10000)) << program.log();

    // Half a minute after the first alarm: its card is up as it was, without a sound.
    ASSERT_TRUE(seek(slider, day.at(8, 0, 30)));
    EXPECT_TRUE(showsNamed(app, "EINSATZALARM: B3 Wohnungsbrand, Hauptstraße 1")) << program.log();
    struct Moment {
        DateTime at;
        std::string card;
        // On the tactical monitor, which follows the incident taken over last of those running then.
        std::string chip;
        std::string chronicle;
    };
    const std::string second = day.callsign(day.firstUnitOf(1));
    for (const Moment& m :
         std::vector<Moment>{{day.at(8, 2), unit + ", STATUS 3 - EINSATZ ÜBERNOMMEN", unit + " - Status 3",
                              "EINSATZTAGEBUCH - 2026-100 (B3 Wohnungsbrand)"},
                             {day.at(8, 10), unit + ", STATUS 4 - EINSATZORT AN", second + " - Status 3",
                              "EINSATZTAGEBUCH - 2026-101 (B3 Wohnungsbrand)"}}) {
        SCOPED_TRACE(m.card);
        ASSERT_TRUE(seek(slider, m.at));
        EXPECT_TRUE(showsNamed(app, m.card)) << program.log();
        EXPECT_TRUE(showsNamed(app, m.chip)) << program.log();
        EXPECT_TRUE(showsNamed(app, m.chronicle)) << program.log();
        EXPECT_TRUE(runLoopUntil([&] {
            return showing(app, [&](const std::string& n) {
                       return n == "Nachbesprechung – Wiedergabe " + m.at.format("HH:mm:ss");
                   }).size() >= 5;
        }));
    }
    EXPECT_EQ(program.log().find("[Master IPC] trigger_alarm_audio"), std::string::npos) << program.log();

    // A write from the desk is refused, with the reason on the desk's screen.
    std::vector<Accessible> deletes =
        showing(app, [](const std::string& n) { return n == "Einsatz vollständig aus DB löschen"; });
    ASSERT_FALSE(deletes.empty());
    ASSERT_TRUE(deletes.front().click());
    ASSERT_TRUE(waitFor(app, "push button", "Ja, endgültig löschen").click());
    EXPECT_TRUE(showsNamed(app, "Die Änderung wurde nicht gespeichert: Während der Nachbesprechung ist keine "
                                "Änderung möglich."))
        << program.log();

    // Leaving the mode: every window shows the live board again.
    ASSERT_TRUE(waitFor(app, "push button", "Nachbesprechung beenden").click());
    EXPECT_TRUE(runLoopUntil([&] { return bands(app) == 0; })) << program.log();
    EXPECT_TRUE(showsNamed(app, unit + ", STATUS 2 - FREI AUF WACHE")) << program.log();
    EXPECT_NE(program.log().find("[Nachbesprechung] Wiedergabe beendet"), std::string::npos);
    // The next playback starts at 1×, and that is the speed the desk shows now.
    EXPECT_TRUE(runLoopUntil(
        [&] { return waitFor(app, "radio button", "Geschwindigkeit 1×").has(ATSPI_STATE_CHECKED); }));
    EXPECT_FALSE(waitFor(app, "radio button", "Geschwindigkeit 10×").has(ATSPI_STATE_CHECKED));
}

TEST_F(PlaybackProgramTest, AWallScreenOnAnotherComputerFollowsTheDebriefing) {
    const char* displayCode = "WAND2345";
    {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        await(db.saveSetting(remote::kDisplayCodeKey, displayCode));
        await(db.saveSetting(remote::kOperatorCodeKey, "TRUPP789"));
    }
    const int port = freePort();
    const auto serving = startServingMaster(home.path(), port);
    ProgramProcess& master = *serving;
    std::string error;
    WebSocketDriver* driver = webSocketDriver(error);
    ASSERT_TRUE(driver) << error;
    const std::string fingerprint = driver->fingerprintOfFile(screenCertificateFile(home.path()));
    TempDir screenHome;
    ProgramProcess screen(
        screenHome.path(), {"--connect", "127.0.0.1:" + std::to_string(port), "--window", "alarm_monitor"},
        FELDORA_EXE, {{"FELDORA_SCREEN_CODE", displayCode}, {"FELDORA_SCREEN_FINGERPRINT", fingerprint}});
    Accessible screenApp = applicationOf(screen.pid());
    const std::string unit = day.callsign(day.firstUnitOf(0));
    ASSERT_TRUE(showsNamed(screenApp, unit + ", STATUS 2 - FREI AUF WACHE", 20000))
        << screen.log() << master.log();

    Accessible masterApp = applicationOf(master.pid());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Dashboard", 15000).click());
    Accessible slider = startPaused(masterApp, master);
    ASSERT_TRUE(slider);
    ASSERT_TRUE(seek(slider, day.at(8, 10)));
    EXPECT_TRUE(showsNamed(screenApp, "Nachbesprechung – Wiedergabe 08:10:00")) << screen.log();
    EXPECT_TRUE(showsNamed(screenApp, unit + ", STATUS 4 - EINSATZORT AN")) << screen.log();

    ASSERT_TRUE(waitFor(masterApp, "push button", "Nachbesprechung beenden").click());
    EXPECT_TRUE(runLoopUntil([&] { return bands(screenApp) == 0; })) << screen.log();
    EXPECT_TRUE(showsNamed(screenApp, unit + ", STATUS 2 - FREI AUF WACHE")) << screen.log();
}
