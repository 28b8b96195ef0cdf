// The screen server's browser pages in a real browser: Debian's Chromium, headless, driven
// through chromedriver (tests/browser/browser.py), against a real master started with --serve.
// The browser trusts exactly the master's certificate key, as a kiosk started by the README's
// command does. The master's own windows are read through AT-SPI, its database from its file.
#include "core/database/database_helper.h"
#include "core/remote/page_feed.h"
#include "core/remote/screen_access.h"
#include "fixtures.h"
#include "platform/net/websocket_driver.h"
#include "program.h"
#include "test_support.h"
#include "training_day.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace feldora;
using namespace feldora::test;

namespace {

constexpr char kDisplayCode[] = "WAND2345";
constexpr char kOperatorCode[] = "TRUPP789";
constexpr char kCrewCode1[] = "CREWAAAA";
constexpr char kCrewCode2[] = "CREWBBBB";

// One headless Chromium, one command at a time.
class Browser {
public:
    // `sound`: the browser may play sound without a press (a kiosk's start command allows it).
    explicit Browser(const std::string& certificate, bool sound = true) {
        const std::string script = std::string(FELDORA_SOURCE_DIR) + "/tests/browser/browser.py";
        std::vector<std::string> argv{"/usr/bin/python3", script, certificate};
        if (!sound) {
            argv.emplace_back("--ohne-ton");
        }
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        int in = -1, out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                      nullptr, &pid_, &in, &out, nullptr, &error)) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        to_ = fdopen(in, "w");
        from_ = fdopen(out, "r");
        const Value ready = readAnswer();
        EXPECT_TRUE(ready.value("ready", false)) << ready.dump();
    }
    ~Browser() {
        if (to_) {
            std::fputs("{\"quit\": true}\n", to_);
            std::fflush(to_);
            std::fclose(to_);
        }
        if (from_) {
            std::fclose(from_);
        }
        if (pid_) {
            int status = 0;
            waitpid(pid_, &status, 0);
            g_spawn_close_pid(pid_);
        }
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    Value command(const Value& c) {
        if (!to_) {
            return Value{{"ok", false}, {"error", "kein Browser"}};
        }
        const std::string line = c.dump() + "\n";
        std::fputs(line.c_str(), to_);
        std::fflush(to_);
        Value answer = readAnswer();
        EXPECT_TRUE(answer.value("ok", false)) << c.dump() << " → " << answer.dump();
        return answer;
    }
    void open(const std::string& url) { command(Value{{"open", url}}); }
    Value eval(const std::string& script) { return command(Value{{"eval", script}}).value("value", Value()); }
    // Waits until the script's value is true; false after `timeoutMs`.
    bool waitUntil(const std::string& script, int timeoutMs = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            const Value v = eval("return !!(" + script + ");");
            if (v.is_boolean() && v.get<bool>()) {
                return true;
            }
            runLoopUntil([] { return false; }, 100);
        }
        return false;
    }
    void size(int width, int height) { command(Value{{"size", Value::array({width, height})}}); }
    void screenshot(const std::string& path) { command(Value{{"screenshot", path}}); }
    void click(const std::string& css) { command(Value{{"click", css}}); }

private:
    Value readAnswer() {
        char* line = nullptr;
        size_t size = 0;
        const ssize_t got = from_ ? getline(&line, &size, from_) : -1;
        std::string text = got > 0 ? std::string(line, size_t(got)) : std::string();
        std::free(line);
        if (text.empty()) {
            return Value{{"ok", false}, {"error", "der Browser antwortet nicht"}};
        }
        return Value::parse(text, nullptr, false);
    }

    GPid pid_ = 0;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

struct BrowserPagesTest : ::testing::Test {
    TempDir masterHome;
    int port = freePort();

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    }

    void seed(const std::vector<Unit>& units, const std::vector<Incident>& incidents) {
        DatabaseHelper db(masterHome.path());
        await(db.initializeDatabase());
        await(db.saveSetting(remote::kDisplayCodeKey, kDisplayCode));
        await(db.saveSetting(remote::kOperatorCodeKey, kOperatorCode));
        await(db.saveSetting(std::string(remote::kCrewCodePrefix) + "u1", kCrewCode1));
        await(db.saveSetting(std::string(remote::kCrewCodePrefix) + "u2", kCrewCode2));
        for (const Unit& u : units) {
            await(db.saveUnit(u));
        }
        for (const Incident& i : incidents) {
            await(db.saveIncident(i));
        }
    }

    std::unique_ptr<ProgramProcess> startMaster() { return startServingMaster(masterHome.path(), port); }

    std::string certificateFile() const { return screenCertificateFile(masterHome.path()); }

    std::string url(const std::string& path, const std::string& code) const {
        return "https://127.0.0.1:" + std::to_string(port) + path + "#code=" + code;
    }

    std::optional<Unit> storedUnit(const std::string& id) const {
        DatabaseHelper db(masterHome.path());
        await(db.initializeDatabase());
        for (const Unit& u : db.getAllUnits()) {
            if (u.id() == id) {
                return u;
            }
        }
        return std::nullopt;
    }

    // The master's tile cache holds a block of street map tiles around the default home location
    // (51.16, 10.45) at zoom 15, each a plain 256-pixel picture; the block is smaller than the map.
    void seedTiles() const {
        const std::string picture = std::string(FELDORA_SOURCE_DIR) + "/tests/browser/tile.png";
        gchar* bytes = nullptr;
        gsize length = 0;
        ASSERT_TRUE(g_file_get_contents(picture.c_str(), &bytes, &length, nullptr));
        const int cx = 17335, cy = 10946; // the tile of the home location at zoom 15
        for (int x = cx - 2; x <= cx + 2; ++x) {
            for (int y = cy - 1; y <= cy + 1; ++y) {
                const std::string dir =
                    masterHome.path() + "/cache/feldora/tiles/voyager/15/" + std::to_string(x);
                g_mkdir_with_parents(dir.c_str(), 0755);
                ASSERT_TRUE(g_file_set_contents((dir + "/" + std::to_string(y) + ".png").c_str(), bytes,
                                                gssize(length), nullptr));
            }
        }
        g_free(bytes);
    }

    static std::string screenshotPath(const std::string& name) {
        const std::string dir = std::string(FELDORA_BUILD_DIR) + "/test-screenshots";
        g_mkdir_with_parents(dir.c_str(), 0755);
        return dir + "/" + name + ".png";
    }
};

