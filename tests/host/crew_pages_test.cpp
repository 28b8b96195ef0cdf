// The desk side of the browser pages, as the trainer meets it in the real program (read through
// AT-SPI from this process): each vehicle's crew code in the vehicle dialog and its renewal; the
// screens card's three page addresses and their QR codes, read back by a QR reader (zbarimg) from
// a picture of the screen; and the crews' sheet from the command line, one page and code per
// vehicle, read back from its PDF.
#include "core/database/database_helper.h"
#include "core/remote/screen_access.h"
#include "fixtures.h"
#include "platform/net/local_addresses.h"
#include "platform/net/websocket_driver.h"
#include "program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <fstream>
#include <sstream>

using namespace feldora;
using namespace feldora::test;

namespace {

constexpr char kDisplayCode[] = "WAND2345";
constexpr char kOperatorCode[] = "TRUPP789";

// What a shell command wrote to standard output; empty when it failed.
std::string commandOutput(const std::string& command) {
    gchar* out = nullptr;
    gint status = 0;
    const std::vector<const gchar*> argv{"/bin/sh", "-c", command.c_str(), nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                      nullptr, &out, nullptr, &status, nullptr)) {
        return {};
    }
    std::string text = out ? out : "";
    g_free(out);
    return g_spawn_check_wait_status(status, nullptr) ? text : std::string();
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

struct CrewPagesTest : ::testing::Test {
    TempDir home;
    int port = freePort();

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    }

    void seed(const std::vector<Unit>& units, const std::map<std::string, std::string>& settings) {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        for (const auto& [key, value] : settings) {
            await(db.saveSetting(key, value));
        }
        for (const Unit& u : units) {
            await(db.saveUnit(u));
        }
    }

    // The setting as the file holds it now (read by a connection of this process).
    std::optional<std::string> stored(const std::string& key) {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        return db.getSetting(key);
    }

    // The first object whose name contains `part`, waiting for it; with `onScreen`, only one that is
    // within the visible part of its window.
    static Accessible waitForNamed(const Accessible& root, const std::string& part, int timeoutMs = 15000,
                                   bool onScreen = true) {
        Accessible found;
        runLoopUntil(
            [&] {
                std::vector<Accessible> all = findAll(root, [&](const Accessible& a) {
                    return a.name().find(part) != std::string::npos &&
                           (!onScreen || a.has(ATSPI_STATE_SHOWING));
                });
                if (!all.empty()) {
                    found = all.front();
                }
                return bool(found);
            },
            timeoutMs);
        return found;
    }

    // What a QR reader reads in the part of the screen where `object` is drawn, once it has the
    // keyboard's focus (which scrolls it into view, as reaching it with the Tab key does).
    std::string qrOnScreen(const Accessible& object) {
        auto focus = [&] {
            if (AtspiComponent* component = atspi_accessible_get_component_iface(object.get())) {
                atspi_component_grab_focus(component, nullptr);
                g_object_unref(component);
            }
        };
        // Asked again until it holds: the window may take the focus only with the first ask.
        if (!runLoopUntil(
                [&] {
                    focus();
                    return object.has(ATSPI_STATE_FOCUSED) && object.has(ATSPI_STATE_SHOWING);
                },
                5000)) {
            return {};
        }
        // Read until it has been scrolled to and drawn (a part of the screen not drawn yet is black;
        // a card still opening scrolls to where the code was a moment ago: it is focused again).
        std::string read;
        runLoopUntil(
            [&] {
                focus();
                g_usleep(100000);
                const auto rect = object.extents();
                if (!rect || rect->width <= 0 || rect->height <= 0) {
                    return false;
                }
                const std::string picture = home.path() + "/qr.png";
                const std::string display = std::getenv("DISPLAY");
                // The code's quiet zone is drawn inside the widget.
                commandOutput("xwd -root -silent -display " + display + " | xwdtopnm | pnmcut " +
                              std::to_string(rect->x) + " " + std::to_string(rect->y) + " " +
                              std::to_string(rect->width) + " " + std::to_string(rect->height) +
                              " | pnmtopng > " + picture);
                read = trimmed(commandOutput("zbarimg --raw -q " + picture));
                return !read.empty();
            },
            5000);
        return read;
    }
};

} // namespace

