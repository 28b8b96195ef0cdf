// The program as the Debian package installs it, unpacked by tests/package_test.sh: one alarm
// from the launcher to the gong and the spoken announcement, all from the unpacked tree (program,
// modules, speech engine, sounds), nothing of the build folder, no sound card.
// Usage: feldora_installed_program_test <unpacked package root>   (package_test.sh runs it)
#include "core/database/database_helper.h"
#include "fixtures.h"
#include "program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <climits>
#include <cstdio>
#include <unistd.h>

using namespace feldora;
using namespace feldora::test;

namespace {

std::string packageRoot;

std::string fileText(const std::string& path) {
    gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &bytes, &length, nullptr)) {
        return {};
    }
    std::string text(bytes, length);
    g_free(bytes);
    return text;
}

} // namespace

TEST(InstalledProgram, PlaysAnAlarmWithGongAndSpeechFromTheUnpackedPackage) {
    TempDir home, speechFiles;
    {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        await(db.saveUnit(makeUnit("u1", "Florian 1/46")));
        await(db.saveIncident(makeIncident("a", "2026-001")));
    }
    const std::string program = packageRoot + "/usr/bin/feldora";
    ProgramProcess feldora(home.path(), {}, program,
                           {{"TMPDIR", speechFiles.path()},
                            {"FELDORA_ASSET_DIR", ""},
                            {"FELDORA_GEOCODER_URL", "http://127.0.0.1:9"},
                            {"FELDORA_WEATHER_URL", "http://127.0.0.1:9"},
                            {"FELDORA_RADAR_URL", "http://127.0.0.1:9"},
                            {"FELDORA_RADAR_TILE_URL", "http://127.0.0.1:9"},
                            {"FELDORA_TILE_URL", "http://127.0.0.1:9"}});
    Accessible app = applicationOf(feldora.pid());
    ASSERT_TRUE(app) << feldora.log();
    ASSERT_TRUE(waitFor(app, "push button", "Alarm-Monitor")) << feldora.log();

    // It runs from the package's tree: its executable and its logic's module are the unpacked ones.
    char exe[PATH_MAX] = {};
    const ssize_t n =
        readlink(("/proc/" + std::to_string(feldora.pid()) + "/exe").c_str(), exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(exe).rfind(packageRoot + "/usr/lib/", 0), 0u) << exe;
    const std::string maps = fileText("/proc/" + std::to_string(feldora.pid()) + "/maps");
    EXPECT_NE(maps.find(packageRoot + "/usr/lib/"), std::string::npos);
    EXPECT_EQ(maps.find(FELDORA_BUILD_DIR "/libfeldora_app.so"), std::string::npos) << "the build's module";

    ASSERT_TRUE(waitFor(app, "push button", "Alarm-Monitor").click());
    ASSERT_TRUE(waitFor(app, "push button", "Einsatzübersicht").click());
    ASSERT_TRUE(launchFromOverview(app, feldora));

    // The speech engine of the package wrote the announcement, a WAV file, and it was played after
    // the gong.
    const std::string speech = speechFiles.path() + "/piper_alarm_1.wav";
    ASSERT_TRUE(runLoopUntil(
        [&] { return feldora.log().find("ORCHESTRATOR: Sprachausgabe gestartet.") != std::string::npos; },
        30000))
        << feldora.log();
    const std::string wav = fileText(speech);
    ASSERT_GT(wav.size(), 1000u) << "no speech file " << speech << "\n" << feldora.log();
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    const std::string log = feldora.log();
    EXPECT_NE(log.find("ORCHESTRATOR: Gong gestartet."), std::string::npos) << log;
    for (const char* fault : {"Wiedergabe nicht möglich", "ORCHESTRATOR CRITICAL", "Hintergrund-Worker",
                              "Permission denied", "konnte nicht gestartet werden"}) {
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2 || !g_file_test((std::string(argv[1]) + "/usr/bin/feldora").c_str(), G_FILE_TEST_EXISTS)) {
        std::fprintf(stderr, "Aufruf: %s <Wurzel des ausgepackten Pakets>\n", argv[0]);
        return 2;
    }
    if (!g_getenv("DISPLAY")) {
        std::fprintf(stderr, "Kein Bildschirm (DISPLAY) für den Programmstart.\n");
        return 2;
    }
    packageRoot = argv[1];
    return RUN_ALL_TESTS();
}