std::string quoted(const std::string& text) {
    return Value(text).dump();
}

} // namespace

// The alarm page with the display code: every unit on the board, in call-sign order, its status
// in words, no call sign cut, the master's fingerprint to compare. Pictured at a TV's and a
// phone's size.
TEST_F(BrowserPagesTest, TheAlarmPageWithTheDisplayCodeShowsEveryUnit) {
    seed({makeUnit("u1", "Florian Musterstadt 1/46-1"),
          makeUnit("u2", "Florian 2/11", FmsStatus::status6OutOfService),
          makeUnit("u3", "Florian Musterstadt-Nord 3/83-2 Wechsellader", FmsStatus::status5RequestSpeak)},
         {});
    auto master = startMaster();
    Browser browser(certificateFile());
    browser.open(url("/alarm", kDisplayCode));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.einheiten === '3'")) << master->log();
    const Value names = browser.eval(
        "return [...document.querySelectorAll('.einheit')].map(e => e.getAttribute('aria-label'));");
    EXPECT_EQ(names, (Value::array({"Florian 2/11, STATUS 6 - AUSSER DIENST",
                                    "Florian Musterstadt 1/46-1, STATUS 2 - FREI AUF WACHE",
                                    "Florian Musterstadt-Nord 3/83-2 Wechsellader, STATUS 5 - SPRECHFUNK"})));
    const std::string fingerprint = [&] {
        std::string error;
        WebSocketDriver* driver = webSocketDriver(error);
        return driver ? driver->fingerprintOfFile(certificateFile()) : std::string();
    }();
    ASSERT_FALSE(fingerprint.empty());
    EXPECT_TRUE(browser.waitUntil("document.getElementById('fuss').textContent.includes(" +
                                  quoted(fingerprint) + ")"));
    // The code is not left in the address shown.
    EXPECT_EQ(browser.eval("return location.hash;"), "");
    for (const auto& [width, height, name] :
         {std::tuple{1920, 1080, "alarm-1920x1080"}, std::tuple{390, 844, "alarm-390x844"},
          std::tuple{3840, 2160, "alarm-3840x2160"}}) {
        browser.size(width, height);
        runLoopUntil([] { return false; }, 500);
        const std::string cut = "[...document.querySelectorAll('.rufname')].filter(e => e.scrollWidth > "
                                "e.clientWidth + 1).length";
        EXPECT_TRUE(browser.waitUntil(cut + " === 0", 3000))
            << name << ": " << browser.eval("return " + cut + ";");
        browser.screenshot(screenshotPath(name));
    }
}

