// Where the web services are: installation settings, read from the environment once, with the
// public services as defaults. Tests point them at a local fake server.
//   FELDORA_GEOCODER_URL     address search (default https://nominatim.openstreetmap.org)
//   FELDORA_WEATHER_URL      current weather (default https://api.open-meteo.com)
//   FELDORA_RADAR_URL        rain radar frames (default https://api.rainviewer.com)
//   FELDORA_RADAR_TILE_URL   rain radar tiles (default https://tilecache.rainviewer.com)
//   FELDORA_TILE_URL         street map tiles (default https://{s}.basemaps.cartocdn.com; "{s}" is
//                            served by the subdomains "a", "b", "c")
#pragma once

#include <string>

namespace feldora {

struct ServiceUrls {
    std::string geocoder;
    std::string weather;
    std::string radar;
    std::string radarTile;
    std::string tile;

    static ServiceUrls fromEnvironment();
};

} // namespace feldora
