// What the windows do when things go wrong: an unusable database, a window without a master, a
// write that is not stored, closing the master while other windows are open.
#include "fixtures.h"
#include "gui_support.h"
#include "shell/feldora_app.h"

#include <gtkmm/dialog.h>

#include <glib.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// Adds access to the pages of a window by its id, where 0 is the master's own window and the other
// ids come from openFromLauncher.
struct HardeningTest : GuiFixture {
    // The id must belong to an open window, because the result of app(id) is dereferenced
    // unchecked.
    PageStack& pages(int id) { return backend->app(id)->pages(); }
};

} // namespace

// The unusable file has to be in place before startMaster, so that the launcher meets it on its
// first start.
TEST_F(HardeningTest, LauncherNamesTheDatabaseItCannotUse) {
    const std::string file = docs.path() + "/Feldora/feldora.db";
    g_mkdir_with_parents((docs.path() + "/Feldora").c_str(), 0755);
    ASSERT_TRUE(g_file_set_contents(file.c_str(), "kein SQLite", -1, nullptr));
    startMaster();
    Gtk::Widget* failure = findWidget(*masterWindow, "database-failure");
    ASSERT_NE(failure, nullptr);
    const std::string text = allText(*failure);
    EXPECT_NE(text.find("Die Datenbank kann nicht verwendet werden"), std::string::npos);
    EXPECT_NE(text.find(file), std::string::npos) << text;
    // SQLite's reason in German ("file is not a database" only in the log).
    EXPECT_NE(text.find("keine Feldora-Datenbank"), std::string::npos) << text;
    EXPECT_EQ(text.find("not a database"), std::string::npos) << text;
    // No tile that would open windows whose writes go nowhere.
    EXPECT_EQ(find<Gtk::Button>(*masterWindow, "Dashboard"), nullptr);
    // Reading the file back shows that the failed start neither replaced nor emptied it. GLib
    // allocates the buffer, so it is released with g_free.
    gchar* contents = nullptr;
    ASSERT_TRUE(g_file_get_contents(file.c_str(), &contents, nullptr, nullptr));
    EXPECT_STREQ(contents, "kein SQLite");
    g_free(contents);
}

TEST_F(HardeningTest, WindowArgumentWithoutMasterSaysItIsNotConnected) {
    seedDatabase({}, {makeIncident("i1", "2025-001")});
    // Capturing starts before the master, since the expected line is logged during startup.
    LogCapture log;
    startMaster({R"({"type":"incident_overview"})"});
    const std::string text = allText(*masterWindow);
    EXPECT_NE(text.find("Nicht verbunden"), std::string::npos) << text;
    EXPECT_EQ(findWidget(*masterWindow, "incident-overview"), nullptr);
    EXPECT_TRUE(log.contains("[Main] Fenster ohne Hauptfenster gestartet: nicht verbunden."));
}

TEST_F(HardeningTest, WriteThatIsNotStoredShowsARedBar) {
    seedDatabase({makeUnit("u1", "F1")}, {makeIncident("i1", "2025-001")});
    startMaster();
    const int id = openFromLauncher("Einsatzübersicht");
    ASSERT_GT(id, 0);
    // A sub-window (through the master's handler) and the master's own window (its own form) alike;
    // the window that did not make the write says nothing.
    for (const auto& [writer, other] : {std::pair{id, 0}, std::pair{0, id}}) {
        SCOPED_TRACE(writer);
        // The bar of the first pass must be gone before the second. With a sub-window id of 1, the
        // passes are (1, 0) and (0, 1): a message left in window 1 would fail the check that the
        // other window stays silent. The long limit leaves time for it to disappear.
        ASSERT_TRUE(runLoopUntil(
            [&] { return pages(writer).currentMessage().empty() && pages(other).currentMessage().empty(); },
            20000));
        // Fails for a unit that is not there.
        backend->instance(writer)
            ->provider()
            ->updateUnitFmsStatus("gibt-es-nicht", FmsStatus::status3Assigned)
            .detach();
        // The update runs detached, so its failure arrives through the main loop and has to be
        // waited for.
        ASSERT_TRUE(runLoopUntil([&] { return !pages(writer).currentMessage().empty(); }));
        EXPECT_TRUE(pages(writer).currentMessageIsError());
        EXPECT_NE(pages(writer).currentMessage().find("Die Änderung wurde nicht gespeichert: "),
                  std::string::npos)
            << pages(writer).currentMessage();
        EXPECT_NE(pages(writer).currentMessage().find("Kein Fahrzeug mit der ID gibt-es-nicht"),
                  std::string::npos)
            << pages(writer).currentMessage();
        EXPECT_TRUE(pages(other).currentMessage().empty()) << pages(other).currentMessage();
    }
}