// A launch on the master: the card in the page with the native card's texts, and the page asks
// the master for the announcement in its own voice.
TEST_F(BrowserPagesTest, ALaunchOnTheMasterShowsTheCardAndThePageFetchesTheAnnouncement) {
    seed({makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11")}, {makeIncident("a", "2026-001")});
    seedTiles();
    auto master = startMaster();
    Browser browser(certificateFile());
    browser.open(url("/alarm", kDisplayCode));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.einheiten === '2'")) << master->log();
    EXPECT_EQ(browser.eval("return document.querySelectorAll('.alarmkarte').length;"), 0);

    Accessible masterApp = applicationOf(master->pid());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Einsatzübersicht").click());
    const auto launched = std::chrono::system_clock::now();
    ASSERT_TRUE(launchFromOverview(masterApp, *master));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.alarme === 'a'", 15000)) << master->log();
    const std::string card =
        browser.eval("return document.querySelector('.alarmkarte').innerText;").get<std::string>();
    int bound = 0;
    for (const char* id : {"u1", "u2"}) {
        bound += storedUnit(id)->assignedIncidentId() == std::optional<std::string>("a") ? 1 : 0;
    }
    for (const std::string& text :
         {std::string("EINSATZALARM"), std::string("STICHWORT: [B3 Wohnungsbrand]"),
          std::string("ADRESSE: Hauptstraße 1, Musterstadt"), std::string("PRIORITÄT: HOCH"),
          std::string("MELDER: Nachbar"), "ALARMIERTE EINHEITEN (" + std::to_string(bound) + "):"}) {
        EXPECT_NE(card.find(text), std::string::npos) << text << " in\n" << card;
    }
    const double shownAt =
        std::stod(browser.eval("return document.body.dataset.karteSeit;").get<std::string>());
    const double pressedAt =
        double(std::chrono::duration_cast<std::chrono::milliseconds>(launched.time_since_epoch()).count());
    std::printf("[Zahl] Start gedrückt → Karte im Browser: höchstens %.0f ms (mit dem Drücken über AT-SPI)\n",
                shownAt - pressedAt);
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.karteGezeichnetMs !== undefined", 3000));
    std::printf("[Zahl] Rahmen angekommen → Karte im Browser gezeichnet: %s ms\n",
                browser.eval("return document.body.dataset.karteGezeichnetMs;").get<std::string>().c_str());
    // The audio, synthesised by the master's speech engine, fetched by the page.
    EXPECT_TRUE(browser.waitUntil("Number(document.body.dataset.ansageBytes) > 1000", 30000))
        << browser.eval("return document.body.dataset.ansageFehler || '';").dump() << master->log();
    EXPECT_EQ(browser.eval("return document.body.dataset.ansage;"), "a");
    // The page's own fonts came from the master, both faces, and the board is set in them.
    EXPECT_TRUE(browser.waitUntil("[...document.fonts].filter(f => f.family.includes('Feldora Sans') && "
                                  "f.status === 'loaded').length === 2",
                                  5000));
    EXPECT_TRUE(browser.eval("return getComputedStyle(document.querySelector('.rufname')).fontFamily;")
                    .get<std::string>()
                    .starts_with("\"Feldora Sans\""));
    // Everything the page loaded, as the browser counts it (the announcement aside: its size is
    // the incident's text): within 400 KB before compression.
    const Value weight = browser.eval(R"(
      const entries = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]
        .filter((e) => !new URL(e.name).pathname.startsWith('/ansage'));
      return {bytes: entries.reduce((sum, e) => sum + e.decodedBodySize, 0),
              files: entries.map((e) => new URL(e.name).pathname + ' ' + e.decodedBodySize)};)");
    std::printf("[Zahl] Alarmseite mit allem, was sie lädt: %.1f KB (%s)\n",
                weight.value("bytes", 0.0) / 1024.0, weight.value("files", Value::array()).dump().c_str());
    EXPECT_LE(weight.value("bytes", 0.0), 400.0 * 1024.0) << weight.dump();
    browser.size(1920, 1080);
    runLoopUntil([] { return false; }, 300);
    browser.screenshot(screenshotPath("alarmkarte-1920x1080"));
    browser.size(390, 844);
    runLoopUntil([] { return false; }, 300);
    browser.screenshot(screenshotPath("alarmkarte-390x844"));
    // The situation page shows the running incident, and the street map around home from the
    // master's own tile cache (the tiles the master has: here one picture for every tile).
    browser.size(1920, 1080);
    browser.open(url("/lage", kDisplayCode));
    EXPECT_TRUE(browser.waitUntil("document.body.dataset.einsatz === 'a'")) << master->log();
    EXPECT_NE(browser.eval("return document.querySelector('.chronik').innerText;")
                  .get<std::string>()
                  .find("Einsatz übernommen / gestartet."),
              std::string::npos);
    EXPECT_TRUE(browser.waitUntil("[...document.querySelectorAll('img.kachel-bild')].filter(i => i.complete "
                                  "&& i.naturalWidth === 256).length >= 12"))
        << browser.eval("return document.querySelectorAll('img.kachel-bild').length;").dump();
    EXPECT_GT(browser.eval("return document.querySelectorAll('img.kachel-bild.fehlt').length;").get<int>(), 0)
        << "tiles the master has not got are left out";
    browser.screenshot(screenshotPath("lage-1920x1080"));
}

// The crew page of one alarmed vehicle shows its incident and presses status 3: stored by the
// master with the same change the workspace makes (the chronicle line in the incident), and shown
// by a local alarm monitor of the master.
TEST_F(BrowserPagesTest, TheCrewPagePressesStatusThreeAndTheMasterShowsIt) {
    const Unit alarmed = makeUnit("u1", "Florian 1/46", FmsStatus::status2ReadyStation, std::string("a"));
    seed({alarmed, makeUnit("u2", "Florian 2/11")},
         {makeIncident("a", "2026-001", IncidentStatus::active, {alarmed})});
    auto master = startMaster();
    Accessible masterApp = applicationOf(master->pid());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Alarm-Monitor").click());
    ASSERT_TRUE(waitFor(masterApp, "", "Florian 1/46, STATUS 2 - FREI AUF WACHE", 15000)) << master->log();

    Browser browser(certificateFile());
    browser.open(url("/fahrzeug", kCrewCode1));
    ASSERT_TRUE(browser.waitUntil("document.querySelector('.rufname-gross').textContent === 'Florian 1/46'"))
        << master->log();
    ASSERT_TRUE(browser.waitUntil("!document.querySelector('.taste[data-status=\"3\"]').disabled"));
    const std::string alarm =
        browser.eval("return document.querySelector('.fahrzeugalarm').innerText;").get<std::string>();
    for (const char* text : {"EINSATZALARM", "B3 Wohnungsbrand", "Hauptstraße 1, Musterstadt"}) {
        EXPECT_NE(alarm.find(text), std::string::npos) << text << " in\n" << alarm;
    }
    const Value labels = browser.eval(
        "return [...document.querySelectorAll('.taste')].map(b => b.getAttribute('aria-label'));");
    EXPECT_EQ(labels, (Value::array({"Status 1 – Frei unter Funk", "Status 2 – Frei auf Wache",
                                     "Status 3 – Einsatz übernommen", "Status 4 – Einsatzort an",
                                     "Status 5 – Sprechfunk", "Status 6 – Außer Dienst"})));
    browser.size(390, 844);
    runLoopUntil([] { return false; }, 300);
    browser.screenshot(screenshotPath("fahrzeug-390x844-vorher"));
    const auto pressed = std::chrono::steady_clock::now();
    browser.click(".taste[data-status=\"3\"]");
    EXPECT_TRUE(waitFor(masterApp, "", "Florian 1/46, STATUS 3 - EINSATZ ÜBERNOMMEN", 5000)) << master->log();
    std::printf(
        "[Zahl] Druck auf der Fahrzeugseite → Alarm-Monitor der Leitstelle zeigt ihn: höchstens %lld ms "
        "(mit dem Lesen über AT-SPI)\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed)
                .count()));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.status === '3'", 5000));
    EXPECT_EQ(storedUnit("u1")->currentStatus(), FmsStatus::status3Assigned);
    EXPECT_EQ(storedUnit("u2")->currentStatus(), FmsStatus::status2ReadyStation);
    {
        DatabaseHelper db(masterHome.path());
        await(db.initializeDatabase());
        bool line = false;
        for (const Incident& i : db.getAllIncidents()) {
            for (const TimelineEntry& t : i.id() == "a" ? i.timeline() : std::vector<TimelineEntry>{}) {
                line =
                    line || t.message() == "Statusänderung: Florian 1/46 ist jetzt Status Einsatz übernommen";
            }
        }
        EXPECT_TRUE(line) << "the chronicle line of the change";
    }
    std::printf("[Zahl] Druck auf der Fahrzeugseite → Antwort der Leitstelle: %s ms\n",
                browser.eval("return document.body.dataset.gesendetMs;").get<std::string>().c_str());
    browser.screenshot(screenshotPath("fahrzeug-390x844"));
    browser.size(1920, 1080);
    runLoopUntil([] { return false; }, 300);
    browser.screenshot(screenshotPath("fahrzeug-1920x1080"));
}

