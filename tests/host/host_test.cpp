// The real executable under the test display: it must show one 1280 × 720 window titled
// "feldora" (no window manager runs there, so the plain title applies).
#include "core/database/database_helper.h"
#include "fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// The test's own environment (DISPLAY, and XAUTHORITY for a display that wants it) with a home of
// its own; the caller frees it with g_strfreev.
gchar** programEnvironment(const std::string& home) {
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "HOME", home.c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
    return g_environ_setenv(envp, "NO_AT_BRIDGE", "1", TRUE);
}
} // namespace

TEST(Host, ShowsA1280x720WindowTitledFeldora) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    feldora::test::TempDir home;
    gchar* argv[] = {const_cast<gchar*>(FELDORA_EXE), nullptr};
    gchar** envp = programEnvironment(home.path());
    GPid pid = 0;
    GError* error = nullptr;
    const bool started = g_spawn_async(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, &error);
    g_strfreev(envp);
    ASSERT_TRUE(started) << (error ? error->message : "");

    std::string geometry;
    bool found = feldora::test::runLoopUntil(
        [&] {
            std::string ids =
                feldora::test::runCommand("xdotool search --onlyvisible --pid " + std::to_string(pid));
            if (ids.empty()) {
                g_usleep(100000);
                return false;
            }
            std::string id = ids.substr(0, ids.find('\n'));
            geometry = feldora::test::runCommand("xdotool getwindowname " + id) +
                       feldora::test::runCommand("xdotool getwindowgeometry " + id);
            return true;
        },
        15000);
    kill(pid, SIGTERM);
    g_spawn_close_pid(pid);
    ASSERT_TRUE(found) << "no visible window";
    EXPECT_NE(geometry.find("feldora\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 1280x720"), std::string::npos) << geometry;
    // The database was created in the home folder standing in for the documents folder.
    EXPECT_TRUE(g_file_test((home.path() + "/Feldora/feldora.db").c_str(), G_FILE_TEST_EXISTS));
}

TEST(Host, StartUpStepsLogInTheirOrderBeforeTheFirstFrame) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    feldora::test::TempDir home;
    gchar* argv[] = {const_cast<gchar*>(FELDORA_EXE), nullptr};
    gchar** envp = programEnvironment(home.path());
    envp = g_environ_setenv(envp, "FELDORA_AUDIO_SINK", "fakesink", TRUE);
    // The program quits by itself after its first painted frame.
    envp = g_environ_setenv(envp, "FELDORA_REPORT_FIRST_FRAME", "1", TRUE);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    ASSERT_TRUE(
        g_spawn_sync(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, nullptr));
    g_strfreev(envp);
    const std::string log = err ? err : "";
    const std::string frame = out ? out : "";
    g_free(out);
    g_free(err);
    EXPECT_NE(frame.find("first-frame "), std::string::npos) << log;
    size_t from = 0;
    for (const char* line : {"ORCHESTRATOR: TTS-Hintergrund-Isolate und Player erfolgreich gestartet.",
                             "[Main Master] CyberneticTtsOrchestrator erfolgreich initialisiert.",
                             "[Database] Speicherort der echten DB: ",
                             "[Database] Relationales Datenbankschema erfolgreich generiert.",
                             "[Database] SQLite-Verbindung steht. Befülle Caches...",
                             "[Database] Caches erfolgreich initialisiert!"}) {
        const size_t at = log.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << " (in order) in:\n" << log;
        from = at + 1;
    }
}

