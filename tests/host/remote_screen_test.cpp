// A wall screen on another computer, played by two real processes on this machine with homes of
// their own: the master started with --serve, the screen with --connect, talking through the real
// network code over loopback. The screen is read as a screen reader reads it (AT-SPI).
#include "core/database/database_helper.h"
#include "core/remote/screen_access.h"
#include "fixtures.h"
#include "platform/net/websocket_driver.h"
#include "program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace feldora;
using namespace feldora::test;

namespace {

constexpr char kDisplayCode[] = "WAND2345";
constexpr char kOperatorCode[] = "TRUPP789";

struct RemoteScreenTest : ::testing::Test {
    TempDir masterHome;
    TempDir screenHome;
    int port = freePort();

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    }

    void seed(const std::vector<Unit>& units, const std::vector<Incident>& incidents) {
        DatabaseHelper db(masterHome.path());
        await(db.initializeDatabase());
        await(db.saveSetting(remote::kDisplayCodeKey, kDisplayCode));
        await(db.saveSetting(remote::kOperatorCodeKey, kOperatorCode));
        for (const Unit& u : units) {
            await(db.saveUnit(u));
        }
        for (const Incident& i : incidents) {
            await(db.saveIncident(i));
        }
    }

    std::unique_ptr<ProgramProcess> startMaster() { return startServingMaster(masterHome.path(), port); }

    std::string certificateFile() const { return screenCertificateFile(masterHome.path()); }

    // The fingerprint of the master's certificate (made at its first start); empty before.
    std::string masterFingerprint() const {
        std::string error;
        WebSocketDriver* driver = webSocketDriver(error);
        EXPECT_TRUE(driver) << error;
        return driver ? driver->fingerprintOfFile(certificateFile()) : std::string();
    }

    // A kiosk: its code, and the master's fingerprint preset unless `preset` is empty.
    std::unique_ptr<ProgramProcess> startKiosk(const std::string& window, const std::string& code,
                                               const std::string& preset) {
        std::vector<std::pair<std::string, std::string>> environment{{"FELDORA_SCREEN_CODE", code}};
        if (!preset.empty()) {
            environment.emplace_back("FELDORA_SCREEN_FINGERPRINT", preset);
        }
        return std::make_unique<ProgramProcess>(
            screenHome.path(),
            std::vector<std::string>{"--connect", "127.0.0.1:" + std::to_string(port), "--window", window},
            FELDORA_EXE, environment);
    }

    // A kiosk that knows the running master's certificate.
    std::unique_ptr<ProgramProcess> startScreen(const std::string& window, const std::string& code) {
        const std::string fingerprint = masterFingerprint();
        EXPECT_FALSE(fingerprint.empty()) << "the master makes its certificate first";
        return startKiosk(window, code, fingerprint);
    }

    static bool showing(const Accessible& root, const std::string& part) {
        return !findAll(root, [&](const Accessible& a) {
                    return a.name().find(part) != std::string::npos && a.has(ATSPI_STATE_SHOWING);
                }).empty();
    }

    static bool gone(const Accessible& root, const std::string& part, int timeoutMs) {
        return runLoopUntil([&] { return !showing(root, part); }, timeoutMs);
    }

    static bool logged(ProgramProcess& program, const std::string& text, int timeoutMs = 15000) {
        return runLoopUntil([&] { return program.log().find(text) != std::string::npos; }, timeoutMs);
    }

    // The first object whose name contains `part`, waiting for it.
    static Accessible waitForNamed(const Accessible& root, const std::string& part, int timeoutMs = 15000) {
        Accessible found;
        runLoopUntil(
            [&] {
                std::vector<Accessible> all = findAll(
                    root, [&](const Accessible& a) { return a.name().find(part) != std::string::npos; });
                if (!all.empty()) {
                    found = all.front();
                }
                return bool(found);
            },
            timeoutMs);
        return found;
    }
};

} // namespace

