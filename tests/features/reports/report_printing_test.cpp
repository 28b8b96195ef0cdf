// The reports from the screens: the day dialog and the print dialog from the dashboard, the
// incident's report from the master card, and GTK's print operation writing a PDF.
#include "features/incidents/views/dashboard_view.h"
#include "features/incidents/views/incident_detail_view.h"
#include "features/reports/report_printing.h"
#include "fixtures.h"
#include "gui_support.h"
#include "shell/feldora_app.h"

#include <gtk/gtkunixprint.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// Presses the report buttons on the real screens and watches which dialogs and messages follow.
// Each test stores one running incident with two chronicle entries, starts the master and runs the
// main loop until the expected window is there, because dialogs open only while the loop turns.
// printDialog() finds GTK's own dialog, which the tests cancel so that nothing reaches a printer.
// The last test also sends a report through the print operation into a file and reads its text
// back.
struct ReportPrintingTest : GuiFixture {
    void seed() {
        seedDatabase({makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a")},
                     {makeIncident("a", "2026-001", IncidentStatus::active, {makeUnit("u1", "Florian 1")})});
        // Opened after seedDatabase() to add the chronicle to the incident stored there. The
        // entries lie in the past, so today stays a day without incidents.
        DatabaseHelper db(docs.path());
        await(db.initializeDatabase());
        await(db.saveTimelineEntry(TimelineEntry("t1", "a", DateTime::parse("2026-05-16T10:00:00"),
                                                 "Einsatz übernommen / gestartet.")));
        await(db.saveTimelineEntry(
            TimelineEntry("t2", "a", DateTime::parse("2026-05-16T10:30:00"), "Feuer aus.")));
    }
    // Goes through all top-level windows of the process, since the print dialog belongs to GTK and
    // cannot be found through the application. Hidden ones are skipped; the result is null when
    // none is visible.
    GtkWidget* printDialog() {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* l = toplevels; l; l = l->next) {
            if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                found = GTK_WIDGET(l->data);
            }
        }
        // Frees only the list; the windows in it belong to GTK.
        g_list_free(toplevels);
        return found;
    }
};

} // namespace

TEST_F(ReportPrintingTest, DayReportAsksForTheDayThenOpensThePrintDialog) {
    seed();
    startMaster();
    const int id = openFromLauncher("Dashboard");
    auto* print = find<Gtk::Button>(window(id), "Tagesbericht drucken");
    ASSERT_NE(print, nullptr);
    print->clicked();
    Gtk::Window* dialog = nullptr;
    // The condition also stores the window it finds, so dialog is set as soon as the wait
    // succeeds.
    ASSERT_TRUE(runLoopUntil([&] { return (dialog = findToplevel("report-day-dialog")) != nullptr; }));
    auto* days = find<Gtk::ComboBoxText>(*dialog, "report-day");
    ASSERT_NE(days, nullptr);
    // Today first, then the days with incidents.
    EXPECT_EQ(days->get_active_id(), report::dayOf(DateTime::now()));
    EXPECT_TRUE(days->set_active_id("2026-05-16"));
    EXPECT_EQ(days->get_active_text(), "16.05.2026");
    find<Gtk::Button>(*dialog, "Drucken")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return printDialog() != nullptr; }, 10000));
    // Ends the dialog the way its cancel button does. The wait below checks that it really goes
    // away.
    gtk_dialog_response(GTK_DIALOG(printDialog()), GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(runLoopUntil([&] { return printDialog() == nullptr; }));
}

TEST_F(ReportPrintingTest, ADayWithoutIncidentsSaysSo) {
    seed();
    startMaster();
    const int id = openFromLauncher("Dashboard");
    find<Gtk::Button>(window(id), "Tagesbericht drucken")->clicked();
    Gtk::Window* dialog = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return (dialog = findToplevel("report-day-dialog")) != nullptr; }));
    // Today has no incident in this fixture.
    find<Gtk::Button>(*dialog, "Drucken")->clicked();
    // The message is expected on the page stack of the dashboard's own window, not on that of the
    // master.
    PageStack& pages = backend->app(id)->pages();
    ASSERT_TRUE(runLoopUntil([&] { return !pages.currentMessage().empty(); }));
    EXPECT_EQ(pages.currentMessage(),
              "Keine Einsätze am " + report::germanDay(report::dayOf(DateTime::now())) + ".");
    // The message has to come instead of the print dialog, not in addition to it.
    EXPECT_EQ(printDialog(), nullptr);
}

TEST_F(ReportPrintingTest, MasterCardPrintsItsIncidentThroughThePrintOperation) {
    seed();
    startMaster();
    Gtk::Window& w = *masterWindow;
    PageStack& pages = backend->app(0)->pages();
    ScreenContext context{master(), pages, w};
    // Puts the card straight onto the master's page stack, which spares the test the way through
    // the incident list.
    pages.push(std::make_unique<IncidentDetailView>(context, "a"));
    settle();
    auto* print = find<Gtk::Button>(w, "Einsatzbericht drucken");
    ASSERT_NE(print, nullptr);
    print->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return printDialog() != nullptr; }, 10000));
    gtk_dialog_response(GTK_DIALOG(printDialog()), GTK_RESPONSE_CANCEL);
    settle();

    // The same report through GTK's print operation, to a file.
    const std::string pdf = docs.path() + "/einsatz.pdf";
    // Built from the master's current data. The test keeps its own pointer to the document, so it
    // can ask the same object for its page count after printing.
    auto report = std::make_shared<ReportDocument>(incidentReport(
        *master().provider()->findIncident("a"), master().provider()->units(), {}, {}, DateTime::now()));
    EXPECT_TRUE(await(printReport(w, report, pdf)));
    const std::string text = runCommand("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(text.find("Einsatzbericht 2026-001"), std::string::npos) << text;
    // The time of the second seeded entry, which shows that the chronicle reached the file and not
    // just the title.
    EXPECT_NE(text.find("16.05.2026 10:30:00"), std::string::npos) << text;
    EXPECT_NE(text.find("Seite 1 von 1"), std::string::npos) << text;
    EXPECT_EQ(report->pageCount(), 1);
}
