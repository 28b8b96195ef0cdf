// The real executable under the test display: it must show one 1280 × 720 window titled
// "feldora" (no window manager runs there, so the plain title applies).
#include "test_support.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <csignal>
#include <cstdlib>
#include <string>

TEST(Host, ShowsA1280x720WindowTitledFeldora) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    feldora::test::TempDir home;
    gchar* argv[] = {const_cast<gchar*>(FELDORA_EXE), nullptr};
    std::string homeEnv = "HOME=" + home.path();
    std::string display = std::string("DISPLAY=") + std::getenv("DISPLAY");
    std::string xdg = "XDG_CONFIG_HOME=" + home.path() + "/config";
    gchar* envp[] = {const_cast<gchar*>(homeEnv.c_str()), const_cast<gchar*>(display.c_str()),
                     const_cast<gchar*>(xdg.c_str()), const_cast<gchar*>("NO_AT_BRIDGE=1"), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, &error))
        << (error ? error->message : "");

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