// The executable links GTK only: it loads its application logic (with the C++ binding of GTK)
// from its own folder while GTK starts, and its web and audio drivers (libsoup, GStreamer and the
// libraries they bring) once its first frame is painted.
TEST(Host, LoadsItsLogicAndItsWebAndAudioDriversFromItsFolder) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    const std::string needed = feldora::test::runCommand(std::string("ldd ") + FELDORA_EXE);
    ASSERT_NE(needed.find("libgtk-3"), std::string::npos) << needed;
    for (const char* library :
         {"libfeldora_app", "libgtkmm", "libsoup", "libgstreamer", "libfeldora_soup", "libfeldora_gst"}) {
        EXPECT_EQ(needed.find(library), std::string::npos) << library << " is loaded at start:\n" << needed;
    }

    feldora::test::TempDir home;
    gchar* argv[] = {const_cast<gchar*>(FELDORA_EXE), nullptr};
    gchar** envp = programEnvironment(home.path());
    envp = g_environ_setenv(envp, "FELDORA_AUDIO_SINK", "fakesink", TRUE);
    GPid pid = 0;
    const bool started = g_spawn_async(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, nullptr);
    g_strfreev(envp);
    ASSERT_TRUE(started);
    const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
    const std::string folder = FELDORA_BUILD_DIR;
    std::string seen;
    const bool loaded = feldora::test::runLoopUntil(
        [&] {
            gchar* text = nullptr;
            if (g_file_get_contents(maps.c_str(), &text, nullptr, nullptr)) {
                seen = text;
                g_free(text);
            }
            // A module appears in the map before the libraries it brings: all of them are waited for.
            if (seen.find(folder + "/libfeldora_app.so") != std::string::npos &&
                seen.find(folder + "/libfeldora_gst.so") != std::string::npos &&
                seen.find(folder + "/libfeldora_soup.so") != std::string::npos &&
                seen.find("libgstreamer-1.0") != std::string::npos &&
                seen.find("libsoup-3.0") != std::string::npos) {
                return true;
            }
            g_usleep(50000);
            return false;
        },
        15000);
    kill(pid, SIGTERM);
    g_spawn_close_pid(pid);
    EXPECT_TRUE(loaded) << "drivers not loaded from " << folder;
    EXPECT_NE(seen.find("libgstreamer-1.0"), std::string::npos);
    EXPECT_NE(seen.find("libsoup-3.0"), std::string::npos);
}

// Without its application logic beside it the program says so, names the file, and ends with a
// failure: for a window as for a report.
TEST(Host, WithoutItsLogicModuleItNamesItAndFails) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    feldora::test::TempDir folder;
    const std::string copy = folder.path() + "/feldora";
    gchar* program = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(FELDORA_EXE, &program, &length, nullptr));
    ASSERT_TRUE(g_file_set_contents(copy.c_str(), program, gssize(length), nullptr));
    g_free(program);
    ASSERT_EQ(g_chmod(copy.c_str(), 0755), 0);
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{copy}, {copy, "--report-day", "2025-01-01"}}) {
        SCOPED_TRACE(arguments.size());
        std::vector<gchar*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<gchar*>(a.c_str()));
        }
        argv.push_back(nullptr);
        gchar** envp = programEnvironment(folder.path());
        envp = g_environ_setenv(envp, "FELDORA_AUDIO_SINK", "fakesink", TRUE);
        gchar* err = nullptr;
        gint status = 0;
        ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                                 nullptr, &err, &status, nullptr));
        g_strfreev(envp);
        const std::string log = err ? err : "";
        g_free(err);
        EXPECT_FALSE(g_spawn_check_wait_status(status, nullptr)) << log;
        EXPECT_NE(log.find("[Main] Feldora kann nicht starten: Modul " + folder.path() +
                           "/libfeldora_app.so kann nicht geladen werden: "),
                  std::string::npos)
            << log;
    }
}