// The launch on the master: the card on the remote alarm monitor, its announcement spoken there.
TEST_F(RemoteScreenTest, ALaunchOnTheMasterShowsTheAlarmOnTheRemoteMonitorAndSpeaksItThere) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    auto master = startMaster();
    auto screen = startScreen("alarm_monitor", kDisplayCode);
    Accessible screenApp = applicationOf(screen->pid());
    ASSERT_TRUE(screenApp) << screen->log();
    // The board of the master's units.
    ASSERT_TRUE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 20000))
        << screen->log() << master->log();
    EXPECT_TRUE(logged(*master, "[Bildschirme] 127.0.0.1 verbunden: alarm_monitor")) << master->log();

    Accessible masterApp = applicationOf(master->pid());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Einsatzübersicht").click());
    Accessible start = waitFor(masterApp, "push button", "EINSATZ STARTEN");
    ASSERT_TRUE(start) << master->log();
    ASSERT_TRUE(start.click());
    Accessible arm = waitFor(masterApp, "push button", "EINSATZ SCHARF SCHALTEN");
    ASSERT_TRUE(arm) << master->log();
    ASSERT_TRUE(arm.click());

    EXPECT_TRUE(waitFor(screenApp, "", "EINSATZALARM: B3 Wohnungsbrand, Hauptstraße 1, Musterstadt", 15000))
        << screen->log();
    EXPECT_TRUE(logged(*screen, "[Bildschirm] Durchsage auf diesem Rechner.")) << screen->log();
    // Once on this computer, not on the master's.
    EXPECT_EQ(master->log().find("Durchsage"), std::string::npos) << master->log();
}

// What the master refuses: a wrong code, a window the display code does not open. Each refusal is
// a log line with the address, and the screen says why.
TEST_F(RemoteScreenTest, TheMasterRefusesAWrongCodeAndAnOverviewForTheDisplayCode) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto master = startMaster();
    struct Case {
        const char* window;
        const char* code;
        const char* why;
    };
    for (const Case& c : {Case{"alarm_monitor", "FALSCH22", "falscher Zugangscode"},
                          Case{"overview", kDisplayCode, "dieser Zugangscode öffnet kein Fenster"}}) {
        SCOPED_TRACE(c.window);
        auto screen = startScreen(c.window, c.code);
        EXPECT_TRUE(
            logged(*master, std::string("[Bildschirme] Verbindung von 127.0.0.1 abgewiesen: ") + c.why))
            << master->log();
        Accessible screenApp = applicationOf(screen->pid());
        ASSERT_TRUE(screenApp) << screen->log();
        EXPECT_TRUE(waitForNamed(screenApp, std::string("Die Leitstelle hat abgelehnt: ") + c.why))
            << screen->log();
        EXPECT_FALSE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 300));
    }
    EXPECT_EQ(master->log().find("verbunden:"), std::string::npos) << master->log();
}

// A master whose certificate is not the one the screen pinned is not spoken to.
TEST_F(RemoteScreenTest, AChangedCertificateIsRefusedWithAClearMessage) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    const std::string memory = screenHome.path() + "/config/feldora";
    ASSERT_EQ(g_mkdir_with_parents(memory.c_str(), 0700), 0);
    const std::string pinned =
        "[127.0.0.1:" + std::to_string(port) + "]\nfingerprint=" + std::string(32, 'A') + "\n";
    ASSERT_TRUE(g_file_set_contents((memory + "/screens.ini").c_str(), pinned.c_str(), -1, nullptr));
    auto master = startMaster();
    auto screen = startKiosk("alarm_monitor", kDisplayCode, "");
    Accessible screenApp = applicationOf(screen->pid());
    ASSERT_TRUE(screenApp) << screen->log();
    EXPECT_TRUE(waitForNamed(screenApp, "hat sich geändert")) << screen->log();
    EXPECT_FALSE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 300));
    EXPECT_EQ(master->log().find("verbunden:"), std::string::npos) << master->log();
    // Forgotten on the screen, from its keyboard (the button has the focus): the first connection
    // again, with the master's real fingerprint.
    ASSERT_TRUE(waitFor(screenApp, "push button", "Verbindung vergessen"));
    const std::string ids =
        runCommand("xdotool search --all --onlyvisible --pid " + std::to_string(screen->pid()) + " --name .");
    ASSERT_FALSE(ids.empty());
    runCommand("xdotool windowfocus --sync " + ids.substr(0, ids.find('\n')) +
               " key --clearmodifiers Return");
    EXPECT_TRUE(waitForNamed(screenApp, masterFingerprint())) << screen->log();
    ASSERT_TRUE(waitFor(screenApp, "push button", "Fingerabdruck bestätigen und verbinden").click());
    EXPECT_TRUE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 15000)) << screen->log();
}

