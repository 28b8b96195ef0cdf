// Windows take the theme of the setting, dark without one.
#include "screens_fixture.h"

using namespace feldora;
using namespace feldora::test;

// Reads the style class that the master window and a window opened from the launcher carry, after
// storing a theme setting or none.
TEST_F(ScreensTest, WindowsTakeTheThemeOfTheSetting) {
    seedDatabase({}, {});
    {
        // Goes out of scope before startMaster(), so the setting is stored by then.
        DatabaseHelper db(docs.path());
        await(db.initializeDatabase());
        await(db.saveSetting("theme_mode", "light"));
    }
    startMaster();
    EXPECT_TRUE(masterWindow->get_style_context()->has_class("feldora-light"));
    int id = openFromLauncher("Dashboard");
    EXPECT_TRUE(window(id).get_style_context()->has_class("feldora-light"));
    EXPECT_FALSE(window(id).get_style_context()->has_class("feldora-dark"));
}

TEST_F(ScreensTest, WithoutThemeSettingWindowsAreDark) {
    startMaster();
    EXPECT_TRUE(masterWindow->get_style_context()->has_class("feldora-dark"));
}
