// The reports written by the real program from the command line, without a display, read back
// with poppler's tools.
#include "core/database/database_helper.h"
#include "crew_day.h"
#include "features/reports/report_document.h"
#include "fixtures.h"
#include "test_support.h"

#include <cairomm/surface.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

using namespace feldora;
using namespace feldora::test;

namespace {

// Runs the real program as a child process and checks its exit code, what it prints and the text
// and page count of the PDF it writes. A test first fills a database in a temporary directory,
// through seed(), seedCrewDay() or its own saves, then calls run() and turns the PDF back into
// text with pdfText() to search it for ordered or absent parts. That directory, home, is the
// shared state: the database helper, the child's HOME and the output paths all point into it, so
// data must be stored before run() is called. Two tests store nothing and check that no Feldora
// folder appears.
struct ReportCommandTest : ::testing::Test {
    TempDir home;

    // Two incidents on 16 May (the second with a long chronicle), one on 17 May.
    void seed() {
        // This helper is local to seed(), so it is destroyed before the test starts the program on
        // the same directory.
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        // The incident report test looks for "Status 4" behind this call sign; the unit handed to
        // the incident below is made without naming a status.
        await(db.saveUnit(makeUnit("u1", "Florian Harz 1/46-1", FmsStatus::status4OnScene, "a")));
        Incident a =
            makeIncident("a", "2026-001", IncidentStatus::active, {makeUnit("u1", "Florian Harz 1/46-1")});
        await(db.saveIncident(a));
        await(db.saveIncident(makeIncident("b", "2026-002", IncidentStatus::closed)));
        await(db.saveIncident(makeIncident("c", "2026-003", IncidentStatus::dispatched)));
        auto line = [&](const std::string& id, const std::string& incident, const std::string& stamp,
                        const std::string& text) {
            await(db.saveTimelineEntry(TimelineEntry(id, incident, DateTime::parse(stamp), text)));
        };
        // These two entries lie 42 minutes and 10 seconds apart, which the day report must show as
        // "0:42 h".
        line("a1", "a", "2026-05-16T10:00:00", "Einsatz übernommen / gestartet.");
        line("a2", "a", "2026-05-16T10:42:10", "Lage: Feuer aus, Nachlöscharbeiten.");
        for (int i = 0; i < 120; ++i) {
            char stamp[32];
            // The counter becomes minutes and seconds: 0 gives 14:00:00, 75 gives 14:01:15 and 119
            // gives 14:01:59. The entries thus stay in order, one per second, and their span of
            // 1:59 minutes is the "0:01 h" expected in the day report.
            std::snprintf(stamp, sizeof stamp, "2026-05-16T14:%02d:%02d", i / 60, i % 60);
            std::string id = "b";
            // Adding 1000 keeps the ids equally long, b1000 to b1119, so their order as text is
            // also their order as numbers.
            id += std::to_string(1000 + i);
            std::string text = "Lagemeldung ";
            text += std::to_string(i);
            text += ": Brandbekämpfungsmaßnahmenkoordinierung läuft weiter";
            line(id, "b", stamp, text);
        }
        line("c1", "c", "2026-05-17T08:00:00", "Am nächsten Tag.");
    }

