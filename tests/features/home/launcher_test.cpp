// The launcher in a real window: its tiles open titled windows, sit in one row and wrap, and its
// icons arrive without holding up the start.
#include "features/home/views/launcher_view.h"
#include "screens_fixture.h"
#include "shell/feldora_app.h"
#include "ui/widgets/png_images.h"

#include <gtkmm/image.h>

#include <glib/gstdio.h>
#include <utime.h>

using namespace feldora;
using namespace feldora::test;

TEST_F(ScreensTest, LauncherTileOpensATitledWindowWithTheSeededIncidents) {
    std::vector<Incident> incidents = dashboardFixture();
    seedDatabase({makeUnit("u1", "Florian Harz 1/46-1", FmsStatus::status3Assigned, "b")}, incidents);
    startMaster();
    Gtk::Widget& launcher = *masterWindow;
    EXPECT_NE(allText(launcher).find("Lagoria - Leitstellenverwaltung"), std::string::npos);
    int first = openFromLauncher("Dashboard");
    int second = openFromLauncher("Dashboard");
    EXPECT_NE(first, second) << "each press opens a window of its own";
    EXPECT_EQ(window(first).get_title(), "Dashboard");
    auto* view = find<DashboardView>(window(first), "dashboard");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->listedIncidentIds(), (std::vector<std::string>{"b", "c", "a", "d"}));
    int settings = openFromLauncher("Einstellungen");
    EXPECT_EQ(window(settings).get_title(), "Einstellungen");
    EXPECT_TRUE(backend->instance(settings)->isSubWindow());
}