// What a crew code cannot do: open the alarm page, set another vehicle (whatever the frame names),
// send any other message. The display code cannot press at all.
TEST_F(BrowserPagesTest, ACrewCodeSetsOnlyItsOwnVehicleAndOpensNoOtherPage) {
    seed({makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11")}, {});
    auto master = startMaster();
    Browser browser(certificateFile());
    browser.open(url("/alarm", kCrewCode1));
    EXPECT_TRUE(browser.waitUntil(
        "(document.body.dataset.abgelehnt || '').includes('dieser Zugangscode öffnet kein Fenster')"))
        << master->log();
    EXPECT_EQ(browser.eval("return document.querySelectorAll('.einheit').length;"), 0);
    // The page is named as the crew knows it, not by the program's word for it.
    EXPECT_EQ(browser.eval("return document.getElementById('banner').textContent;"),
              "Zugang abgelehnt: dieser Zugangscode öffnet kein Fenster \"Alarm-Monitor\"");

    // A raw link with the crew code: every attempt at anything but its own status.
    const std::string raw = R"(
      const talk = (code, window, calls) => new Promise((resolve) => {
        const s = new WebSocket(`wss://${location.host}/feldora`);
        const answers = [];
        s.onopen = () => s.send(JSON.stringify({hello: {code, window, resume: false}}));
        s.onmessage = (e) => {
          const f = JSON.parse(e.data);
          if (f.page === 'hello') calls.forEach((c, n) => s.send(JSON.stringify({call: n + 1, method: c[0], argument: c[1]})));
          if (f.page === 'answer') {
            answers[f.call - 1] = f.error || '';
            if (answers.filter((a) => a !== undefined).length === calls.length) { s.close(); resolve(answers); }
          }
          if ('refused' in f) resolve(['refused: ' + f.refused]);
        };
        s.onclose = () => resolve(answers);
      });
      return Promise.all([
        talk(arguments[0], 'page_crew', [['set_status', {status: 4, unitId: 'u2'}],
                                         ['update_unit_status', {unitId: 'u2', statusIndex: 5}],
                                         ['ipc_save_setting', {key: 'screen_code_display', value: 'X'}],
                                         ['set_status', {status: 9}]]),
        talk(arguments[1], 'page_alarm', [['set_status', {status: 3}]]),
      ]);)";
    browser.open(url("/fahrzeug", kCrewCode1));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.verbunden === 'ja'"));
    const Value answers =
        browser
            .command(Value{{"eval", "return (function() {" + raw + "}).apply(null, [" + quoted(kCrewCode1) +
                                        "," + quoted(kDisplayCode) + "]);"}})
            .value("value", Value());
    ASSERT_TRUE(answers.is_array() && answers.size() == 2) << answers.dump();
    // The first press sets its own vehicle (the unit named in the frame is not read); the rest are
    // refused with a reason.
    EXPECT_EQ(answers[0], (Value::array({"", "Diese Seite darf nichts ändern.",
                                         "Diese Seite darf nichts ändern.", "Unbekannter Status."})));
    EXPECT_EQ(answers[1], (Value::array({"Diese Seite darf nichts ändern."})));
    runLoopUntil([] { return false; }, 500);
    EXPECT_EQ(storedUnit("u1")->currentStatus(), FmsStatus::status4OnScene);
    EXPECT_EQ(storedUnit("u2")->currentStatus(), FmsStatus::status2ReadyStation);
    DatabaseHelper db(masterHome.path());
    await(db.initializeDatabase());
    EXPECT_EQ(db.getSetting(remote::kDisplayCodeKey).value_or(""), kDisplayCode);
}

// A wrong code is refused and said so on the page; the pages' addresses answer, nothing else does.
TEST_F(BrowserPagesTest, AWrongCodeIsRefusedAndAPathOutsideTheListGets404) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto master = startMaster();
    Browser browser(certificateFile());
    browser.open(url("/lage", "FALSCH22"));
    EXPECT_TRUE(browser.waitUntil("(document.body.dataset.abgelehnt || '').includes('falscher Zugangscode')"))
        << master->log();
    EXPECT_EQ(browser.eval("return document.body.dataset.einsatz;"), Value());
    const Value statuses = browser
                               .command(Value{{"eval", R"(
        const paths = ['/alarm', '/lage', '/fahrzeug', '/seiten/alarm.js', '/seiten/gong.wav', '/seiten/dejavu-sans-fett.woff2',
                       '/dejavu-sans.woff2', '/', '/etc/passwd',
                       '/seiten/', '/seiten/nichts.js', '/alarm.html', '/../../etc/passwd', '/ansage?t=RATEN',
                       '/kacheln/1/0/0.png?s=RATEN'];
        return Promise.all(paths.map(p => fetch(p).then(r => [p, r.status, r.headers.get('content-security-policy') || ''])));)"}})
                               .value("value", Value());
    ASSERT_TRUE(statuses.is_array()) << statuses.dump();
    const std::map<std::string, int> expected{{"/alarm", 200},
                                              {"/lage", 200},
                                              {"/fahrzeug", 200},
                                              {"/seiten/alarm.js", 200},
                                              {"/seiten/gong.wav", 200},
                                              {"/seiten/dejavu-sans-fett.woff2", 200},
                                              {"/dejavu-sans.woff2", 404},
                                              {"/", 404},
                                              {"/etc/passwd", 404},
                                              {"/seiten/", 404},
                                              {"/seiten/nichts.js", 404},
                                              {"/alarm.html", 404},
                                              {"/../../etc/passwd", 404},
                                              {"/ansage?t=RATEN", 404},
                                              {"/kacheln/1/0/0.png?s=RATEN", 403}};
    for (const Value& s : statuses) {
        const std::string path = s[0].get<std::string>();
        EXPECT_EQ(s[1].get<int>(), expected.at(path)) << path;
        EXPECT_NE(s[2].get<std::string>().find("default-src 'self'"), std::string::npos) << path;
    }
}

// The master killed and started again: the page says so, keeps its board, and shows the new
// state within 10 s of the master's return.
TEST_F(BrowserPagesTest, ThePageHealsAfterTheMastersRestart) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto master = startMaster();
    Browser browser(certificateFile());
    browser.open(url("/alarm", kDisplayCode));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.einheiten === '1'")) << master->log();
    master->kill(SIGKILL);
    ASSERT_TRUE(master->waitForExit(5000));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.verbunden === 'nein'", 15000));
    EXPECT_TRUE(browser.eval("return document.getElementById('banner').textContent;")
                    .get<std::string>()
                    .starts_with("Verbindung zur Leitstelle unterbrochen"));
    EXPECT_EQ(browser.eval("return document.querySelectorAll('.einheit').length;"), 1);
    {
        // Meanwhile the vehicle went out.
        DatabaseHelper db(masterHome.path());
        await(db.initializeDatabase());
        await(db.saveUnit(makeUnit("u1", "Florian 1/46", FmsStatus::status1ReadyRadio)));
    }
    runLoopUntil([] { return false; }, 12000); // the page's pauses grow to their longest
    master = startMaster();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(browser.waitUntil("document.querySelector('.einheit').dataset.status === '1'", 11000))
        << master->log();
    EXPECT_LE(std::chrono::steady_clock::now() - back, std::chrono::seconds(10));
    EXPECT_EQ(browser.eval("return document.body.dataset.verbunden;"), "ja");
}

// An alarm the page has announced is not announced again when its link comes back (the master
// killed and started again, whose new link sends every running alarm as new) nor after a reload
// in the same tab: no gong, no second announcement fetched, and its card counts its 90 seconds
// from when the tab first showed it; a card whose time is over does not come back. A new launch
// after that still gongs and is announced.
TEST_F(BrowserPagesTest, AReconnectedPageDoesNotAnnounceAnAlarmAgain) {
    seed({makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11"), makeUnit("u3", "Florian 3/44")},
         {makeIncident("a", "2026-001")});
    auto master = startMaster();
    Browser browser(certificateFile());
    browser.open(url("/alarm", kDisplayCode));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.einheiten === '3'")) << master->log();
    {
        Accessible masterApp = applicationOf(master->pid());
        ASSERT_TRUE(waitFor(masterApp, "push button", "Einsatzübersicht").click());
        ASSERT_TRUE(launchFromOverview(masterApp, *master));
    }
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.alarme === 'a'", 15000)) << master->log();
    ASSERT_TRUE(browser.waitUntil("Number(document.body.dataset.ansageBytes) > 1000", 30000))
        << browser.eval("return document.body.dataset.ansageFehler || '';").dump() << master->log();
    const std::string fetches = "performance.getEntriesByType('resource').filter((e) => new "
                                "URL(e.name).pathname.startsWith('/ansage')).length";
    EXPECT_EQ(browser.eval("return " + fetches + ";"), 1);
    EXPECT_EQ(browser.eval("return document.body.dataset.gongs;"), "1");
    const Value firstShown = browser.eval("return document.querySelector('.alarmkarte').dataset.gezeigt;");
    ASSERT_TRUE(firstShown.is_string()) << firstShown.dump();

    master->kill(SIGKILL);
    ASSERT_TRUE(master->waitForExit(5000));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.verbunden === 'nein'", 15000));
    {
        // Meanwhile a second incident was taken.
        DatabaseHelper db(masterHome.path());
        await(db.initializeDatabase());
        await(db.saveIncident(makeIncident("b", "2026-002")));
    }
    master = startMaster();
    // What the new link sends at once: its view, and the announcement of its first check.
    auto settled = [&] {
        EXPECT_TRUE(browser.waitUntil("document.body.dataset.verbunden === 'ja' && "
                                      "document.querySelectorAll('.einheit').length === 3",
                                      15000))
            << master->log();
        runLoopUntil([] { return false; }, 3000);
    };
    settled();
    EXPECT_EQ(browser.eval("return document.body.dataset.alarme;"), "a");
    EXPECT_EQ(browser.eval("return " + fetches + ";"), 1);
    EXPECT_EQ(browser.eval("return document.body.dataset.gongs;"), "1");
    EXPECT_EQ(browser.eval("return document.querySelector('.alarmkarte')?.dataset.gezeigt;"), firstShown);

    // A reload in the same tab: the card with its first moment, no gong, nothing fetched.
    browser.open(url("/alarm", kDisplayCode));
    settled();
    EXPECT_EQ(browser.eval("return document.body.dataset.alarme;"), "a");
    EXPECT_EQ(browser.eval("return " + fetches + ";"), 0);
    EXPECT_EQ(browser.eval("return document.body.dataset.gongs ?? null;"), Value());
    EXPECT_EQ(browser.eval("return document.querySelector('.alarmkarte')?.dataset.gezeigt;"), firstShown);

    // The tab showed it 100 seconds ago: its card is over and does not come back, though the
    // master's new link still counts it as a card of its own.
    browser.eval(R"(
      const key = 'feldora-alarme';
      const entries = JSON.parse(sessionStorage.getItem(key));
      for (const e of entries) e.shown = Date.now() - 100000;
      sessionStorage.setItem(key, JSON.stringify(entries));
      return entries.length;)");
    browser.open(url("/alarm", kDisplayCode));
    settled();
    EXPECT_EQ(browser.eval("return document.body.dataset.alarme;"), "");
    EXPECT_EQ(browser.eval("return document.querySelectorAll('.alarmkarte').length;"), 0);
    EXPECT_EQ(browser.eval("return " + fetches + ";"), 0);

    // A new launch: its card, the gong and its announcement.
    Accessible masterApp = applicationOf(master->pid());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Einsatzübersicht").click());
    ASSERT_TRUE(launchFromOverview(masterApp, *master));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.alarme === 'b'", 15000)) << master->log();
    EXPECT_TRUE(browser.waitUntil(fetches + " === 1", 30000)) << master->log();
    EXPECT_EQ(browser.eval("return document.body.dataset.gongs;"), "1");
    EXPECT_EQ(browser.eval("return document.body.dataset.ansage;"), "b");
}

// The crew page gongs once for its vehicle's alarm: the alarm that came while the master was
// away gongs when the link comes back, and neither a later reconnect nor a reload gongs for it
// again.
TEST_F(BrowserPagesTest, TheCrewPageGongsOnceForItsAlarmAcrossReconnects) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    auto master = startMaster();
    Browser browser(certificateFile());
    browser.open(url("/fahrzeug", kCrewCode1));
    ASSERT_TRUE(browser.waitUntil("document.querySelector('.rufname-gross').textContent === 'Florian 1/46'"))
        << master->log();
    auto restart = [&](bool alarm) {
        master->kill(SIGKILL);
        ASSERT_TRUE(master->waitForExit(5000));
        ASSERT_TRUE(browser.waitUntil("document.body.dataset.verbunden === 'nein'", 15000));
        if (alarm) {
            // Meanwhile the vehicle was alarmed.
            const Unit alarmed =
                makeUnit("u1", "Florian 1/46", FmsStatus::status2ReadyStation, std::string("a"));
            DatabaseHelper db(masterHome.path());
            await(db.initializeDatabase());
            await(db.saveUnit(alarmed));
            await(db.saveIncident(makeIncident("a", "2026-001", IncidentStatus::active, {alarmed})));
        }
        master = startMaster();
        ASSERT_TRUE(browser.waitUntil("document.body.dataset.verbunden === 'ja'", 15000)) << master->log();
        ASSERT_TRUE(browser.waitUntil("!document.querySelector('.fahrzeugalarm').hidden", 5000));
        runLoopUntil([] { return false; }, 2000);
    };
    restart(true);
    EXPECT_EQ(browser.eval("return document.body.dataset.gongs;"), "1") << "a new alarm";
    restart(false);
    EXPECT_EQ(browser.eval("return document.body.dataset.gongs;"), "1") << "the same alarm after a reconnect";
    browser.open(url("/fahrzeug", kCrewCode1));
    ASSERT_TRUE(browser.waitUntil("!document.querySelector('.fahrzeugalarm').hidden"));
    runLoopUntil([] { return false; }, 2000);
    EXPECT_EQ(browser.eval("return document.body.dataset.gongs ?? null;"), Value()) << "after a reload";
}

// A browser that may not play sound yet offers one "Ton einschalten" button, which goes once
// pressed; a kiosk that may play sound shows none.
TEST_F(BrowserPagesTest, APageThatMayNotPlaySoundOffersOneButton) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto master = startMaster();
    {
        Browser kiosk(certificateFile());
        kiosk.open(url("/alarm", kDisplayCode));
        ASSERT_TRUE(kiosk.waitUntil("document.body.dataset.einheiten === '1'")) << master->log();
        EXPECT_EQ(kiosk.eval("return document.getElementById('ton').hidden;"), true);
    }
    Browser browser(certificateFile(), false);
    browser.open(url("/alarm", kDisplayCode));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.einheiten === '1'")) << master->log();
    EXPECT_EQ(browser.eval("return [...document.querySelectorAll('button')].filter(b => !b.hidden).map(b => "
                           "b.textContent);"),
              Value::array({"Ton einschalten"}));
    browser.click("#ton");
    EXPECT_TRUE(browser.waitUntil("document.getElementById('ton').hidden", 3000));
}