    struct Run {
        // -1 when the program did not end by exiting, for example after a signal, so a crash
        // matches neither the expected 0 nor the expected 1.
        int exitCode;
        std::string err;
        std::string out;
    };
    // The program with a home of its own and no display at all.
    Run run(std::vector<std::string> arguments) {
        // The pointers in argv lead into the strings of arguments, which is taken by value and
        // therefore outlives the call that starts the program. GLib wants non-const pointers,
        // hence the cast.
        std::vector<gchar*> argv{const_cast<gchar*>(FELDORA_EXE)};
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        // GLib finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        // A copy of the environment, so the test process keeps its own. Each g_environ_ call takes
        // over the list and may return another one, which is why the result is assigned back every
        // time; the last one is freed below.
        gchar** envp = g_get_environ();
        envp = g_environ_setenv(envp, "HOME", home.path().c_str(), TRUE);
        // By convention this variable takes precedence over HOME, so an inherited value could lead
        // the program out of the temporary directory.
        envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", (home.path() + "/config").c_str(), TRUE);
        envp = g_environ_unsetenv(envp, "DISPLAY");
        envp = g_environ_unsetenv(envp, "WAYLAND_DISPLAY");
        gchar* err = nullptr;
        gchar* out = nullptr;
        gint status = 0;
        GError* error = nullptr;
        // Blocks until the program has ended and collects both of its streams. With these flags
        // PATH is not searched, so FELDORA_EXE has to be a path to the executable.
        const bool ok = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                     &err, &status, &error);
        g_strfreev(envp);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return a Run.
        EXPECT_TRUE(ok) << (error ? error->message : "");
        g_clear_error(&error);
        // Both streams are copied into strings before the buffers are freed; a null buffer becomes
        // an empty string.
        Run r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, err ? err : "", out ? out : ""};
        g_free(err);
        g_free(out);
        return r;
    }
    // The layout mode keeps the cells of a table row on one line, padded with spaces, so a row can
    // be searched from left to right. The final "-" sends the text to standard output.
    std::string pdfText(const std::string& pdf) { return runCommand("pdftotext -layout '" + pdf + "' -"); }
    int pdfPages(const std::string& pdf) {
        const std::string info = runCommand("pdfinfo '" + pdf + "'");
        const size_t at = info.find("Pages:");
        // Skips the six characters of "Pages:", and atoi passes over the blanks that follow, so
        // "Pages:   3" gives 3. Without that line the result is -1, which no expected page count
        // accepts.
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
    }
};

// Positions of each text in order; -1 where one is missing or out of order.
bool inOrder(const std::string& text, const std::vector<std::string>& parts) {
    // Each search starts behind the end of the previous hit, so a part listed twice must occur
    // twice: "a b a" satisfies a, b, a but not b, a, b. Text between the parts is ignored, and an
    // empty list gives true.
    size_t from = 0;
    for (const std::string& p : parts) {
        size_t at = text.find(p, from);
        if (at == std::string::npos) {
            return false;
        }
        from = at + p.size();
    }
    return true;
}

// The text with every run of spaces (pdftotext's columns) made one space.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The first character is always taken, which also keeps back() from being called on an
        // empty string. Line breaks are not squeezed, so the end of a table row can still be found
        // afterwards.
        if (c != ' ' || out.empty() || out.back() != ' ') {
            out += c;
        }
    }
    return out;
}

} // namespace

TEST_F(ReportCommandTest, DayReportHoldsTheDaysIncidentsAndTheirChronicle) {
    seed();
    const std::string pdf = home.path() + "/tag.pdf";
    Run r = run({"--report-day", "2026-05-16", "--output", pdf});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = pdfText(pdf);
    // This search and the next both begin at the top of the text. The first follows the number,
    // start, duration and units of the two incidents, the second their chronicles, so neither
    // depends on where the other one ended.
    EXPECT_TRUE(inOrder(text, {"Tagesbericht vom 16.05.2026", "2026-001", "10:00", "B3 Wohnungsbrand",
                               "0:42 h", "Florian Harz 1/46-1", "2026-002", "14:00", "0:01 h"}))
        << text.substr(0, 2000);
    EXPECT_TRUE(inOrder(text, {"Einsatz 2026-001", "16.05.2026 10:00:00", "Einsatz übernommen",
                               "16.05.2026 10:42:10", "Lage: Feuer aus", "Einsatz 2026-002",
                               "Lagemeldung 0:", "Lagemeldung 1:", "Lagemeldung 119:"}));
    // Incident c has its single chronicle entry on 17 May, so neither its number nor that entry
    // may show up in the report for the 16th.
    EXPECT_EQ(text.find("2026-003"), std::string::npos) << "another day's incident";
    EXPECT_EQ(text.find("Am nächsten Tag"), std::string::npos);
    // The page count is that of the layout, and every page says so.
    const int pages = pdfPages(pdf);
    // The 120 chronicle lines have to spread the report over several pages, otherwise the check
    // for lines lost at a page break would test nothing.
    EXPECT_GE(pages, 3);
    // The first and the last page are looked up: with three pages these are "Seite 1 von 3" and
    // "Seite 3 von 3".
    EXPECT_NE(text.find("Seite 1 von " + std::to_string(pages)), std::string::npos);
    EXPECT_NE(text.find("Seite " + std::to_string(pages) + " von " + std::to_string(pages)),
              std::string::npos);
    // Every line of the long chronicle is there once: none was cut at a page break.
    for (int i = 0; i < 120; ++i) {
        // The colon ends the number; without it "Lagemeldung 1" would also be found in
        // "Lagemeldung 10" and the check for a second occurrence would fail.
        const std::string line = "Lagemeldung " + std::to_string(i) + ":";
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        // If the line was missing, at is npos and at + 1 wraps to 0: the whole text is searched
        // again without a hit, so a missing line is reported once and not also as a duplicate.
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line;
    }
}

