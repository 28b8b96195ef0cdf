/*
 * Turns the stored theme setting into a mode; a missing setting keeps the present mode, and
 * listeners are notified either way.
 */
#include "core/theme/theme_provider.h"

namespace feldora {

void ThemeProvider::loadTheme(const std::optional<std::string>& setting) {
    if (setting) {
        if (*setting == "system") {
            themeMode_ = ThemeMode::system;
        } else if (*setting == "light") {
            themeMode_ = ThemeMode::light;
        } else {
            themeMode_ = ThemeMode::dark;
        }
    }
    changed_.emit();
}

} // namespace feldora