// The master gone for a short and for a longer while, and back with its certificate: the screen
// takes its alarm card down, keeps its last board under the banner with the next try's countdown,
// comes back by itself within 10 s of the master's return and shows what the master holds now. It
// never takes the outage for a changed certificate.
TEST_F(RemoteScreenTest, AMasterStoppedAndStartedAgainBringsTheBannerAndThenTheNewState) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    auto master = startMaster();
    auto screen = startScreen("alarm_monitor", kDisplayCode);
    Accessible screenApp = applicationOf(screen->pid());
    ASSERT_TRUE(screenApp) << screen->log();
    ASSERT_TRUE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 20000)) << screen->log();
    // An alarm on the wall when the master goes.
    {
        Accessible masterApp = applicationOf(master->pid());
        ASSERT_TRUE(waitFor(masterApp, "push button", "Einsatzübersicht").click());
        ASSERT_TRUE(waitFor(masterApp, "push button", "EINSATZ STARTEN").click());
        ASSERT_TRUE(waitFor(masterApp, "push button", "EINSATZ SCHARF SCHALTEN").click());
    }
    const std::string card = "EINSATZALARM: B3 Wohnungsbrand, Hauptstraße 1, Musterstadt";
    ASSERT_TRUE(waitFor(screenApp, "", card, 15000)) << screen->log();

    const char* banner = "Verbindung zur Leitstelle unterbrochen – neuer Versuch …";
    int round = 0;
    for (int outageSeconds : {3, 30}) {
        SCOPED_TRACE(outageSeconds);
        master->kill(SIGKILL);
        ASSERT_TRUE(master->waitForExit(5000));
        EXPECT_TRUE(waitForNamed(screenApp, banner, 15000)) << screen->log();
        EXPECT_TRUE(gone(screenApp, card, 5000)) << "a stale alarm card stayed";
        EXPECT_TRUE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 1000))
            << "last state kept";
        // The banner counts down to the next try.
        EXPECT_TRUE(waitForNamed(screenApp, std::string(banner) + " in ", 15000)) << screen->log();

        // Meanwhile the fleet changed.
        const std::string callsign = "Florian 9/" + std::to_string(10 + round++);
        {
            DatabaseHelper db(masterHome.path());
            await(db.initializeDatabase());
            await(db.saveUnit(makeUnit("n" + callsign, callsign)));
        }
        runLoopUntil([] { return false; }, outageSeconds * 1000);
        master = startMaster();
        EXPECT_TRUE(waitFor(screenApp, "", callsign + ", STATUS 2 - FREI AUF WACHE", 10000))
            << screen->log() << master->log();
        EXPECT_TRUE(gone(screenApp, banner, 3000)) << "the banner stayed";
        EXPECT_FALSE(showing(screenApp, "hat sich geändert"));
        EXPECT_EQ(screen->log().find("geändert"), std::string::npos) << screen->log();
    }
}

// A kiosk that boots before its master, with the code and the master's fingerprint preset (written
// as an administrator may copy it, in small letters without colons): it says that the master is not
// reachable, tries again by itself, and shows the board once the master is up.
TEST_F(RemoteScreenTest, AKioskStartedBeforeItsMasterComesUpByItselfWithThePresetFingerprint) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    std::string error;
    WebSocketDriver* driver = webSocketDriver(error);
    ASSERT_TRUE(driver) << error;
    const std::string folder = masterHome.path() + "/config/feldora";
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    ASSERT_TRUE(
        driver->makeCertificate(certificateFile(), folder + "/screen-key.pem", "Feldora Leitstelle", error))
        << error;
    std::string preset;
    for (char c : masterFingerprint()) {
        if (c != ':') {
            preset += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    ASSERT_EQ(preset.size(), 64u);

    auto screen = startKiosk("alarm_monitor", kDisplayCode, preset);
    Accessible screenApp = applicationOf(screen->pid());
    ASSERT_TRUE(screenApp) << screen->log();
    EXPECT_TRUE(waitForNamed(screenApp, "nicht erreichbar", 15000)) << screen->log();
    runLoopUntil([] { return false; }, 4000);
    auto master = startMaster();
    EXPECT_TRUE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 12000))
        << screen->log() << master->log();
    EXPECT_TRUE(logged(*master, "[Bildschirme] 127.0.0.1 verbunden: alarm_monitor")) << master->log();
    // The kiosk's code stays in its environment; the fingerprint it trusted is remembered.
    const std::string memory = runCommand("cat " + screenHome.path() + "/config/feldora/screens.ini");
    EXPECT_EQ(memory.find("code="), std::string::npos) << memory;
    EXPECT_NE(memory.find("fingerprint=" + masterFingerprint()), std::string::npos) << memory;
}