// A debriefing on the master: while it plays a stored day, the alarm and situation pages show
// the band with the played moment and the board as it was then, and the crew page refuses
// presses (its buttons and the master alike); leaving the playback brings the live board back.
TEST_F(BrowserPagesTest, ADebriefingShowsThePlayedBoardAndTheCrewPageRefusesPresses) {
    TrainingDay day;
    writeTrainingDay(masterHome.path(), day);
    const std::string unitId = day.unitId(day.firstUnitOf(0));
    const std::string unit = day.callsign(day.firstUnitOf(0));
    {
        DatabaseHelper db(masterHome.path());
        await(db.initializeDatabase());
        await(db.saveSetting(remote::kDisplayCodeKey, kDisplayCode));
        await(db.saveSetting(std::string(remote::kCrewCodePrefix) + unitId, kCrewCode1));
    }
    auto master = startMaster();
    Browser alarm(certificateFile()), situation(certificateFile()), crew(certificateFile());
    alarm.open(url("/alarm", kDisplayCode));
    situation.open(url("/lage", kDisplayCode));
    crew.open(url("/fahrzeug", kCrewCode1));
    const std::string card =
        "[...document.querySelectorAll('.einheit')].map(e => e.getAttribute('aria-label'))"
        ".includes(";
    const std::string live = card + quoted(unit + ", STATUS 2 - FREI AUF WACHE") + ")";
    ASSERT_TRUE(alarm.waitUntil(live)) << master->log();
    ASSERT_TRUE(situation.waitUntil("document.body.dataset.einsatz === ''"));
    ASSERT_TRUE(
        crew.waitUntil("document.body.dataset.verbunden === 'ja' && document.body.dataset.status === '2'"));
    EXPECT_EQ(crew.eval("return [...document.querySelectorAll('.taste')].filter(b => b.disabled).length;"),
              0);

    Accessible masterApp = applicationOf(master->pid());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Dashboard", 15000).click());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Nachbesprechung", 15000).click()) << master->log();
    ASSERT_TRUE(waitFor(masterApp, "", "16.05.2026")) << "the day is offered";
    ASSERT_TRUE(waitFor(masterApp, "push button", "Wiedergabe starten").click());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Pause").click());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Abspielen")) << "paused";
    Accessible slider = waitFor(masterApp, "slider", "Zeitpunkt der Wiedergabe");
    ASSERT_TRUE(slider);
    AtspiValue* value = atspi_accessible_get_value_iface(slider.get());
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(atspi_value_set_current_value(value, double(day.at(8, 10).micros() / 1'000'000), nullptr));
    g_object_unref(value);

    const std::string band = "document.getElementById('wiedergabe')";
    const std::string banded =
        "!" + band + ".hidden && " + band + ".textContent === 'Nachbesprechung – Wiedergabe 08:10:00'";
    EXPECT_TRUE(alarm.waitUntil(banded)) << alarm.eval("return " + band + ".textContent;").dump();
    EXPECT_TRUE(alarm.waitUntil(card + quoted(unit + ", STATUS 4 - EINSATZORT AN") + ")"))
        << alarm.eval("return document.querySelector('.tafel').innerText;").dump();
    // The time in status counts from the played moment, not from today.
    const std::string lines = "[...document.querySelectorAll('.einheit .zeile')].map(e => e.textContent)";
    EXPECT_TRUE(alarm.waitUntil(lines + ".every(t => /seit \\d\\d:\\d\\d$/.test(t)) && " + lines +
                                ".length === 6 && " + lines + "[0].endsWith('seit 07:00')"))
        << alarm.eval("return " + lines + ";").dump();
    EXPECT_TRUE(situation.waitUntil(banded));
    EXPECT_TRUE(situation.waitUntil("document.body.dataset.einsatz === " + quoted(day.incidentId(1))))
        << situation.eval("return document.body.dataset.einsatz;").dump();
    EXPECT_TRUE(crew.waitUntil(banded));
    EXPECT_TRUE(crew.waitUntil("[...document.querySelectorAll('.taste')].every(b => b.disabled)"));
    alarm.screenshot(screenshotPath("alarm-wiedergabe-1920x1080"));
    situation.screenshot(screenshotPath("lage-wiedergabe-1920x1080"));
    crew.size(390, 844);
    runLoopUntil([] { return false; }, 300);
    crew.screenshot(screenshotPath("fahrzeug-wiedergabe-390x844"));
    // A press that reaches the master all the same (a page of an older script, say) is refused.
    crew.eval(
        "const b = document.querySelector('.taste[data-status=\"3\"]'); b.disabled = false; b.click();");
    EXPECT_TRUE(crew.waitUntil("document.querySelector('.meldung').classList.contains('fehler')"))
        << crew.eval("return document.querySelector('.meldung').textContent;").dump();
    runLoopUntil([] { return false; }, 500);
    const auto stored = storedUnit(unitId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->currentStatus(), FmsStatus::status2ReadyStation)
        << "nothing written during the debriefing";

    ASSERT_TRUE(waitFor(masterApp, "push button", "Nachbesprechung beenden").click());
    for (Browser* page : {&alarm, &situation, &crew}) {
        EXPECT_TRUE(page->waitUntil(band + ".hidden && document.body.dataset.wiedergabe === 'nein'"));
    }
    EXPECT_TRUE(alarm.waitUntil(live))
        << alarm.eval("return document.querySelector('.tafel').innerText;").dump();
    EXPECT_TRUE(situation.waitUntil("document.body.dataset.einsatz === ''"));
    EXPECT_TRUE(crew.waitUntil("[...document.querySelectorAll('.taste')].every(b => !b.disabled)"));
    alarm.screenshot(screenshotPath("alarm-nach-wiedergabe-1920x1080"));
}

