/*
 * Handles the command-line calls that end without a window: help, version and the PDF reports. The
 * report path first checks the arguments as a whole, then looks for the database file, opens it
 * and hands its records to one of three report writers. The database calls are coroutines and no
 * main loop is running, so each is started detached and the default main context is turned by hand
 * until a flag is set. Failures end in a message on standard error and the exit code 1.
 */
#include "features/reports/report_command.h"

#include "core/database/database_helper.h"
#include "core/remote/screen_frames.h"
#include "core/rules/report_rules.h"
#include "core/rules/settings_rules.h"
#include "features/reports/crew_sheet.h"
#include "features/reports/report_document.h"
#include "instances/screen_offer.h"
#include "platform/net/local_addresses.h"
#include "platform/net/websocket_driver.h"
#include "platform/util/log.h"

#include <glib.h>
#include <pangomm/init.h>

#include <cstdio>

#ifndef FELDORA_VERSION
// An empty text stands in when the build passes no version, so that the file still compiles.
#define FELDORA_VERSION ""
#endif
#ifndef FELDORA_BUILD_NUMBER
#define FELDORA_BUILD_NUMBER ""
#endif

namespace feldora {

namespace {

// An optional without a value means the option was not given, which the checks need to tell apart
// from an option given with an empty text.
struct ReportRequest {
    std::optional<std::string> day;
    std::optional<std::string> incidentNumber;
    bool crewSheet = false;
    std::optional<std::string> host;
    std::optional<std::string> output;
};

// Returns the exit code so that callers can write "return fail(...)". The message goes through
// "%s" because it may contain user input, whose percent signs must not be read as a format.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// The port in the --serve text is a literal and does not follow remote::kDefaultPort.
constexpr const char* kUsage =
    "Aufruf: feldora [FENSTERARGUMENT]\n"
    "        feldora --report-day JJJJ-MM-TT --output DATEI.pdf\n"
    "        feldora --report-incident NUMMER --output DATEI.pdf\n"
    "        feldora --crew-sheet [--host HOST] --output DATEI.pdf\n"
    "        feldora --serve [--port N]\n"
    "        feldora --connect HOST[:PORT] --window TYP [--fullscreen]\n"
    "        feldora --help | --version\n"
    "\n"
    "Feldora ist die Leitstelle für Übungstage der Jugendfeuerwehr. Ohne Argumente startet das\n"
    "Hauptfenster (Startseite) mit der Datenbank <Dokumente>/Feldora/feldora.db.\n"
    "\n"
    "Fensterargument: ein JSON-Objekt als ein Argument, z. B. '{\"type\": \"alarm_monitor\"}';\n"
    "  Fenstertypen: dashboard, incident_workspace, alarm_monitor, incident_overview, settings,\n"
    "  tactic_monitor. Weitere Fenster öffnet das laufende Programm selbst.\n"
    "\n"
    "Berichte (ohne Fenster und Bildschirm, als PDF):\n"
    "  --report-day JJJJ-MM-TT    Tagesbericht aller Einsätze dieses Tages\n"
    "  --report-incident NUMMER   Einsatzbericht, z. B. 2026-001\n"
    "  --crew-sheet               QR-Codes für Fahrzeuge: je Fahrzeug eine Seite mit der Adresse\n"
    "                             seiner Statusseite im Browser und seinem Code (fehlende Codes\n"
    "                             werden dabei vergeben)\n"
    "  --host HOST                Adresse der Leitstelle in diesen Adressen (sonst die erste\n"
    "                             IP-Adresse dieses Rechners im Netzwerk)\n"
    "  --output DATEI.pdf         Zieldatei\n"
    "  Rückgabewert 0, oder 1 mit einer Meldung auf der Standardfehlerausgabe.\n"
    "\n"
    "Bildschirme im Netzwerk (verschlüsselt, mit Zugangscode):\n"
    "  --serve [--port N]         die Fenster dieser Leitstelle für diesen Lauf im Netzwerk\n"
    "                             anbieten (Port 47112, wenn nicht angegeben)\n"
    "  --connect HOST[:PORT]      ein Fenster einer Leitstelle auf einem anderen Rechner öffnen\n"
    "  --window TYP               alarm_monitor, tactic_monitor, incident_overview, dashboard,\n"
    "                             incident_workspace (Einsatz im Fokus) oder settings\n"
    "  --fullscreen               im Vollbild (Wandbildschirm)\n"
    "  Der Zugangscode kommt aus FELDORA_SCREEN_CODE oder wird im Fenster abgefragt.\n"
    "\n"
    "  --help                     diese Hilfe\n"
    "  --version                  die Version\n"
    "\n"
    "Umgebungsvariablen:\n"
    "  FELDORA_GEOCODER_URL, FELDORA_WEATHER_URL, FELDORA_RADAR_URL, FELDORA_RADAR_TILE_URL,\n"
    "  FELDORA_TILE_URL           Adressen der Webdienste (Adresssuche, Wetter, Regenradar, Karte)\n"
    "  FELDORA_GEOCODER_CONTACT   Kontaktadresse für die Adresssuche\n"
    "  FELDORA_ASSET_DIR          Ordner der Programmdateien (statt assets/ neben dem Programm)\n"
    "  FELDORA_AUDIO_SINK         GStreamer-Ausgabe für Gong und Sprache (z. B. fakesink)\n"
    "  FELDORA_SCREEN_CODE        Zugangscode für --connect\n";

// The crews' sheet of every vehicle, at the port the screens are offered at; codes a vehicle does
// not have yet are made and stored first.
int writeCrewSheet(DatabaseHelper& database, const std::vector<Unit>& units, std::optional<std::string> host,
                   const std::string& output) {
    if (units.empty()) {
        return fail("Keine Fahrzeuge angelegt.");
    }
    // Only units without a code appear here, so sheets printed earlier stay valid: a second run
    // finds the codes of the first and makes none.
    const auto made = missingCrewCodes(units, database.getSettings());
    for (const auto& [key, code] : made) {
        bool saved = false;
        std::string failure;
        // The lambda captures nothing and takes all it needs as parameters, because the closure is
        // gone after this statement while the coroutine may still be suspended. Key and code are
        // copied into the coroutine; the flag and the failure text are references to locals, which
        // the loop below keeps alive until the coroutine is done.
        [](DatabaseHelper& db, std::string key, std::string code, bool& done,
           std::string& why) -> Task<void> {
            // The exception is turned into text here because the task is detached and nobody
            // awaits it. The flag is set after the handler, so a failed save also ends the waiting
            // loop.
            try {
                co_await db.saveSetting(key, code);
            } catch (const std::exception& e) {
                why = e.what();
            }
            done = true;
        }(database, key, code, saved, failure)
                                    .detach();
        // TRUE lets the call sleep until an event arrives instead of spinning. Leaving before the
        // flag is set would let the coroutine write to locals that no longer exist.
        while (!saved) {
            g_main_context_iteration(nullptr, TRUE);
        }
        // The first failure stops the run before a PDF is written. Codes saved up to then stay
        // stored, so the next run makes only the remaining ones.
        if (!failure.empty()) {
            return fail("Der Code für ein Fahrzeug kann nicht gespeichert werden: " + failure);
        }
    }
    // A host from the command line wins; otherwise the first network address is taken, and the
    // computer's name when there is none.
    if (!host) {
        const auto addresses = localAddresses();
        host = addresses.empty() ? localHostName() : addresses.front();
    }
    // A missing setting and an empty one are treated alike: both give the default port.
    const std::string portText = database.getSetting(kScreenPortKey).value_or("");
    const int port = portText.empty() ? remote::kDefaultPort : std::atoi(portText.c_str());
    // The certificate's fingerprint, when the screens were offered here before.
    std::string fingerprint;
    std::string error;
    const std::string certFile = std::string(g_get_user_config_dir()) + "/feldora/screen-certificate.pem";
    // Without the certificate file or a driver the fingerprint stays empty, and the sheet is
    // printed without its certificate notice instead of failing.
    if (g_file_test(certFile.c_str(), G_FILE_TEST_IS_REGULAR)) {
        if (WebSocketDriver* driver = webSocketDriver(error)) {
            fingerprint = driver->fingerprintOfFile(certFile);
        }
    }
    // The settings are read again because the codes made above were not in the first reading; with
    // the old one those vehicles would be left out. An exception from writing the file passes on
    // to runReportCommand, which reports it.
    CrewSheet(crewPages(units, database.getSettings(), *host, port), fingerprint).writePdf(output);
    return 0;
}

} // namespace

// Returns -1 when neither option is present, so 0 can mean that the call has been answered. The
// first match decides: "--version --help" prints only the version.
int runInfoCommand(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments) {
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("Feldora %s\n", versionText(FELDORA_VERSION, FELDORA_BUILD_NUMBER).c_str());
            return 0;
        }
    }
    return -1;
}

