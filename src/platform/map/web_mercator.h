// Web-mercator maths for 256-pixel tiles: positions, world pixels and tile numbers at a zoom.
// World pixels at zoom z run from 0 to 256·2^z in both directions, x eastwards from 180° W,
// y southwards from 85.0511° N.
#pragma once

#include <string>
#include <vector>

namespace feldora::map {

inline constexpr int kTileSize = 256;
inline constexpr double kMaxLatitude = 85.0511287798066;

struct LatLng {
    double latitude = 0;
    double longitude = 0;
};

struct Point {
    double x = 0;
    double y = 0;
};

struct TileId {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileId&) const = default;
    // The tile one zoom level out that holds this one; itself at zoom 0.
    TileId parent() const;
};

struct TileIdHash {
    size_t operator()(const TileId& t) const;
};

// Size of the world in pixels at a (possibly fractional) zoom.
double worldSize(double zoom);
Point toWorldPixel(LatLng position, double zoom);
LatLng fromWorldPixel(Point pixel, double zoom);
// The tile holding the position at a whole zoom.
TileId tileAt(LatLng position, int zoom);

// The tiles that cover a viewport of width × height pixels around `centre` at a whole zoom, the
// ones nearest the centre first. Columns wrap around the date line; rows outside the world are
// left out.
std::vector<TileId> visibleTiles(LatLng centre, int zoom, double width, double height);

// A tile layer's address: "{s}" (subdomain, chosen by the tile so that a tile always comes from
// the same one), "{z}", "{x}", "{y}" and "{r}" (empty: no retina tiles) replaced.
std::string tileUrl(const std::string& urlTemplate, const TileId& tile,
                    const std::vector<std::string>& subdomains = {"a", "b", "c"});

} // namespace feldora::map
