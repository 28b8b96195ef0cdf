// Window types, their titles, and the window mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace feldora {

namespace WindowType {
inline constexpr std::string_view dashboard = "dashboard";
inline constexpr std::string_view incidentWorkspace = "incident_workspace";
inline constexpr std::string_view alarmMonitor = "alarm_monitor";
inline constexpr std::string_view incidentOverview = "incident_overview";
inline constexpr std::string_view settings = "settings";
inline constexpr std::string_view tacticMonitor = "tactic_monitor";
inline constexpr std::string_view createIncident = "create_incident";
} // namespace WindowType

struct WindowConfig {
    // German title of a window type; "Feldora" for an unknown or missing type.
    static std::string getTitleForType(const std::optional<std::string>& type);
};

enum class AppWindowMode { singleWindow, multiWindow };

// "AppWindowMode.singleWindow" / "AppWindowMode.multiWindow"
std::string_view appWindowModeText(AppWindowMode mode);
// The mode whose text form equals `text`; singleWindow for anything else.
AppWindowMode appWindowModeFromText(std::string_view text);

} // namespace feldora
