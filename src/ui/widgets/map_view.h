// A slippy map that draws itself: web-mercator raster tile layers drawn in order (each with its
// own address template, opacity and zoom range), markers, a camera that is moved by dragging and
// zoomed by scrolling around the pointer, and the attribution line of the tile sources.
//
// Tiles come from a TileLoader (disk cache, then the web client), a few at a time, the ones
// nearest the centre first; a tile no longer visible is cancelled. Decoded tiles are kept in a
// bounded memory cache. While a tile loads, the nearest loaded parent tile is drawn scaled up (or
// the plain background), so drawing never waits.
#pragma once

#include "platform/http/web_client.h"
#include "platform/map/tile_store.h"
#include "platform/map/web_mercator.h"
#include "ui/widgets/drawn_items.h"

#include <cairomm/surface.h>
#include <gtkmm/drawingarea.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace feldora {

// The street map under every map of the program (CARTO Voyager), from the tile server at
// `tileBaseUrl`.
map::TileLayer streetMapLayer(const std::string& tileBaseUrl);

class MapView : public Gtk::DrawingArea {
public:
    static constexpr size_t kDefaultTileMemory = 160; // decoded tiles kept (256 KiB each)

    enum class MarkerShape { pin, house };
    struct Marker {
        map::LatLng position;
        MarkerShape shape = MarkerShape::pin;
        double size = 40;                  // height in pixels
        std::uint32_t colour = 0xFFF44336; // ARGB
        // Where on the symbol the position lies, as a share of its width and height (a pin's tip:
        // 0.5 / 1.0; a house's centre: 0.5 / 0.5).
        double anchorX = 0.5;
        double anchorY = 1.0;
        std::string label; // read by assistive technologies
    };

    // Where a marker's symbol is drawn, in the widget's coordinates.
    struct MarkerBox {
        double left, top, width, height;
    };
    MarkerBox boxOf(const Marker& marker) const;

    // `disk` may be null (no disk cache).
    MapView(WebClient& web, map::TileDiskCache* disk, size_t tileMemory = kDefaultTileMemory,
            int maxInFlight = map::TileLoader::kMaxInFlight);
    ~MapView() override;

    // Layers are drawn in the order added.
    void addTileLayer(map::TileLayer layer);
    // A new address for a layer's tiles (the radar's newest frame): its old tiles are dropped.
    void setLayerTemplate(const std::string& layerId, const std::string& urlTemplate);
    const map::TileLayer* layer(const std::string& layerId) const;

    void setMarkers(std::vector<Marker> markers);
    const std::vector<Marker>& markers() const { return markers_; }

    // The camera.
    map::LatLng centre() const { return centre_; }
    int zoom() const { return zoom_; }
    void setZoomRange(int minZoom, int maxZoom);
    void moveTo(map::LatLng centre, int zoom);
    void moveTo(map::LatLng centre) { moveTo(centre, zoom_); }
    // The position under a point of the widget.
    map::LatLng positionAt(double x, double y) const;
    // Where a position lies in the widget.
    map::Point pointOf(map::LatLng position) const;

    // The attribution lines of the layers, joined as drawn.
    std::string attribution() const;

    // One short line over the map about what its owner could not get ("Adresse nicht gefunden");
    // empty for none. The map adds its own while tiles cannot be fetched ("Karte offline – zeige
    // gespeicherte Kacheln"). Both are drawn at the top and read by assistive technologies.
    static constexpr const char* kOfflineNotice = "Karte offline – zeige gespeicherte Kacheln";
    void setNotice(const std::string& notice);
    // The lines shown now, the map's own first.
    std::vector<std::string> notices() const;

    // Drawing without a window (tests, benchmarks): what on_draw draws for a widget of this size.
    void render(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height);

    // For tests and benchmarks.
    size_t decodedTileCount() const { return tiles_.size(); }
    bool hasDecodedTile(const std::string& layerId, const map::TileId& tile) const;
    const map::TileLoader& loader() const { return loader_; }
    // Decodes tile bytes at once, as if they had been loaded.
    void addTile(const std::string& layerId, const map::TileId& tile, const std::string& pngBytes);
    // Tiles handed over for decoding and not yet back.
    int decodingCount() const { return decoding_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_scroll_event(GdkEventScroll* event) override;

private:
    struct TileKey {
        std::string layer;
        map::TileId tile;
        bool operator==(const TileKey&) const = default;
    };
    struct TileKeyHash {
        size_t operator()(const TileKey& k) const;
    };
    struct Decoded {
        Cairo::RefPtr<Cairo::Surface> surface; // on the display's side once the map is realized
        std::list<TileKey>::iterator lru;
    };
    Cairo::RefPtr<Cairo::Surface> lookup(const TileKey& key);
    // Loaded tiles are decoded in GIO's worker threads, so that many tiles arriving together never
    // hold up the main loop; the surface is kept when it comes back.
    // Decodes in a worker thread and keeps the tile; the task tells whether the bytes were an image.
    Task<bool> decodeInBackground(const std::string& layerId, const map::TileId& tile,
                                  const std::string& pngBytes);
    void keep(const TileKey& key, Cairo::RefPtr<Cairo::ImageSurface> surface);
    void drawLayer(const Cairo::RefPtr<Cairo::Context>& cr, const map::TileLayer& layer, double width,
                   double height);
    void drawMarker(const Cairo::RefPtr<Cairo::Context>& cr, const Marker& marker);
    std::optional<DrawnArea> labelledMarkerArea(size_t index) const;
    // The accessible children: the named markers, then the notice lines.
    void exposeItems();
    void drawNotices(const Cairo::RefPtr<Cairo::Context>& cr);
    // Where notice line `index` is drawn.
    std::optional<DrawnArea> noticeArea(size_t index) const;
    void setOffline(bool offline);
    void drawAttribution(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height);
    void cameraChanged();
    void requestTiles();
    void zoomAround(double x, double y, int newZoom);

    std::vector<map::TileLayer> layers_;
    std::vector<Marker> markers_;
    std::string notice_;
    bool offline_ = false;
    map::LatLng centre_{51.16, 10.45};
    int zoom_ = 6;
    int minZoom_ = 1;
    int maxZoom_ = 18;
    size_t tileMemory_;
    std::unordered_map<TileKey, Decoded, TileKeyHash> tiles_;
    std::list<TileKey> lru_; // most recently used first
    map::TileLoader loader_;
    bool requestQueued_ = false;
    int decoding_ = 0;
    std::optional<map::Point> dragFrom_;
    map::Point dragCentre_;
    LifetimeToken alive_;
};

} // namespace feldora