// The tiles are 220 × 160, 24 apart, in the order of the table, centred across the window with
// twice as much free space below them as above; a narrow window wraps them onto more rows. Each
// is a button named by its label, and the title is text a screen reader finds.
TEST_F(ScreensTest, LauncherTilesSitInOneRowAndWrapWhenTheWindowIsNarrow) {
    startMaster();
    auto* launcher = find<LauncherView>(*masterWindow, "launcher");
    ASSERT_NE(launcher, nullptr);
    EXPECT_NE(allText(*launcher).find("Lagoria - Leitstellenverwaltung"), std::string::npos);
    const std::vector<std::string> labels = {"Dashboard", "Alarm-Monitor", "Einsatzübersicht",
                                             "Einstellungen"};
    auto tiles = [&] {
        std::vector<Gtk::Allocation> out;
        for (const std::string& label : labels) {
            auto* tile = find<LauncherTile>(*launcher, label);
            EXPECT_NE(tile, nullptr) << label;
            out.push_back(tile ? tile->get_allocation() : Gtk::Allocation());
        }
        return out;
    };
    struct Case {
        int width;
        int height;
        std::vector<std::pair<int, int>> cells; // column, row of each tile
    };
    const std::vector<Case> cases = {
        {1280, 720, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {800, 900, {{0, 0}, {1, 0}, {2, 0}, {0, 1}}},
        {500, 1000, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        masterWindow->resize(c.width, c.height);
        ASSERT_TRUE(runLoopUntil([&] { return launcher->get_allocated_width() == c.width; }));
        drainLoop();
        const auto at = tiles();
        const Gtk::Allocation view = launcher->get_allocation();
        int columns = 0;
        int rows = 0;
        for (size_t i = 0; i < at.size(); ++i) {
            EXPECT_EQ(at[i].get_width(), 220) << labels[i];
            EXPECT_EQ(at[i].get_height(), 160) << labels[i];
            EXPECT_EQ(at[i].get_x(), at[0].get_x() + c.cells[i].first * (220 + 24)) << labels[i];
            EXPECT_EQ(at[i].get_y(), at[0].get_y() + c.cells[i].second * (160 + 24)) << labels[i];
            columns = std::max(columns, c.cells[i].first + 1);
            rows = std::max(rows, c.cells[i].second + 1);
        }
        const int left = at[0].get_x() - view.get_x();
        EXPECT_NEAR(left, (c.width - (columns * 220 + (columns - 1) * 24)) / 2, 1) << "centred across";
        const int above = at[0].get_y() - view.get_y();
        const int below = view.get_height() - (above + rows * 160 + (rows - 1) * 24);
        // The header row: 20 from the top, as high as the 50-pixel logo.
        EXPECT_NEAR(below, 2 * (above - 70), 2) << "twice the free space below as above";
    }
    auto* tile = find<LauncherTile>(*launcher, "Einstellungen");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->get_accessible()->get_name(), "Einstellungen");
}

// The launcher's first frame waits neither for the window icon nor for the icon theme: the icon
// is decoded on a worker and set afterwards, the tiles show icons rendered at build time.
TEST_F(ScreensTest, LauncherIconsAndTheWindowIconArriveWithoutHoldingUpTheStart) {
    startMaster();
    ASSERT_TRUE(runLoopUntil([&] { return bool(masterWindow->get_icon()); }));
    EXPECT_EQ(masterWindow->get_icon()->get_width(), 256);
    for (const char* label : {"Dashboard", "Alarm-Monitor", "Einsatzübersicht", "Einstellungen"}) {
        auto* tile = find<LauncherTile>(*masterWindow, label);
        ASSERT_NE(tile, nullptr) << label;
        EXPECT_EQ(tile->iconSource(), LauncherTile::IconSource::rendered) << label;
    }

    // A file that cannot be read fails at once; one that cannot be decoded is logged later, once
    // the window has drawn its first frame (the decoding does not compete with it).
    test::TempDir dir;
    test::LogCapture log;
    Gtk::Window window;
    AppView view;
    FeldoraApp app(window, view);
    EXPECT_THROW(app.setWindowIcon(dir.path() + "/fehlt.png"), std::exception);
    const std::string broken = dir.path() + "/kaputt.png";
    g_file_set_contents(broken.c_str(), "kein Bild", -1, nullptr);
    EXPECT_NO_THROW(app.setWindowIcon(broken));
    const char* failed = "[WindowIcon] Konnte Anwendungs-Icon nicht erfolgreich setzen: ";
    EXPECT_FALSE(runLoopUntil([&] { return log.contains(failed); }, 300)) << "decoded before the first frame";
    window.set_default_size(200, 100);
    window.show();
    ASSERT_TRUE(runLoopUntil([&] { return log.contains(failed); }));
    EXPECT_FALSE(window.get_icon());
}

TEST(LauncherLogo, ABrigadesOwnLogoIsShownInsteadOfTheRenderedCopy) {
    // An asset folder with the rendered copy and the logo beside it, as installed.
    gchar* made = g_dir_make_tmp("feldora-logo-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    const std::string dir = made;
    g_free(made);
    ASSERT_EQ(g_mkdir_with_parents((dir + "/icons/rendered").c_str(), 0700), 0);
    ASSERT_EQ(g_mkdir_with_parents((dir + "/images").c_str(), 0700), 0);
    const std::string rendered = dir + "/icons/rendered/logo.png";
    const std::string own = dir + "/images/logo.png";
    ASSERT_TRUE(g_file_set_contents(rendered.c_str(), "png", -1, nullptr));
    ASSERT_TRUE(g_file_set_contents(own.c_str(), "png", -1, nullptr));
    g_setenv("FELDORA_ASSET_DIR", dir.c_str(), TRUE);
    struct Case {
        const char* what;
        long ownAge;      // seconds before now
        long renderedAge; // seconds before now; < 0: no rendered copy
        std::string shown;
    };
    const long now = long(g_get_real_time() / G_USEC_PER_SEC);
    for (const Case& c : std::vector<Case>{{"as installed: rendered after the logo", 100, 50, rendered},
                                           {"the brigade's own logo, put there later", 10, 50, own},
                                           {"no rendered copy", 10, -1, own}}) {
        utimbuf ownTimes{now - c.ownAge, now - c.ownAge};
        ASSERT_EQ(utime(own.c_str(), &ownTimes), 0);
        if (c.renderedAge >= 0) {
            ASSERT_TRUE(g_file_set_contents(rendered.c_str(), "png", -1, nullptr));
            utimbuf renderedTimes{now - c.renderedAge, now - c.renderedAge};
            ASSERT_EQ(utime(rendered.c_str(), &renderedTimes), 0);
        } else {
            g_unlink(rendered.c_str());
        }
        EXPECT_EQ(LauncherView::logoPath(), c.shown) << c.what;
    }
    g_unsetenv("FELDORA_ASSET_DIR");
}