// The vehicle dialog shows the preset crew code; "Crew-Code erneuern" stores a new one and shows
// it; a vehicle without a code gets one the first time its dialog opens; a deleted vehicle's code
// goes with it.
TEST_F(CrewPagesTest, TheVehicleDialogShowsTheCrewCodeAndRenewingStoresANewOne) {
    seed({makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11")},
         {{remote::crewCodeKey("u1"), "CREW2345"}});
    ProgramProcess program(home.path());
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(app) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Dashboard", 20000).click()) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Fahrzeuge verwalten", 15000).click()) << program.log();

    auto openDialogOf = [&](const std::string& callsign) {
        Accessible row = waitFor(app, "", callsign);
        EXPECT_TRUE(row) << callsign;
        for (const Accessible& button :
             findAll(row, [](const Accessible& a) { return a.name() == "Fahrzeug bearbeiten"; })) {
            return button.click();
        }
        return false;
    };
    ASSERT_TRUE(openDialogOf("Florian 1/46"));
    EXPECT_TRUE(waitForNamed(app, "Crew-Code (Statusseite im Browser): CREW2345")) << program.log();

    ASSERT_TRUE(waitFor(app, "push button", "Crew-Code erneuern").click());
    ASSERT_TRUE(runLoopUntil([&] { return stored(remote::crewCodeKey("u1")) != "CREW2345"; }, 10000));
    const std::string renewed = stored(remote::crewCodeKey("u1")).value_or("");
    EXPECT_EQ(renewed.size(), remote::kCodeLength);
    EXPECT_EQ(renewed.find_first_not_of(remote::kCodeAlphabet), std::string::npos) << renewed;
    EXPECT_TRUE(waitForNamed(app, "Crew-Code (Statusseite im Browser): " + renewed)) << program.log();
    EXPECT_EQ(stored(remote::crewCodeKey("u2")), std::nullopt) << "the other vehicle is left alone";

    ASSERT_TRUE(waitFor(app, "push button", "Abbrechen").click());
    ASSERT_TRUE(runLoopUntil([&] { return !waitForNamed(app, "Crew-Code (Statusseite", 200); }, 5000));
    // The second vehicle had none: the dialog makes, stores and shows it.
    ASSERT_TRUE(openDialogOf("Florian 2/11"));
    ASSERT_TRUE(runLoopUntil([&] { return stored(remote::crewCodeKey("u2")).has_value(); }, 10000));
    const std::string made = stored(remote::crewCodeKey("u2")).value_or("");
    EXPECT_EQ(made.size(), remote::kCodeLength);
    EXPECT_TRUE(waitForNamed(app, "Crew-Code (Statusseite im Browser): " + made)) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Abbrechen").click());

    Accessible row = waitFor(app, "", "Florian 2/11");
    ASSERT_TRUE(row);
    auto del = findAll(row, [](const Accessible& a) { return a.name() == "Fahrzeug löschen"; });
    ASSERT_FALSE(del.empty());
    ASSERT_TRUE(del.front().click());
    ASSERT_TRUE(waitFor(app, "push button", "Löschen").click());
    EXPECT_TRUE(runLoopUntil([&] { return !stored(remote::crewCodeKey("u2")).has_value(); }, 10000));
    EXPECT_EQ(stored(remote::crewCodeKey("u1")), renewed);
}

// The screens card, the offer on: the three pages' addresses as text, each QR code on the screen
// read back to its address; the key pin is the one openssl computes from the master's certificate.
TEST_F(CrewPagesTest, TheScreensCardShowsThePageAddressesAsTextAndAsReadableQrCodes) {
    seed({makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11")},
         {{remote::kDisplayCodeKey, kDisplayCode},
          {remote::kOperatorCodeKey, kOperatorCode},
          {remote::crewCodeKey("u1"), "CREW2345"},
          {remote::crewCodeKey("u2"), "CREW6789"}});
    ProgramProcess program(home.path(), {"--serve", "--port", std::to_string(port)});
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(app) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Einstellungen", 20000).click()) << program.log();
    Accessible card = waitFor(app, "", "Wandbildschirme im Netzwerk", 15000);
    ASSERT_TRUE(card) << program.log();
    ASSERT_TRUE(card.pointerClick());
    // Open once its height holds (it slides open).
    int lastHeight = -1;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            g_usleep(250000);
            const auto rect = card.extents();
            const int height = rect ? rect->height : -1;
            const bool still = height == lastHeight && height > 300;
            lastHeight = height;
            return still;
        },
        10000));

    const auto addresses = localAddresses();
    const std::string host = addresses.empty() ? localHostName() : addresses.front();
    const std::string base = remote::pageAddress(host, port, "", "");
    const std::string origin = base.substr(0, base.find("#code="));
    // The first vehicle by call sign is shown first.
    for (const std::string& address :
         {origin + "/alarm#code=" + kDisplayCode, origin + "/lage#code=" + kDisplayCode,
          origin + "/fahrzeug#code=CREW2345"}) {
        EXPECT_TRUE(waitForNamed(card, address, 15000, false)) << address << "\n" << program.log();
        Accessible qr = waitForNamed(card, "QR-Code: " + address, 15000, false);
        ASSERT_TRUE(qr) << address;
        EXPECT_EQ(qr.roleName(), "image");
        EXPECT_EQ(qrOnScreen(qr), address);
    }
    EXPECT_TRUE(waitForNamed(card, host + " (", 15000, false)) << "the card names the host and what it is";

    // The key pin, as a kiosk browser takes it.
    const std::string certificate = home.path() + "/config/feldora/screen-certificate.pem";
    const std::string pin = trimmed(commandOutput("openssl x509 -in " + certificate +
                                                  " -pubkey -noout | openssl pkey -pubin -outform der"
                                                  " | openssl dgst -sha256 -binary | base64"));
    ASSERT_EQ(pin.size(), 44u) << pin;
    EXPECT_TRUE(waitForNamed(
        card, "Schlüssel-Pin für Kiosk-Browser (SHA-256 des öffentlichen Schlüssels, base64): " + pin, 15000,
        false));
    EXPECT_TRUE(waitForNamed(
        card, "--ignore-certificate-errors-spki-list=" + pin + " '" + origin + "/alarm#code=", 15000, false));
}