// A kiosk with its code but no fingerprint sends nothing before the fingerprint is confirmed on
// the screen; then it connects.
TEST_F(RemoteScreenTest, AKioskCodeGoesOnlyAfterTheFingerprintIsConfirmed) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto master = startMaster();
    auto screen = startKiosk("alarm_monitor", kDisplayCode, "");
    Accessible screenApp = applicationOf(screen->pid());
    ASSERT_TRUE(screenApp) << screen->log();
    EXPECT_TRUE(waitForNamed(screenApp, masterFingerprint())) << screen->log();
    Accessible confirm = waitFor(screenApp, "push button", "Fingerabdruck bestätigen und verbinden");
    ASSERT_TRUE(confirm) << screen->log();
    runLoopUntil([] { return false; }, 1500);
    EXPECT_EQ(master->log().find("127.0.0.1 verbunden"), std::string::npos) << master->log();
    EXPECT_EQ(master->log().find("abgewiesen"), std::string::npos) << master->log();
    ASSERT_TRUE(confirm.click());
    EXPECT_TRUE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 15000)) << screen->log();
    EXPECT_TRUE(logged(*master, "[Bildschirme] 127.0.0.1 verbunden: alarm_monitor")) << master->log();
}

// A master set up anew (another certificate) while its screen shows its board: the screen says so
// instead of connecting, and "Verbindung vergessen" on the screen starts the first connection over:
// the new fingerprint to confirm, then the board.
TEST_F(RemoteScreenTest, AMasterWithAnotherCertificateIsNamedAndTheConnectionCanBeForgotten) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto master = startMaster();
    const std::string first = masterFingerprint();
    auto screen = startKiosk("alarm_monitor", kDisplayCode, "");
    Accessible screenApp = applicationOf(screen->pid());
    ASSERT_TRUE(screenApp) << screen->log();
    // The button is pressed once the fingerprint it confirms is on the screen, as a trainer does.
    ASSERT_TRUE(waitForNamed(screenApp, first)) << screen->log();
    ASSERT_TRUE(waitFor(screenApp, "push button", "Fingerabdruck bestätigen und verbinden").click());
    ASSERT_TRUE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 15000)) << screen->log();

    master->kill(SIGKILL);
    ASSERT_TRUE(master->waitForExit(5000));
    ASSERT_EQ(g_remove(certificateFile().c_str()), 0);
    ASSERT_EQ(g_remove((masterHome.path() + "/config/feldora/screen-key.pem").c_str()), 0);
    master = startMaster();
    const std::string second = masterFingerprint();
    ASSERT_NE(first, second);
    EXPECT_TRUE(waitForNamed(screenApp, "hat sich geändert (jetzt " + second + ", gemerkt " + first, 20000))
        << screen->log();
    Accessible forget = waitFor(screenApp, "push button", "Verbindung vergessen");
    ASSERT_TRUE(forget) << screen->log();
    EXPECT_EQ(master->log().find("127.0.0.1 verbunden"), std::string::npos) << master->log();
    ASSERT_TRUE(forget.click());
    EXPECT_TRUE(waitForNamed(screenApp, second)) << screen->log();
    ASSERT_TRUE(waitFor(screenApp, "push button", "Fingerabdruck bestätigen und verbinden").click());
    EXPECT_TRUE(waitFor(screenApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 15000)) << screen->log();
    EXPECT_TRUE(logged(*master, "[Bildschirme] 127.0.0.1 verbunden: alarm_monitor")) << master->log();
    EXPECT_NE(
        runCommand("cat " + screenHome.path() + "/config/feldora/screens.ini").find("fingerprint=" + second),
        std::string::npos);
}

