#include "core/services/service_urls.h"

#include <glib.h>

namespace feldora {

namespace {
std::string setting(const char* name, const char* fallback) {
    const char* value = g_getenv(name);
    std::string url = value && *value ? value : fallback;
    // Paths are appended with their own leading slash.
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}
} // namespace

ServiceUrls ServiceUrls::fromEnvironment() {
    return ServiceUrls{
        setting("FELDORA_GEOCODER_URL", "https://nominatim.openstreetmap.org"),
        setting("FELDORA_WEATHER_URL", "https://api.open-meteo.com"),
        setting("FELDORA_RADAR_URL", "https://api.rainviewer.com"),
        setting("FELDORA_RADAR_TILE_URL", "https://tilecache.rainviewer.com"),
        setting("FELDORA_TILE_URL", "https://{s}.basemaps.cartocdn.com"),
    };
}

} // namespace feldora
