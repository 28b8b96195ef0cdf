// Where the web services are: installation settings, read from the environment once, with the
// public services as defaults. Tests point them at a local fake server.
//   FELDORA_GEOCODER_URL     address search (default https://nominatim.openstreetmap.org)
//   FELDORA_WEATHER_URL      current weather (default https://api.open-meteo.com)
//   FELDORA_RADAR_URL        rain radar frames (default https://api.rainviewer.com)
//   FELDORA_RADAR_TILE_URL   rain radar tiles (default https://tilecache.rainviewer.com)
//   FELDORA_TILE_URL         street map tiles (default https://{s}.basemaps.cartocdn.com; "{s}" is
//                            served by the subdomains "a", "b", "c")
// and the about page's links and the contact named to the geocoding service:
//   FELDORA_MAKER_URL, FELDORA_MAKER_TEXT, FELDORA_PRIVACY_URL, FELDORA_TERMS_URL,
//   FELDORA_SPEECH_ENGINE_URL, FELDORA_VOICE_URL, FELDORA_GEOCODER_CONTACT
#pragma once

#include <string>

namespace feldora {

struct ServiceUrls {
    std::string geocoder;
    std::string weather;
    std::string radar;
    std::string radarTile;
    std::string tile;
    std::string makerUrl;
    std::string makerText;
    std::string privacyUrl;
    std::string termsUrl;
    std::string speechEngineUrl;
    std::string voiceUrl;
    std::string geocoderContact;

    static ServiceUrls fromEnvironment();
};

} // namespace feldora
