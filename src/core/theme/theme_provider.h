// The colour theme mode of one window, read once from the setting "theme_mode".
#pragma once

#include <sigc++/signal.h>

#include <optional>
#include <string>

namespace feldora {

enum class ThemeMode { system, light, dark };

class ThemeProvider {
public:
    ThemeProvider() = default;

    // Reads the mode from the setting's value (none when the setting is missing) and notifies.
    // Exactly "system", "light" or "dark"; anything else gives dark.
    void loadTheme(const std::optional<std::string>& setting);

    ThemeMode themeMode() const { return themeMode_; }
    // Whether the window is dark, given the desktop's preference (used for "system").
    bool isDark(bool desktopPrefersDark) const {
        return themeMode_ == ThemeMode::dark || (themeMode_ == ThemeMode::system && desktopPrefersDark);
    }
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    ThemeMode themeMode_ = ThemeMode::dark;
    sigc::signal<void()> changed_;
};

} // namespace feldora