// `cmake --install` into any prefix, with or without DESTDIR, gives a program that runs as
// <prefix>/bin/feldora from any folder: its logic, its reports and its first window with its assets.
TEST(Host, AnInstalledTreeRunsWhereverItIsInstalled) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    feldora::test::TempDir root;
    struct Case {
        std::string destdir;
        std::string prefix;
    };
    for (const Case& c :
         std::vector<Case>{{"", root.path() + "/opt/feldora"}, {root.path() + "/stage", "/usr"}}) {
        SCOPED_TRACE(c.destdir + c.prefix);
        gchar** installEnv = g_get_environ();
        if (!c.destdir.empty()) {
            installEnv = g_environ_setenv(installEnv, "DESTDIR", c.destdir.c_str(), TRUE);
        }
        gchar* install[] = {const_cast<gchar*>("cmake"),           const_cast<gchar*>("--install"),
                            const_cast<gchar*>(FELDORA_BUILD_DIR), const_cast<gchar*>("--prefix"),
                            const_cast<gchar*>(c.prefix.c_str()),  nullptr};
        gint status = 0;
        ASSERT_TRUE(g_spawn_sync(nullptr, install, installEnv,
                                 GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                 nullptr, nullptr, nullptr, &status, nullptr));
        g_strfreev(installEnv);
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
        const std::string program = c.destdir + c.prefix + "/bin/feldora";
        // The menu entry passes the desktop's check without a word; the manual page is there.
        const std::string share = c.destdir + c.prefix + "/share";
        EXPECT_EQ(feldora::test::runCommand("desktop-file-validate " + share +
                                            "/applications/de.lagoria.feldora.desktop"),
                  "");
        // The icon in the hicolor theme, in every size a desktop asks for and as SVG.
        for (const char* size : {"48x48", "64x64", "128x128", "256x256", "scalable"}) {
            const std::string icon = share + "/icons/hicolor/" + size + "/apps/de.lagoria.feldora." +
                                     (std::string(size) == "scalable" ? "svg" : "png");
            EXPECT_TRUE(g_file_test(icon.c_str(), G_FILE_TEST_IS_REGULAR)) << icon;
            if (std::string(size) != "scalable") {
                const std::string info = feldora::test::runCommand("file " + icon);
                const std::string px = std::string(size).substr(0, std::string(size).find('x'));
                EXPECT_NE(info.find(px + " x " + px), std::string::npos) << info;
            }
        }
        const std::string manual = feldora::test::runCommand("man -l " + share + "/man/man1/feldora.1.gz");
        for (const char* part : {"--report-day", "--report-incident", "--help", "--version",
                                 "FELDORA_TILE_URL", "FENSTERARGUMENT"}) {
            EXPECT_NE(manual.find(part), std::string::npos) << part << "\n" << manual;
        }
        // The software centre's entry passes its check.
        const std::string appstream =
            feldora::test::runCommand("appstreamcli validate --no-net --pedantic " + share +
                                      "/metainfo/de.lagoria.feldora.metainfo.xml");
        EXPECT_NE(appstream.find("Validation was successful"), std::string::npos) << appstream;
        gchar* link = g_file_read_link(program.c_str(), nullptr);
        ASSERT_NE(link, nullptr);
        EXPECT_FALSE(g_path_is_absolute(link)) << link; // relative: the tree may move
        g_free(link);

        feldora::test::TempDir home;
        gchar** envp = programEnvironment(home.path());
        envp = g_environ_unsetenv(envp, "FELDORA_ASSET_DIR"); // the installed assets, nothing else
        envp = g_environ_setenv(envp, "FELDORA_AUDIO_SINK", "fakesink", TRUE);
        auto run = [&](std::vector<std::string> arguments, std::string& out, std::string& err) {
            std::vector<gchar*> argv{const_cast<gchar*>(program.c_str())};
            for (std::string& a : arguments) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            gchar* o = nullptr;
            gchar* e = nullptr;
            gint s = 0;
            // Started from the root folder: nothing of the build is at hand.
            EXPECT_TRUE(
                g_spawn_sync("/", argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &o, &e, &s, nullptr));
            out = o ? o : "";
            err = e ? e : "";
            g_free(o);
            g_free(e);
            return g_spawn_check_wait_status(s, nullptr);
        };
        std::string out, err;
        EXPECT_TRUE(run({"--version"}, out, err)) << err;
        EXPECT_EQ(out.rfind("Feldora v", 0), 0u) << out;
        // A report: no database yet, so the German message and exit code 1 (the logic ran).
        EXPECT_FALSE(run({"--report-day", "2026-05-16", "--output", home.path() + "/t.pdf"}, out, err));
        EXPECT_NE(err.find("Datenbank"), std::string::npos) << err;
        // With a day's database: the PDF, read back.
        {
            feldora::DatabaseHelper db(home.path());
            feldora::test::await(db.initializeDatabase());
            feldora::test::await(db.saveIncident(
                feldora::test::makeIncident("a", "2026-042", feldora::IncidentStatus::closed)));
            feldora::test::await(db.saveTimelineEntry(
                feldora::TimelineEntry("a1", "a", feldora::DateTime::parse("2026-05-16T09:30:00"),
                                       "Einsatz übernommen / gestartet.")));
        }
        EXPECT_TRUE(run({"--report-day", "2026-05-16", "--output", home.path() + "/day.pdf"}, out, err))
            << err;
        const std::string pdf =
            feldora::test::runCommand("pdftotext -layout '" + home.path() + "/day.pdf' -");
        EXPECT_NE(pdf.find("2026-042"), std::string::npos) << pdf;
        // The first window, with the window icon read from the installed assets.
        envp = g_environ_setenv(envp, "FELDORA_REPORT_FIRST_FRAME", "1", TRUE);
        EXPECT_TRUE(run({}, out, err)) << err;
        EXPECT_NE(out.find("first-frame "), std::string::npos) << err;
        EXPECT_EQ(err.find("[WindowIcon]"), std::string::npos) << err;
        g_strfreev(envp);
    }
}
