// Screen tests need GTK and gtkmm set up before the first widget.
#include "platform/util/log.h"

#include <gtkmm/main.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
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
    return RUN_ALL_TESTS();
}