// The option may stand anywhere in the list. --output or --host alone does not make a report call.
bool isReportCommand(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments) {
        if (a == "--report-day" || a == "--report-incident" || a == "--crew-sheet") {
            return true;
        }
    }
    return false;
}

// Returns 0 once the PDF is written and 1 after any reported failure. All argument checks come
// before the database is touched, so a mistyped call changes nothing.
int runReportCommand(const std::vector<std::string>& arguments, std::optional<std::string> documentsDir) {
    ReportRequest request;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Checked before any branch below steps to the next argument, which keeps arguments[++i]
        // within the vector.
        const bool hasValue = i + 1 < arguments.size();
        if ((a == "--report-day" || a == "--report-incident" || a == "--output" || a == "--host") &&
            !hasValue) {
            return fail("Fehlender Wert für " + a + ".");
        }
        if (a == "--crew-sheet") {
            request.crewSheet = true;
        } else if (a == "--host") {
            // The increment consumes the value, so the loop does not take it for an option of its
            // own. An option given twice keeps its last value.
            request.host = arguments[++i];
        } else if (a == "--report-day") {
            request.day = arguments[++i];
        } else if (a == "--report-incident") {
            request.incidentNumber = arguments[++i];
        } else if (a == "--output") {
            request.output = arguments[++i];
        } else {
            return fail("Unbekanntes Argument: " + a +
                        ". Aufruf: feldora --report-day JJJJ-MM-TT --output datei.pdf, feldora "
                        "--report-incident NUMMER --output datei.pdf oder feldora --crew-sheet "
                        "--output datei.pdf");
        }
    }
    // Counts the kinds of report asked for: a day together with --crew-sheet gives 2, --output
    // alone gives 0, and both are refused. The code below relies on this when it takes "no crew
    // sheet and no number" to mean that a day is set.
    if (int(request.day.has_value()) + int(request.incidentNumber.has_value()) + int(request.crewSheet) !=
        1) {
        return fail("Bitte genau eines angeben: --report-day JJJJ-MM-TT, --report-incident NUMMER oder "
                    "--crew-sheet.");
    }
    if (request.host && !request.crewSheet) {
        return fail("--host gilt nur mit --crew-sheet.");
    }
    if (!request.output || request.output->empty()) {
        return fail("Bitte mit --output angeben, wohin der Bericht geschrieben wird.");
    }
    if (request.day && !report::parseDay(*request.day)) {
        return fail("Ungültiges Datum: " + *request.day + " (erwartet JJJJ-MM-TT).");
    }

    // A report never creates a database: without one there is nothing to report.
    const std::string file =
        documentsDir.value_or(DatabaseHelper::defaultDocumentsDir()) + "/Feldora/feldora.db";
    if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
        return fail("Keine Feldora-Datenbank gefunden: " + file);
    }
    // Only the report's own messages reach standard error.
    setLogSink([](std::string_view, void*) {}, nullptr);
    DatabaseHelper database(documentsDir);
    bool opened = false;
    // As with saving a code, the coroutine gets references to locals, and the loop below must run
    // until the flag is set before they may go out of scope.
    [](DatabaseHelper& db, bool& done) -> Task<void> {
        co_await db.initializeDatabase();
        done = true;
    }(database, opened)
                                              .detach();
    while (!opened) {
        g_main_context_iteration(nullptr, TRUE);
    }
    // The empty sink covers only the opening of the database and is taken out again here.
    setLogSink(nullptr, nullptr);
    // The flag only says that the attempt is over; whether it succeeded has to be asked
    // separately.
    if (!database.isOpen()) {
        return fail("Die Datenbank " + file +
                    " kann nicht gelesen werden: " + database.openFailure().value_or("unbekannter Fehler"));
    }

    // Without GTK the text library's C++ side is set up here.
    Pango::init();
    // The lists are read once and stay unchanged to the end, so the pointer to the incident found
    // below remains valid while its report is written.
    const std::vector<Incident> incidents = database.getAllIncidents();
    const std::vector<Unit> units = database.getAllUnits();
    const DateTime now = DateTime::now();
    // The report writers throw when the file cannot be written; the handler turns that into the
    // same message and exit code as the other failures.
    try {
        if (request.crewSheet) {
            return writeCrewSheet(database, units, request.host, *request.output);
        }
        if (request.incidentNumber) {
            const Incident* found = nullptr;
            for (const Incident& i : incidents) {
                if (i.incidentNumber() == *request.incidentNumber) {
                    found = &i;
                }
            }
            // An unknown number ends here, before the output file is touched.
            if (!found) {
                return fail("Kein Einsatz mit der Nummer " + *request.incidentNumber + " gefunden.");
            }
            incidentReport(*found, units, database.getAllRadioChannels(),
                           database.readParticipation(found->id()), now)
                .writePdf(*request.output);
        } else {
            std::vector<Incident> ofDay = report::incidentsOfDay(incidents, *request.day);
            // A day without incidents is reported as a failure, so no empty PDF is left behind.
            if (ofDay.empty()) {
                return fail("Keine Einsätze am " + report::germanDay(*request.day) + ".");
            }
            // Participation is read without an incident id here, unlike for the single report,
            // because the day can span several incidents. A missing home address becomes an empty
            // text.
            dayReport(*request.day, ofDay, units, database.getAllRadioChannels(),
                      database.readParticipation(), database.getSetting("home_address").value_or(""), now)
                .writePdf(*request.output);
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

} // namespace feldora