TEST_F(HardeningTest, LauncherLogsARefusedWindowRequestAsFailed) {
    // The handler for window 0 is set after startMaster, so that it is the one in force when the
    // button is clicked.
    startMaster();
    // A master that cannot make the window answers false.
    backend->facility().setMethodHandler(0, plainHandler([](const std::string&, Value, int) -> Task<Value> {
                                             return readyTask(Value(false));
                                         }));
    LogCapture log;
    find<Gtk::Button>(*masterWindow, "Dashboard")->clicked();
    ASSERT_TRUE(
        runLoopUntil([&] { return log.contains("[Launcher] Fehler beim Anfordern des Fensters: "); }));
    // This check comes after the wait for the failure line, when the outcome of the request is
    // known.
    EXPECT_FALSE(log.contains("[Launcher] Fenster-Erstellungsanforderung gesendet"));
}

TEST_F(HardeningTest, ClosingTheMasterAsksAndThenClosesEveryWindow) {
    startMaster();
    const int first = openFromLauncher("Dashboard");
    const int second = openFromLauncher("Alarm-Monitor");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // Asks the master to close as its title bar button would, then waits for the question. EXPECT
    // is used because ASSERT cannot return from a lambda with a result; callers check for null
    // instead.
    auto askToClose = [&] {
        gtk_window_close(masterWindow->gobj());
        Gtk::Window* dialog = nullptr;
        EXPECT_TRUE(runLoopUntil([&] { return (dialog = findToplevel("confirm-dialog")) != nullptr; }));
        return dynamic_cast<Gtk::Dialog*>(dialog);
    };
    Gtk::Dialog* dialog = askToClose();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "Feldora beenden?");
    EXPECT_EQ(find<Gtk::Label>(*dialog, "confirm-text")->get_text(), "Alle Fenster werden geschlossen.");
    find<Gtk::Button>(*dialog, "Abbrechen")->clicked();
    settle();
    EXPECT_TRUE(masterWindow->get_visible()) << "cancel keeps everything open";
    EXPECT_EQ(backend->facility().subWindowIds().size(), 2u);

    // Asking again shows that a cancelled question does not block the next one.
    dialog = askToClose();
    ASSERT_NE(dialog, nullptr);
    find<Gtk::Button>(*dialog, "Beenden")->clicked();
    // Only the sub-windows are waited for. The two checks below run at once, so the master must
    // already be hidden and closed when the last sub-window id disappears.
    ASSERT_TRUE(runLoopUntil([&] { return backend->facility().subWindowIds().empty(); }));
    EXPECT_FALSE(masterWindow->get_visible());
    EXPECT_FALSE(backend->facility().isOpen(0));
}

TEST_F(HardeningTest, ClosingTheMasterAloneNeedsNoQuestion) {
    startMaster();
    gtk_window_close(masterWindow->gobj());
    // Nothing here answers a dialog, so a question that held up the closing would make this wait
    // time out.
    ASSERT_TRUE(runLoopUntil([&] { return !masterWindow->get_visible(); }));
    EXPECT_EQ(findToplevel("confirm-dialog"), nullptr);
}