TEST_F(ReportCommandTest, IncidentReportHoldsMasterDataUnitsAndChronicle) {
    seed();
    const std::string pdf = home.path() + "/einsatz.pdf";
    Run r = run({"--report-incident", "2026-001", "--output", pdf});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = pdfText(pdf);
    // Labels and values alternate in the list. The number stands in it twice because the first hit
    // is used up by the heading, and the second must follow "Einsatznummer". "Keiner" is expected
    // since this incident is made without a channel.
    EXPECT_TRUE(
        inOrder(text, {"Einsatzbericht 2026-001", "Einsatznummer", "2026-001", "Stichwort",
                       "B3 Wohnungsbrand", "Einsatzort", "Hauptstraße 1, Musterstadt", "Status", "AKTIV",
                       "Funkkanal", "Keiner", "Eingesetzte Fahrzeuge", "Florian Harz 1/46-1", "Status 4",
                       "Chronik", "16.05.2026 10:00:00", "Einsatz übernommen", "16.05.2026 10:42:10"}))
        << text;
    EXPECT_EQ(pdfPages(pdf), 1);
    EXPECT_NE(text.find("Seite 1 von 1"), std::string::npos);
}

TEST_F(ReportCommandTest, ErrorsGiveExitOneAndAGermanMessage) {
    // The database has to exist, or the cases would end with the message about a missing database
    // instead of their own.
    seed();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The cases cover data that is not there, output paths that cannot be written and arguments
    // that are incomplete or do not go together. A message is searched as a part of the error
    // output, so a case may give just a piece of it. 2026-05-18 is a valid date, one day after the
    // last seeded entry, while 16.05.2026 is refused for its form.
    const std::vector<Case> cases = {
        {{"--report-incident", "2099-999", "--output", home.path() + "/x.pdf"},
         "Kein Einsatz mit der Nummer 2099-999 gefunden."},
        {{"--report-day", "2026-05-18", "--output", home.path() + "/x.pdf"}, "Keine Einsätze am 18.05.2026."},
        {{"--report-day", "2026-05-16", "--output", home.path() + "/fehlt/ordner/x.pdf"},
         std::string("Die Datei ")
             .append(home.path())
             .append("/fehlt/ordner/x.pdf kann nicht geschrieben werden: Der Ordner existiert nicht.")},
        {{"--report-day", "2026-05-16", "--output", home.path()},
         std::string("Die Datei ")
             .append(home.path())
             .append(" kann nicht geschrieben werden: An dieser Stelle liegt ein Ordner.")},
        {{"--report-day", "16.05.2026", "--output", home.path() + "/x.pdf"},
         "Ungültiges Datum: 16.05.2026 (erwartet JJJJ-MM-TT)."},
        {{"--report-day", "2026-05-16"}, "Bitte mit --output angeben"},
        {{"--crew-sheet", "--output", home.path() + "/fehlt/ordner/x.pdf"},
         std::string("Die Datei ")
             .append(home.path())
             .append("/fehlt/ordner/x.pdf kann nicht geschrieben werden: Der Ordner existiert nicht.")},
        {{"--crew-sheet", "--report-day", "2026-05-16", "--output", home.path() + "/x.pdf"},
         "Bitte genau eines angeben"},
        {{"--report-day", "2026-05-16", "--host", "192.0.2.7", "--output", home.path() + "/x.pdf"},
         "--host gilt nur mit --crew-sheet."},
        {{"--crew-sheet", "--host"}, "Fehlender Wert für --host."},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, as all cases share the same assertions.
        SCOPED_TRACE(c.message);
        Run r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The exception text of the standard streams contains this word in libstdc++; the user is
        // to read the German message without it.
        EXPECT_EQ(r.err.find("iostream"), std::string::npos) << r.err;
    }
    // Checked once after the loop: none of the cases that name this path may leave a file there.
    EXPECT_FALSE(g_file_test((home.path() + "/x.pdf").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(ReportCommandTest, WithoutDatabaseNothingIsCreated) {
    // seed() is not called, so home holds no database. The message must give the full path below
    // the HOME set by run(), and the folder check shows that looking for the database does not
    // create it.
    Run r = run({"--report-day", "2026-05-16", "--output", home.path() + "/x.pdf"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Keine Feldora-Datenbank gefunden: " + home.path() + "/Feldora/feldora.db"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(g_file_test((home.path() + "/Feldora").c_str(), G_FILE_TEST_EXISTS));
}

// Closing releases an incident's units and channel; its reports still name every unit that took
// part, with the times of its status changes, and the channel it used.
TEST_F(ReportCommandTest, AClosedIncidentsReportsNameWhoTookPartAndTheChannel) {
    // Unlike in seed(), this helper lives until the end of the test, so the program reads the
    // database while this process still holds it.
    DatabaseHelper db(home.path());
    await(db.initializeDatabase());
    await(db.saveUnit(makeUnit("u1", "Florian Harz 1/46-1")));
    await(db.saveUnit(makeUnit("u2", "Florian Harz 2/44-1")));
    // Never assigned to the incident; its call sign must be absent from the report.
    await(db.saveUnit(makeUnit("u3", "Florian Harz 3/10")));
    await(db.saveRadioChannel(RadioChannel("c1", "Kanal 7", std::nullopt)));
    // Prepared with one unit and the channel: nothing is history yet.
    Incident prepared = makeIncident("a", "2026-001", IncidentStatus::dispatched,
                                     {makeUnit("u1", "Florian Harz 1/46-1")}, "c1");
    await(db.saveIncident(prepared));
    // Reads the unit from the database on every call. Saving a copy held from earlier would put
    // back an old status or assignment.
    auto unit = [&](const std::string& id) {
        for (const Unit& u : db.getAllUnits()) {
            if (u.id() == id) {
                return u;
            }
        }
        // An unknown id ends the test with an exception instead of going on with a made-up unit.
        throw std::runtime_error("no unit " + id);
    };
    auto status = [&](const std::string& id, FmsStatus s, int minute) {
        const Unit u = unit(id);
        // Built field by field so that the time can be fixed: minute 9 gives 10:09:00, which the
        // report is then searched for. The assignment is carried over from the stored unit, as a
        // status change must not take the unit out of the incident.
        Unit::Fields f;
        f.id = u.id();
        f.callsign = u.callsign();
        f.vehicleType = u.vehicleType();
        f.currentStatus = s;
        f.strength = u.strength();
        f.statusTimestamp = DateTime::fromParts(2026, 5, 16, 10, minute, 0);
        f.assignedIncidentId = u.assignedIncidentId();
        await(db.saveUnitState(Unit(std::move(f))));
    };
    status("u1", FmsStatus::status1ReadyRadio, 1); // before the launch: not the incident's history
    // Launched, one more unit requested, statuses, then closed: units released, channel freed.
    await(db.saveIncident(db.getAllIncidents()[0].copy({.status = IncidentStatus::active})));
    // This unit joins through its own record after the launch, while u1 was in the incident from
    // its preparation; the report has to name both.
    await(db.saveUnitState(unit("u2").copy({.assignedIncidentId = std::string("a")})));
    status("u1", FmsStatus::status3Assigned, 2);
    status("u1", FmsStatus::status4OnScene, 9);
    status("u2", FmsStatus::status3Assigned, 12);
    status("u1", FmsStatus::status2ReadyStation, 40);
    status("u2", FmsStatus::status2ReadyStation, 41);
    // With the unit list emptied and the channel cleared, the closed incident itself no longer
    // holds what the report must name.
    await(db.saveIncident(
        db.getAllIncidents()[0].copy({.status = IncidentStatus::closed,
                                      .clearRadioChannel = true,
                                      .assignedUnits = std::make_shared<std::vector<Unit>>()})));
    // The entry is stamped 10:00, before status 1 at 10:01, yet that status must stay out of the
    // report: it was saved before the incident became active.
    await(db.saveTimelineEntry(
        TimelineEntry("a1", "a", DateTime::parse("2026-05-16T10:00:00"), "Einsatz übernommen / gestartet.")));
    // A precondition of the test: if the unit were still assigned, the report could name it
    // without any history.
    ASSERT_FALSE(unit("u1").assignedIncidentId().has_value());

    const std::string pdf = home.path() + "/einsatz.pdf";
    Run r = run({"--report-incident", "2026-001", "--output", pdf});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = pdfText(pdf);
    // "alarmiert" is listed twice, once behind each call sign, so each unit needs its own alarm
    // followed by its own status times.
    EXPECT_TRUE(inOrder(text, {"Status", "BEENDET", "Funkkanal", "Kanal 7", "Eingesetzte Fahrzeuge",
                               "Florian Harz 1/46-1", "alarmiert", "Status 3 10:02:00", "Status 4 10:09:00",
                               "Status 2 10:40:00", "Florian Harz 2/44-1", "alarmiert", "Status 3 10:12:00",
                               "Status 2 10:41:00", "Chronik"}))
        << text;
    EXPECT_EQ(text.find("Keine Fahrzeuge"), std::string::npos) << text;
    EXPECT_EQ(text.find("Status 1 10:01:00"), std::string::npos) << "a status before the launch";
    EXPECT_EQ(text.find("Florian Harz 3/10"), std::string::npos) << "a unit that never took part";

    // The day report: one incident, said in the singular, with its units.
    const std::string day = home.path() + "/tag.pdf";
    r = run({"--report-day", "2026-05-16", "--output", day});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string dayText = pdfText(day);
    // The line break pins the end of the line, so headings such as "Einsatz 2026-001" cannot
    // satisfy the check.
    EXPECT_NE(dayText.find("1 Einsatz\n"), std::string::npos) << dayText;
    EXPECT_EQ(dayText.find("1 Einsätze"), std::string::npos);
    EXPECT_TRUE(inOrder(dayText, {"2026-001", "Florian Harz 1/46-1", "Florian Harz 2/44-1",
                                  "Einsatz 2026-001", "Kanal 7", "Status 3 10:02:00", "Einsatz übernommen"}))
        << dayText;
}

// An incident closed, used again and closed once more: both reports tell the two runs apart, each
// with its own units, its chronicle and the time it was closed; the reporter and the remarks are
// there, and no call sign is broken inside a word.
TEST_F(ReportCommandTest, AReusedIncidentsReportsTellEachRunWithItsUnitsAndClosing) {
    DatabaseHelper db(home.path());
    await(db.initializeDatabase());
    await(db.saveUnit(makeUnit("u1", "Florian Harz 1/46-1")));
    await(db.saveUnit(makeUnit("u2", "Florian Quedlinburg 1/44-1")));
    auto unit = [&](const std::string& id) {
        for (const Unit& u : db.getAllUnits()) {
            if (u.id() == id) {
                return u;
            }
        }
        throw std::runtime_error("no unit " + id);
    };
    auto incident = [&] {
        return db.getAllIncidents().at(0);
    };
    auto status = [&](const std::string& id, FmsStatus s) {
        // Puts at least 3 ms between two saves, so that steps following each other this quickly do
        // not share one moment and keep their order.
        g_usleep(3000);
        await(db.saveUnitState(unit(id).copy({.currentStatus = s})));
    };
    // What taking over and closing write, run by run.
    auto runOnce = [&](const std::string& unitId) {
        // The reports print whole seconds: a run of a few milliseconds starts early in a second,
        // so that all of it has the same second and its times read 00:00.
        while (DateTime::now().micros() % 1'000'000 > 500'000) {
            // Waits in steps of a millisecond until the clock is in the first half of a second. At
            // 0.73 s past the second it waits about 270 ms; at 0.30 s it goes on at once, with 700
            // ms left for the run.
            g_usleep(1000);
        }
        g_usleep(3000);
        await(db.saveUnitState(unit(unitId).copy({.assignedIncidentId = std::string("a")})));
        // The unit is read again here, after the save above, so the list holds it with its
        // assignment. The text passed along becomes the chronicle entry of the take-over.
        await(db.saveIncident(incident().copy({.status = IncidentStatus::active,
                                               .assignedUnits = std::make_shared<std::vector<Unit>>(
                                                   std::vector<Unit>{unit(unitId)})}),
                              std::string("Einsatz übernommen / gestartet.")));
        status(unitId, FmsStatus::status3Assigned);
        status(unitId, FmsStatus::status2ReadyStation);
        g_usleep(3000);
        await(db.saveIncident(incident().copy({.status = IncidentStatus::closed,
                                               .assignedUnits = std::make_shared<std::vector<Unit>>()}),
                              std::string("Einsatz abgeschlossen.")));
    };
    await(db.saveIncident(makeIncident("a", "2026-001").copy({.remarks = "Zufahrt über den Hof"})));
    runOnce("u1");
    g_usleep(3000);
    await(db.saveIncident(incident().copy({.status = IncidentStatus::dispatched}),
                          std::string("Einsatz für Wiederverwendung reaktiviert (Zurück in Vorbereitung).")));
    runOnce("u2");
    // Two entries from each run and one from the reactivation between them: 2 + 1 + 2.
    ASSERT_EQ(incident().timeline().size(), 5u);

    const std::string pdf = home.path() + "/einsatz.pdf";
    Run r = run({"--report-incident", "2026-001", "--output", pdf});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string day = home.path() + "/tag.pdf";
    // The runs above happen at the real time, so the report is asked for today and not for a fixed
    // date.
    Run d = run({"--report-day", DateTime::now().format("yyyy-MM-dd"), "--output", day});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    struct Report {
        const char* name;
        std::string text;
    };
    for (const Report& report : {Report{"incident", pdfText(pdf)}, Report{"day", pdfText(day)}}) {
        SCOPED_TRACE(report.name);
        const std::string& text = report.text;
        EXPECT_TRUE(inOrder(text, {"Meldender", "Nachbar", "Bemerkungen", "Zufahrt über den Hof"})) << text;
        const size_t first = text.find("1. Durchgang: ");
        const size_t second = text.find("2. Durchgang: ");
        ASSERT_NE(first, std::string::npos) << text;
        ASSERT_NE(second, std::string::npos) << text;
        ASSERT_LT(first, second);
        // Cut at the two headings, so that a unit or an entry listed under the wrong run is
        // noticed. The first piece ends where the second heading begins.
        const std::string one = text.substr(first, second - first);
        const std::string two = text.substr(second);
        // Each run with its unit, its take-over and its closing, with the times from and to.
        EXPECT_TRUE(inOrder(
            one, {" – ", " h)", "Florian Harz 1/46-1", "Einsatz übernommen", "Einsatz abgeschlossen."}))
            << one;
        // Each run's crews' times: its own unit, alarmed at the take-over, status 3 moments later.
        EXPECT_TRUE(inOrder(squeezed(one), {"Ausrückzeit Anfahrtszeit", "Florian Harz 1/46-1", ":",
                                            " 00:00 – – 00:00", "Einsatz übernommen"}))
            << one;
        // The call sign is given without its number, so the row also matches if the number is set
        // on another line of the cell.
        EXPECT_TRUE(inOrder(squeezed(two), {"Ausrückzeit Anfahrtszeit", "Florian Quedlinburg",
                                            " 00:00 – – 00:00", "Einsatz übernommen"}))
            << two;
        EXPECT_EQ(one.find("Quedlinburg"), std::string::npos) << one;
        EXPECT_TRUE(inOrder(two, {" – ", " h)", "Florian Quedlinburg 1/44-1", "Einsatz übernommen",
                                  "Einsatz abgeschlossen."}))
            << two;
        EXPECT_EQ(two.find("Florian Harz 1/46-1"), std::string::npos) << two;
        EXPECT_EQ(text.find("3. Durchgang"), std::string::npos);
        // These two pieces would appear if "Quedlinburg" or "Fahrzeuge" were hyphenated at the end
        // of a line in a narrow column.
        EXPECT_EQ(text.find("Quedlinb-"), std::string::npos) << text;
        EXPECT_EQ(text.find("Fahrze-"), std::string::npos) << text;
    }
}

// A unit alarmed in both runs of a reused incident: each run names it with its own alarm, and
// each run's times start from that alarm.
TEST_F(ReportCommandTest, AUnitInBothRunsOfAReusedIncidentIsAlarmedInEach) {
    DatabaseHelper db(home.path());
    await(db.initializeDatabase());
    await(db.saveUnit(makeUnit("u1", "Florian Harz 1/46-1")));
    auto unit = [&] {
        return db.getAllUnits().at(0);
    };
    auto incident = [&] {
        return db.getAllIncidents().at(0);
    };
    auto runOnce = [&] {
        g_usleep(3000);
        // Here the unit is put into the incident while it is still being prepared, and the next
        // save changes the status alone, on the incident as read back with its unit.
        await(db.saveIncident(incident().copy(
            {.assignedUnits = std::make_shared<std::vector<Unit>>(std::vector<Unit>{unit()})})));
        await(db.saveIncident(incident().copy({.status = IncidentStatus::active}),
                              std::string("Einsatz übernommen / gestartet.")));
        // Status 4 is among them, unlike in the previous test, so arrival and departure are known
        // and no time in the table has to stay open.
        for (FmsStatus s :
             {FmsStatus::status3Assigned, FmsStatus::status4OnScene, FmsStatus::status2ReadyStation}) {
            g_usleep(3000);
            await(db.saveUnitState(unit().copy({.currentStatus = s})));
        }
        g_usleep(3000);
        await(db.saveIncident(incident().copy({.status = IncidentStatus::closed,
                                               .assignedUnits = std::make_shared<std::vector<Unit>>()}),
                              std::string("Einsatz abgeschlossen.")));
    };
    await(db.saveIncident(makeIncident("a", "2026-001")));
    runOnce();
    g_usleep(3000);
    await(db.saveIncident(incident().copy({.status = IncidentStatus::dispatched}),
                          std::string("Einsatz für Wiederverwendung reaktiviert (Zurück in Vorbereitung).")));
    runOnce();
    ASSERT_FALSE(unit().assignedIncidentId().has_value());

    const std::string pdf = home.path() + "/einsatz.pdf";
    Run r = run({"--report-incident", "2026-001", "--output", pdf});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = squeezed(pdfText(pdf));
    const size_t second = text.find("2. Durchgang: ");
    ASSERT_NE(second, std::string::npos) << text;
    // The first piece also holds what stands before the heading of run 1, the second everything
    // from run 2 on. The same list must be found in both, so one alarm cannot serve for the two
    // runs.
    for (const std::string& part : {text.substr(0, second), text.substr(second)}) {
        EXPECT_TRUE(inOrder(part, {"Florian Harz 1/46-1", "alarmiert", "Status 3", "Status 4", "Status 2",
                                   "Ausrückzeit", "Florian Harz 1/46-1 "}))
            << part;
        EXPECT_EQ(part.find("Keine Fahrzeuge beteiligt."), std::string::npos) << part;
        // Alarmed at a known time: its whole time is known too (all within seconds).
        const size_t row = part.find("Florian Harz 1/46-1 ", part.find("Ausrückzeit"));
        ASSERT_NE(row, std::string::npos) << part;
        // The row is looked for behind the "Ausrückzeit" heading, because the call sign also
        // stands in the list of units above. Cutting at the line break leaves out dashes
        // elsewhere, such as the one between a run's start and end.
        const std::string cells = part.substr(row, part.find('\n', row) - row);
        EXPECT_EQ(cells.find("–"), std::string::npos) << cells;
    }
}

// How the crews did, from the stored day: both reports hold the table of each unit's times, a
// time that was not recorded shown as "–"; a running incident's times that are not over yet too.
TEST_F(ReportCommandTest, BothReportsTellTheCrewsTimes) {
    const CrewDay stored = seedCrewDay(home.path(), "2026-05-16");
    const std::string incidentPdf = home.path() + "/einsatz.pdf";
    Run r = run({"--report-incident", "2026-001", "--output", incidentPdf});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string incident = squeezed(pdfText(incidentPdf));
    // The rows expected from CrewDay are compared with squeezed text, so they have to be written
    // with single spaces between the cells.
    EXPECT_TRUE(inOrder(incident, {"Eingesetzte Fahrzeuge", "Zeiten der Fahrzeuge",
                                   "Funkrufname Alarmiert Ausrückzeit Anfahrtszeit Vor Ort Gesamt",
                                   CrewDay::kWhole, CrewDay::kJump, CrewDay::kReleased, "Chronik"}))
        << incident;
    EXPECT_EQ(pdfPages(incidentPdf), 1);

    const std::string dayPdf = home.path() + "/tag.pdf";
    r = run({"--report-day", stored.day, "--output", dayPdf});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string day = squeezed(pdfText(dayPdf));
    // "Einsatz übernommen" behind each table ties the rows to their own incident: kRunning must
    // come after the heading of 2026-002 and before its chronicle.
    EXPECT_TRUE(inOrder(day, {"Einsatz 2026-001", "Ausrückzeit Anfahrtszeit", CrewDay::kWhole, CrewDay::kJump,
                              CrewDay::kReleased, "Einsatz übernommen", "Einsatz 2026-002",
                              "Ausrückzeit Anfahrtszeit", CrewDay::kRunning, "Einsatz übernommen"}))
        << day;
}

// The usage and the version, without a window or a display, and without touching any database.
TEST_F(ReportCommandTest, HelpAndVersionPrintAndEnd) {
    Run help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    // The usage must arrive on standard output, not on the error stream, and name the options as
    // well as the environment variables.
    for (const char* part : {"Aufruf: feldora", "--report-day JJJJ-MM-TT", "--report-incident NUMMER",
                             "--output", "Fensterargument", "alarm_monitor", "FELDORA_TILE_URL",
                             "FELDORA_ASSET_DIR", "FELDORA_AUDIO_SINK", "--version"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    }
    Run version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // rfind with position 0 tests for a beginning: it gives 0 if the output starts with this text
    // and npos otherwise. What follows "v0." is left open.
    EXPECT_EQ(version.out.rfind("Feldora v0.", 0), 0u) << version.out;
    EXPECT_FALSE(g_file_test((home.path() + "/Feldora").c_str(), G_FILE_TEST_EXISTS));
}
