/*
 * Maps window types to German titles, and the window mode to and from its text form, by fixed
 * lookups that keep no state.
 */
#include "core/constants/window_config.h"

#include <array>
#include <utility>

namespace feldora {

std::string WindowConfig::getTitleForType(const std::optional<std::string>& type) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTitles = {{
        {WindowType::dashboard, "Dashboard"},
        {WindowType::incidentWorkspace, "Leitstelle"},
        {WindowType::alarmMonitor, "Alarm-Monitor"},
        {WindowType::incidentOverview, "Einsatzübersicht"},
        {WindowType::settings, "Einstellungen"},
        {WindowType::tacticMonitor, "Taktischer Monitor"},
        {WindowType::createIncident, "Einsatz anlegen"},
    }};
    // The match is exact, case included: "alarm_monitor" gives "Alarm-Monitor", while
    // "Alarm_Monitor" falls through to the default below.
    if (type) {
        for (const auto& [t, title] : kTitles) {
            if (t == *type) {
                return std::string(title);
            }
        }
    }
    return "Feldora";
}

std::string_view appWindowModeText(AppWindowMode mode) {
    return mode == AppWindowMode::multiWindow ? "AppWindowMode.multiWindow" : "AppWindowMode.singleWindow";
}

// Compares with the text appWindowModeText produces, so both directions stay in step; a bare
// "multiWindow" without its prefix gives singleWindow.
AppWindowMode appWindowModeFromText(std::string_view text) {
    return text == appWindowModeText(AppWindowMode::multiWindow) ? AppWindowMode::multiWindow
                                                                 : AppWindowMode::singleWindow;
}

} // namespace feldora
