/*
 * Turns latitude and longitude into world pixels and tile numbers and back, lists the tiles a
 * viewport needs and fills in a layer's address for one of them. Both tile lookups go through
 * toWorldPixel, which scales by worldSize, so they agree on where a position lies. Columns are
 * wrapped into 0 to 2^z - 1 because the map goes round, while rows are cut at the top and bottom
 * edge. Nothing is kept between calls.
 */
#include "platform/map/web_mercator.h"

#include <algorithm>
#include <cmath>

namespace feldora::map {

TileId TileId::parent() const {
    if (z == 0) {
        return *this;
    }
    // Each zoom level doubles the columns and rows, so halving gives the parent: tile 3/5/2 lies
    // in 2/2/1.
    return TileId{z - 1, x >> 1, y >> 1};
}

size_t TileIdHash::operator()(const TileId& t) const {
    return (size_t(t.z) << 58) ^ (size_t(unsigned(t.x)) << 29) ^ size_t(unsigned(t.y));
}

double worldSize(double zoom) {
    return kTileSize * std::exp2(zoom);
}

Point toWorldPixel(LatLng position, double zoom) {
    const double size = worldSize(zoom);
    // The clamp keeps the tangent and 1/cos finite near a pole; a latitude of 90 is placed at the
    // edge of the world.
    const double lat = std::clamp(position.latitude, -kMaxLatitude, kMaxLatitude) * M_PI / 180.0;
    const double x = (position.longitude + 180.0) / 360.0 * size;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0 * size;
    return {x, y};
}

LatLng fromWorldPixel(Point pixel, double zoom) {
    const double size = worldSize(zoom);
    const double longitude = pixel.x / size * 360.0 - 180.0;
    const double n = M_PI - 2.0 * M_PI * pixel.y / size;
    const double latitude = 180.0 / M_PI * std::atan(std::sinh(n));
    return {latitude, longitude};
}

TileId tileAt(LatLng position, int zoom) {
    const Point p = toWorldPixel(position, zoom);
    const int count = 1 << zoom;
    int x = int(std::floor(p.x / kTileSize));
    int y = int(std::floor(p.y / kTileSize));
    // Longitude 180 gives x = count, which wraps to column 0. Adding count before the second
    // remainder makes a negative one positive: with count 4, column -1 becomes 3.
    x = ((x % count) + count) % count;
    y = std::clamp(y, 0, count - 1);
    return {zoom, x, y};
}

std::vector<TileId> visibleTiles(LatLng centre, int zoom, double width, double height) {
    const Point c = toWorldPixel(centre, zoom);
    const int count = 1 << zoom;
    const int x0 = int(std::floor((c.x - width / 2) / kTileSize));
    // The small subtraction keeps an edge that falls exactly on a tile border from adding a column
    // with no visible pixel: a right edge at 512 gives 1, not 2.
    const int x1 = int(std::floor((c.x + width / 2 - 1e-9) / kTileSize));
    const int y0 = std::max(0, int(std::floor((c.y - height / 2) / kTileSize)));
    const int y1 = std::min(count - 1, int(std::floor((c.y + height / 2 - 1e-9) / kTileSize)));
    struct Candidate {
        TileId tile;
        double distance;
    };
    std::vector<Candidate> found;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = (x + 0.5) * kTileSize - c.x;
            const double dy = (y + 0.5) * kTileSize - c.y;
            TileId tile{zoom, ((x % count) + count) % count, y};
            // A narrow world at a low zoom shows the same column twice: request it once.
            if (std::none_of(found.begin(), found.end(),
                             [&](const Candidate& f) { return f.tile == tile; })) {
                found.push_back({tile, dx * dx + dy * dy});
            }
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    std::vector<TileId> tiles;
    tiles.reserve(found.size());
    for (const Candidate& f : found) {
        tiles.push_back(f.tile);
    }
    return tiles;
}

namespace {
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}
} // namespace

std::string tileUrl(const std::string& urlTemplate, const TileId& tile,
                    const std::vector<std::string>& subdomains) {
    std::string url = urlTemplate;
    if (!subdomains.empty()) {
        replaceAll(url, "{s}", subdomains[size_t(tile.x + tile.y) % subdomains.size()]);
    }
    replaceAll(url, "{z}", std::to_string(tile.z));
    replaceAll(url, "{x}", std::to_string(tile.x));
    replaceAll(url, "{y}", std::to_string(tile.y));
    replaceAll(url, "{r}", "");
    return url;
}

} // namespace feldora::map
