/*
 * Builds the set of service addresses and about page texts from environment variables, each with a
 * default of its own.
 */
#include "core/services/service_urls.h"

#include <glib.h>

namespace feldora {

namespace {
std::string setting(const char* name, const char* fallback) {
    const char* value = g_getenv(name);
    // A variable set to empty text counts as unset.
    std::string url = value && *value ? value : fallback;
    // Paths are appended with their own leading slash.
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}
} // namespace

ServiceUrls ServiceUrls::fromEnvironment() {
    // Filled by position: the lines must stay in the order of the struct's fields. They are all
    // strings, so a swapped pair would compile and send requests to the wrong service.
    return ServiceUrls{
        setting("FELDORA_GEOCODER_URL", "https://nominatim.openstreetmap.org"),
        setting("FELDORA_WEATHER_URL", "https://api.open-meteo.com"),
        setting("FELDORA_RADAR_URL", "https://api.rainviewer.com"),
        setting("FELDORA_RADAR_TILE_URL", "https://tilecache.rainviewer.com"),
        setting("FELDORA_TILE_URL", "https://{s}.basemaps.cartocdn.com"),
        setting("FELDORA_MAKER_URL", "https://sirondel.de"),
        setting("FELDORA_MAKER_TEXT", "www.sirondel.de"),
        setting("FELDORA_PRIVACY_URL", "https://sirondel.de/datenschutz"),
        setting("FELDORA_TERMS_URL", "https://sirondel.de/nutzungsbedingungen"),
        setting("FELDORA_SPEECH_ENGINE_URL", "https://github.com/rhasspy/piper"),
        setting("FELDORA_VOICE_URL", "https://huggingface.co/rhasspy/piper-voices"),
        setting("FELDORA_GEOCODER_CONTACT", "kontakt@sirondel.de"),
    };
}

} // namespace feldora