// Without a code in the environment the screen shows the master's fingerprint and asks for the
// code; the code typed is remembered for that master (readable by its user only), and the next
// start connects without asking.
TEST_F(RemoteScreenTest, TheCodeDialogShowsTheFingerprintAndTheCodeIsRemembered) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto master = startMaster();
    std::string error;
    WebSocketDriver* driver = webSocketDriver(error);
    ASSERT_TRUE(driver) << error;
    const std::string fingerprint = driver->fingerprintOfFile(certificateFile());
    ASSERT_FALSE(fingerprint.empty());
    // The master's key is its secret.
    EXPECT_EQ(runCommand("stat -c %a " + masterHome.path() + "/config/feldora/screen-key.pem"), "600\n");

    auto screen = std::make_unique<ProgramProcess>(
        screenHome.path(), std::vector<std::string>{"--connect", "127.0.0.1:" + std::to_string(port),
                                                    "--window", "tactic_monitor"});
    Accessible screenApp = applicationOf(screen->pid());
    ASSERT_TRUE(screenApp) << screen->log();
    EXPECT_TRUE(waitForNamed(screenApp, fingerprint)) << screen->log();
    Accessible entry = waitFor(screenApp, "", "Zugangscode");
    ASSERT_TRUE(entry) << screen->log();
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(entry.get());
    ASSERT_NE(editable, nullptr);
    // Typed as read off the card, in lower case.
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, "wand2345", nullptr));
    g_object_unref(editable);
    ASSERT_TRUE(waitFor(screenApp, "push button", "Verbinden").click());
    EXPECT_TRUE(logged(*master, "[Bildschirme] 127.0.0.1 verbunden: tactic_monitor")) << master->log();

    const std::string memory = screenHome.path() + "/config/feldora/screens.ini";
    ASSERT_TRUE(runLoopUntil([&] {
        return runCommand("cat " + memory).find("code=WAND2345") != std::string::npos;
    })) << runCommand("cat " + memory);
    EXPECT_NE(runCommand("cat " + memory).find("fingerprint=" + fingerprint), std::string::npos);
    EXPECT_EQ(runCommand("stat -c %a " + memory), "600\n");
    screen.reset();

    auto again = std::make_unique<ProgramProcess>(
        screenHome.path(), std::vector<std::string>{"--connect", "127.0.0.1:" + std::to_string(port),
                                                    "--window", "tactic_monitor"});
    EXPECT_TRUE(logged(*again, "[Bildschirm] Mit der Leitstelle 127.0.0.1 verbunden")) << again->log();
}

// The other way round: an overview on the second laptop (operator code) launches an incident; the
// master's own alarm monitor, a sub-window of the master's process, shows the card.
TEST_F(RemoteScreenTest, ALaunchFromARemoteOverviewReachesTheMastersAlarmMonitor) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    auto master = startMaster();
    Accessible masterApp = applicationOf(master->pid());
    ASSERT_TRUE(masterApp) << master->log();
    ASSERT_TRUE(waitFor(masterApp, "push button", "Alarm-Monitor").click());
    ASSERT_TRUE(waitFor(masterApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 15000)) << master->log();

    auto screen = startScreen("incident_overview", kOperatorCode);
    Accessible screenApp = applicationOf(screen->pid());
    ASSERT_TRUE(screenApp) << screen->log();
    Accessible start = waitFor(screenApp, "push button", "EINSATZ STARTEN", 20000);
    ASSERT_TRUE(start) << screen->log() << master->log();
    ASSERT_TRUE(start.click());
    Accessible arm = waitFor(screenApp, "push button", "EINSATZ SCHARF SCHALTEN");
    ASSERT_TRUE(arm) << screen->log();
    ASSERT_TRUE(arm.click());

    EXPECT_TRUE(waitFor(masterApp, "", "EINSATZALARM: B3 Wohnungsbrand, Hauptstraße 1, Musterstadt", 15000))
        << master->log() << screen->log();
    // The master's alarm monitor announces it at the master.
    EXPECT_TRUE(logged(*master, "[Master IPC] trigger_alarm_audio")) << master->log();
}
