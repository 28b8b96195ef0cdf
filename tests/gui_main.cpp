// Screen tests need GTK and gtkmm set up before the first widget.
#include "platform/util/log.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtkmm/main.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Map tiles the windows keep go to a folder of this run, not the user's cache; and no test
    // reaches the real web services.
    static char cache[] = "/tmp/feldora-test-cache-XXXXXX";
    if (g_mkdtemp(cache)) {
        g_setenv("XDG_CACHE_HOME", cache, TRUE);
        // Certificates and remembered screens of the tests go there too.
        g_setenv("XDG_CONFIG_HOME", (std::string(cache) + "/config").c_str(), TRUE);
    }
    for (const char* name : {"FELDORA_GEOCODER_URL", "FELDORA_WEATHER_URL", "FELDORA_RADAR_URL",
                             "FELDORA_RADAR_TILE_URL", "FELDORA_TILE_URL"}) {
        g_setenv(name, "http://127.0.0.1:9", FALSE);
    }
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS(); // listing needs no display
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Kein Bildschirm (DISPLAY) für die Oberflächentests.\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    // The test program does not sit beside the assets; the build's copy is used.
    g_setenv("FELDORA_ASSET_DIR", FELDORA_BUILD_DIR "/assets", FALSE);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
    return result;
}