// The crews' sheet from the command line: one page per vehicle (by call sign) with its call sign,
// address and code as text and a QR code that reads as the address, and the fingerprint of the
// master's certificate to compare; a vehicle without a code is given one, stored.
TEST_F(CrewPagesTest, TheCrewSheetHasOnePageAndCodePerVehicle) {
    seed({makeUnit("u1", "Florian 2/11"), makeUnit("u2", "Florian 1/46"), makeUnit("u3", "Florian 3/44")},
         {{remote::crewCodeKey("u1"), "CREW2345"},
          {remote::crewCodeKey("u2"), "CREW6789"},
          {"screen_server_port", "47200"}});
    // The master's certificate, as its first offer leaves it.
    std::string error;
    WebSocketDriver* driver = webSocketDriver(error);
    ASSERT_TRUE(driver) << error;
    const std::string folder = home.path() + "/config/feldora";
    g_mkdir_with_parents(folder.c_str(), 0700);
    ASSERT_TRUE(driver->makeCertificate(folder + "/screen-certificate.pem", folder + "/screen-key.pem",
                                        "Feldora Leitstelle", error))
        << error;
    const std::string fingerprint = driver->fingerprintOfFile(folder + "/screen-certificate.pem");
    ASSERT_EQ(fingerprint.size(), 95u);
    const std::string pdf = home.path() + "/fahrzeuge.pdf";
    ProgramProcess program(home.path(), {"--crew-sheet", "--host", "192.0.2.7", "--output", pdf});
    ASSERT_TRUE(program.waitForExit(20000));
    ASSERT_TRUE(g_file_test(pdf.c_str(), G_FILE_TEST_IS_REGULAR)) << program.log();
    const std::string made = stored(remote::crewCodeKey("u3")).value_or("");
    ASSERT_EQ(made.size(), remote::kCodeLength) << "the vehicle without a code was given one";

    EXPECT_NE(commandOutput("pdfinfo " + pdf).find("Pages:           3"), std::string::npos);
    struct Page {
        std::string callsign;
        std::string code;
    };
    const std::vector<Page> pages{
        {"Florian 1/46", "CREW6789"}, {"Florian 2/11", "CREW2345"}, {"Florian 3/44", made}};
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string address = "https://192.0.2.7:47200/fahrzeug#code=" + pages[i].code;
        const std::string text = commandOutput("pdftotext -f " + n + " -l " + n + " " + pdf + " -");
        EXPECT_NE(text.find(pages[i].callsign), std::string::npos) << text;
        EXPECT_NE(text.find(address), std::string::npos) << text;
        EXPECT_NE(text.find("Code: " + pages[i].code), std::string::npos) << text;
        EXPECT_NE(text.find(fingerprint), std::string::npos) << text;
        const std::string picture = home.path() + "/page-" + n;
        commandOutput("pdftoppm -r 100 -png -f " + n + " -l " + n + " -singlefile " + pdf + " " + picture);
        EXPECT_EQ(trimmed(commandOutput("zbarimg --raw -q " + picture + ".png")), address) << "page " << n;
    }
}

// Without a fleet there is no sheet, and the reason is said.
TEST_F(CrewPagesTest, TheCrewSheetOfNoVehiclesIsRefusedWithAReason) {
    seed({}, {});
    const std::string pdf = home.path() + "/fahrzeuge.pdf";
    ProgramProcess program(home.path(), {"--crew-sheet", "--output", pdf});
    ASSERT_TRUE(program.waitForExit(20000));
    EXPECT_NE(program.log().find("Keine Fahrzeuge angelegt."), std::string::npos) << program.log();
    EXPECT_FALSE(g_file_test(pdf.c_str(), G_FILE_TEST_EXISTS));
}