// Twelve units, all of them alarmed to one incident: the alarm page with its card, the situation
// page and a crew page at a TV's, a phone's and a 4K television's size. No call sign is cut or
// broken inside a word ("1/46-1"), the card hides nothing, nothing runs out of the screen, every
// text is large enough to read; pictured at every size.
TEST_F(BrowserPagesTest, TwelveAlarmedUnitsFitEveryPageAtEverySize) {
    const std::vector<std::string> callsigns = {
        "Florian Musterstadt 1/46-1", "Florian Musterstadt 1/11-1",
        "Florian Musterstadt 1/33-1", "Florian Musterstadt-Nord 3/83-2 Wechsellader",
        "Florian Musterstadt 2/44-1", "Florian 2/11",
        "Florian Musterstadt 2/19-1", "Florian Musterstadt-Süd 4/46-1",
        "Florian Musterstadt 5/10-1", "Rotkreuz Musterstadt 71/83-1",
        "Florian Musterstadt 6/59-1", "Florian Musterstadt 7/23-1"};
    std::vector<Unit> units;
    for (size_t n = 0; n < callsigns.size(); ++n) {
        std::string id = "u";
        id += std::to_string(n + 1);
        units.push_back(makeUnit(id, callsigns[n], FmsStatus::status2ReadyStation, "a"));
    }
    seed(units, {makeIncident("a", "2026-001", IncidentStatus::dispatched, units)});
    auto master = startMaster();
    Browser alarm(certificateFile()), situation(certificateFile()), crew(certificateFile());
    alarm.open(url("/alarm", kDisplayCode));
    situation.open(url("/lage", kDisplayCode));
    crew.open(url("/fahrzeug", kCrewCode1));
    ASSERT_TRUE(alarm.waitUntil("document.body.dataset.einheiten === '12'")) << master->log();
    Accessible masterApp = applicationOf(master->pid());
    ASSERT_TRUE(waitFor(masterApp, "push button", "Einsatzübersicht").click());
    // All twelve are bound already: the launch needs no first units picked.
    ASSERT_TRUE(waitFor(masterApp, "push button", "EINSATZ STARTEN", 15000).click());
    ASSERT_TRUE(alarm.waitUntil("document.body.dataset.alarme === 'a'", 15000)) << master->log();
    ASSERT_TRUE(situation.waitUntil("document.body.dataset.einsatz === 'a'", 15000));
    ASSERT_TRUE(crew.waitUntil("!document.querySelector('.fahrzeugalarm').hidden", 15000));

    // Texts wider than their box (cut), boxes that run out of their parent, and texts too small.
    const std::string faults = R"(
      const out = [];
      const seen = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
      for (const e of document.querySelectorAll(arguments[0])) {
        if (seen(e) && e.scrollWidth > e.clientWidth + 1) out.push('abgeschnitten: ' + e.textContent);
      }
      for (const e of document.querySelectorAll('.wort')) {
        if (seen(e) && e.getClientRects().length > 1) out.push('im Wort umbrochen: ' + e.textContent);
      }
      for (const e of document.querySelectorAll('.alarmkarte')) {
        if (e.scrollHeight > e.clientHeight + 1) out.push('verdeckt: ' + e.innerText.slice(0, 40));
      }
      for (const e of document.querySelectorAll('main *')) {
        if (!seen(e) || !e.textContent.trim() || e.children.length) continue;
        const r = e.getBoundingClientRect();
        if (r.right > innerWidth + 1 || r.left < -1) out.push('ausserhalb: ' + e.textContent);
        if (parseFloat(getComputedStyle(e).fontSize) < 12) out.push('zu klein: ' + e.textContent);
      }
      return out;)";
    for (const auto& [width, height, size] :
         {std::tuple{1920, 1080, "1920x1080"}, std::tuple{390, 844, "390x844"},
          std::tuple{3840, 2160, "3840x2160"}}) {
        for (auto& [page, name, texts] :
             {std::tuple{&alarm, "alarm12", ".rufname"}, std::tuple{&situation, "lage12", ".einheit-zeile b"},
              std::tuple{&crew, "fahrzeug12", ".rufname-gross"}}) {
            page->size(width, height);
            runLoopUntil([] { return false; }, 400);
            const Value found = page->command(Value{{"eval", "return (function() {" + faults +
                                                                 "}).apply(null, [" + quoted(texts) + "]);"}})
                                    .value("value", Value());
            EXPECT_EQ(found, Value::array()) << name << " " << size;
            page->screenshot(screenshotPath(std::string(name) + "-" + size));
        }
    }
}

