// The real program under the test display, driven like a user: alarm monitor and incident
// overview opened from the launcher, a prepared incident launched, the alarm card on the monitor
// and the announcement's speech file in the temporary folder.
#include "core/database/database_helper.h"
#include "fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace feldora;
using namespace feldora::test;

namespace {

std::string sh(const std::string& script) {
    gchar* quoted = g_shell_quote(script.c_str());
    std::string out = runCommand(std::string("sh -c ") + quoted);
    g_free(quoted);
    return out;
}

// The visible window with this exact title, as an X id ("" when none).
std::string windowNamed(const std::string& title) {
    std::string ids = sh("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    size_t nl = ids.find('\n');
    return nl == std::string::npos ? ids : ids.substr(0, nl);
}

// Pixels of a window close to the alarm red (#E53935), from a screen capture.
long redPixels(const std::string& windowId) {
    std::string ppm = sh("xwd -id " + windowId + " -silent | xwdtopnm 2>/dev/null");
    // P6 <w> <h> <max>\n then RGB bytes.
    size_t pos = 0;
    int fields = 0;
    while (fields < 4 && pos < ppm.size()) {
        while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) {
            ++pos;
        }
        while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) {
            ++pos;
        }
        ++fields;
    }
    ++pos;
    long red = 0;
    for (; pos + 2 < ppm.size(); pos += 3) {
        auto r = static_cast<unsigned char>(ppm[pos]), g = static_cast<unsigned char>(ppm[pos + 1]),
             b = static_cast<unsigned char>(ppm[pos + 2]);
        if (r > 200 && g > 40 && g < 80 && b > 40 && b < 80) {
            ++red;
        }
    }
    return red;
}

} // namespace

TEST(EndToEnd, LaunchFromTheOverviewRaisesTheAlarmAndTheSpeech) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    TempDir home, tmp;
    {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        await(db.saveUnit(makeUnit("u1", "Florian Harz 1/46-1")));
        await(db.saveIncident(
            makeIncident("a", "2026-001", IncidentStatus::dispatched, {makeUnit("u1", "F")})));
    }
    std::string env = "HOME=" + home.path() + " XDG_CONFIG_HOME=" + home.path() +
                      "/config TMPDIR=" + tmp.path() + " NO_AT_BRIDGE=1 FELDORA_AUDIO_SINK=fakesink";
    gchar* argv[] = {const_cast<gchar*>("sh"), const_cast<gchar*>("-c"), nullptr, nullptr};
    std::string cmd = "exec env " + env + " '" FELDORA_EXE "' >'" + home.path() + "/feldora.log' 2>&1";
    argv[2] = const_cast<gchar*>(cmd.c_str());
    GPid pid = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, nullptr));
    // The program ends with the test, however the test ends.
    struct Stop {
        GPid pid;
        ~Stop() {
            kill(pid, SIGTERM);
            g_spawn_close_pid(pid);
        }
    } stop{pid};

    // No window manager: the launcher sits at 0,0, 1280 × 720, its tiles in one row; the program
    // places each sub-window itself, cascaded from the launcher.
    ASSERT_TRUE(runLoopUntil([] { return !windowNamed("feldora").empty(); }, 15000));
    g_usleep(500000);
    sh("xdotool mousemove 514 314 click 1"); // "Alarm-Monitor"
    std::string monitor;
    ASSERT_TRUE(runLoopUntil([&] { return !(monitor = windowNamed("Alarm-Monitor")).empty(); }, 10000));
    sh("xdotool windowmove " + monitor + " 640 400");
    g_usleep(1500000);                       // the monitor's first check has run
    sh("xdotool mousemove 765 314 click 1"); // "Einsatzübersicht"
    std::string overview;
    ASSERT_TRUE(runLoopUntil([&] { return !(overview = windowNamed("Einsatzübersicht")).empty(); }, 10000));
    g_usleep(500000);
    EXPECT_EQ(redPixels(monitor) < 2000, true) << "no alarm card before the launch";
    // "EINSATZ STARTEN" on the only card, at 1163,203 of the overview.
    int x = 0, y = 0;
    const std::string geometry = sh("xdotool getwindowgeometry " + overview);
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("Position:"), "Position: %d,%d", &x, &y), 2)
        << geometry;
    sh("xdotool mousemove " + std::to_string(x + 1163) + " " + std::to_string(y + 203) + " click 1");
    // The workspace window opens for the running incident.
    EXPECT_TRUE(runLoopUntil([&] { return !windowNamed("Leitstelle").empty(); }, 10000));
    // The monitor shows the pulsing card (red text and border).
    bool card = runLoopUntil(
        [&] {
            sh("xdotool windowraise " + monitor);
            g_usleep(300000);
            return redPixels(monitor) > 2000;
        },
        15000);
    // The master synthesised the announcement into the temporary folder.
    bool wav = runLoopUntil(
        [&] {
            g_usleep(100000);
            return g_file_test((tmp.path() + "/piper_alarm_1.wav").c_str(), G_FILE_TEST_IS_REGULAR);
        },
        20000);
    EXPECT_TRUE(card) << "alarm card visible on the alarm monitor";
    EXPECT_TRUE(wav) << "speech file written";
    if (!card || !wav) {
        std::fprintf(stderr, "%s\n", sh("cat " + home.path() + "/feldora.log").c_str());
    }
}