// A tab refused with an old code takes the new code scanned into it (the browser only changes
// the address's fragment, it does not load the page again) and opens the vehicle with it.
TEST_F(BrowserPagesTest, ANewCodeInTheOpenTabOpensThePage) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto master = startMaster();
    Browser browser(certificateFile());
    browser.open(url("/fahrzeug", "ALT23456"));
    ASSERT_TRUE(browser.waitUntil("(document.body.dataset.abgelehnt || '').includes('falscher Zugangscode')"))
        << master->log();
    browser.open(url("/fahrzeug", kCrewCode1));
    EXPECT_TRUE(browser.waitUntil("document.body.dataset.verbunden === 'ja' && "
                                  "document.querySelector('.rufname-gross').textContent === 'Florian 1/46'"))
        << browser.eval("return document.body.dataset.abgelehnt || '';").dump();
    EXPECT_EQ(browser.eval("return document.body.dataset.abgelehnt || '';"), "");
    EXPECT_EQ(browser.eval("return location.hash;"), "");
}

// On a phone the situation page's keyword and address are made smaller rather than cut inside a
// word: every word stands on one line.
TEST_F(BrowserPagesTest, TheSituationPageBreaksNoWordOnAPhone) {
    const Unit alarmed = makeUnit("u1", "Florian 1/46", FmsStatus::status3Assigned, std::string("a"));
    seed({alarmed}, {makeIncident("a", "2026-001", IncidentStatus::active, {alarmed})});
    auto master = startMaster();
    Browser browser(certificateFile());
    browser.size(390, 844);
    browser.open(url("/lage", kDisplayCode));
    ASSERT_TRUE(browser.waitUntil("document.body.dataset.einsatz === 'a'")) << master->log();
    runLoopUntil([] { return false; }, 300);
    // The words whose letters are drawn on more than one line.
    const std::string broken = R"(
      const cut = [];
      for (const e of document.querySelectorAll('.stichwort-gross, .adresse-gross')) {
        const text = e.firstChild;
        for (const m of text.textContent.matchAll(/\S+/g)) {
          const r = document.createRange();
          r.setStart(text, m.index);
          r.setEnd(text, m.index + m[0].length);
          const tops = new Set([...r.getClientRects()].filter(b => b.width > 0).map(b => Math.round(b.top)));
          if (tops.size > 1) cut.push(m[0]);
        }
      }
      return cut;)";
    EXPECT_EQ(browser.eval(broken), Value::array())
        << "keyword: "
        << browser.eval("return document.querySelector('.stichwort-gross')."
                        "textContent;");
    browser.screenshot(screenshotPath("lage-390x844"));
}
