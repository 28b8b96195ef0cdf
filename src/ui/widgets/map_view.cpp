/*
 * Holds a tile map's camera (centre and zoom), its layers and markers, and a bounded memory of
 * decoded tiles. Changes of camera, size or layers go through cameraChanged, which queues a redraw
 * and one deferred requestTiles. The loader passes the bytes it gets to decodeInBackground, a
 * worker thread decodes them, and keep stores the picture for lookup. tiles_ and lru_ have to
 * change together, since a stored tile carries its position in the list. Labelled markers and
 * notices are exposed as accessible children in an order that the area callback in the constructor
 * counts on.
 */
#include "ui/widgets/map_view.h"

#include "ui/widgets/drawn_items.h"

#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <gdkmm/general.h>
#include <glibmm/main.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace feldora {

using map::kTileSize;

// The base address is joined as it stands, so it should come without a trailing slash.
map::TileLayer streetMapLayer(const std::string& tileBaseUrl) {
    map::TileLayer layer;
    layer.id = "voyager";
    layer.urlTemplate = tileBaseUrl + "/rastertiles/voyager/{z}/{x}/{y}{r}.png";
    layer.attribution = "© OpenStreetMap contributors © CARTO";
    return layer;
}

size_t MapView::TileKeyHash::operator()(const TileKey& k) const {
    return std::hash<std::string>()(k.layer) ^ (map::TileIdHash()(k.tile) * 31);
}

// The name given to ObjectBase makes a GObject type of its own for this view, so that
// exposeDrawnItems does not change the class of other drawing areas. The tile memory has a floor:
// 0 becomes 16.
MapView::MapView(WebClient& web, map::TileDiskCache* disk, size_t tileMemory, int maxInFlight)
    : Glib::ObjectBase("FeldoraMapView"), tileMemory_(std::max<size_t>(16, tileMemory)),
      loader_(
          web, disk,
          [this](const std::string& layerId, const map::TileId& tile, const std::string& bytes) {
              return decodeInBackground(layerId, tile, bytes);
          },
          maxInFlight, [this](bool failing) { setOffline(failing); }) {
    // Turns an item index back into a marker or a notice, in the order exposeItems lists them.
    // With three markers of which one has no label, indices 0 and 1 are markers and index 2 is
    // notice 0.
    exposeDrawnItems(*this, [this](size_t index) {
        size_t named = 0;
        for (const Marker& m : markers_) {
            named += m.label.empty() ? 0 : 1;
        }
        return index < named ? labelledMarkerArea(index) : noticeArea(index - named);
    });
    set_name("map-view");
    setAccessibleName(*this, "Karte");
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK |
               Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    set_can_focus(false);
}

MapView::~MapView() = default;

void MapView::addTileLayer(map::TileLayer layer) {
    layers_.push_back(std::move(layer));
    cameraChanged();
}

// An unchanged template costs nothing. A new one drops the layer's decoded tiles, as they show
// pictures from the old address, and then asks again for what is visible.
void MapView::setLayerTemplate(const std::string& layerId, const std::string& urlTemplate) {
    for (map::TileLayer& l : layers_) {
        if (l.id == layerId && l.urlTemplate != urlTemplate) {
            l.urlTemplate = urlTemplate;
            for (auto it = tiles_.begin(); it != tiles_.end();) {
                if (it->first.layer == layerId) {
                    // The list entry goes first, because its iterator is stored in the map entry
                    // erased next.
                    lru_.erase(it->second.lru);
                    it = tiles_.erase(it);
                } else {
                    ++it;
                }
            }
            cameraChanged();
        }
    }
}

const map::TileLayer* MapView::layer(const std::string& layerId) const {
    for (const map::TileLayer& l : layers_) {
        if (l.id == layerId) {
            return &l;
        }
    }
    return nullptr;
}

// markers_ is replaced before exposeItems runs, since the area callback counts labels in markers_
// and has to agree with the listed items. Labels "Nord", "" and "Süd" give the description "Nord,
// Süd".
void MapView::setMarkers(std::vector<Marker> markers) {
    markers_ = std::move(markers);
    std::string names;
    for (const Marker& m : markers_) {
        if (!m.label.empty()) {
            names += names.empty() ? m.label : ", " + m.label;
        }
    }
    // The markers' names, for screen readers and tests alike: each marker with a name is an
    // accessible child, and the map's description lists them all.
    exposeItems();
    if (auto accessible = get_accessible()) {
        accessible->set_description(names);
    }
    queue_draw();
}

// Labelled markers first, then the notices: changing this order means changing the area callback
// in the constructor as well.
void MapView::exposeItems() {
    std::vector<DrawnItem> items;
    for (const Marker& m : markers_) {
        if (!m.label.empty()) {
            items.push_back({m.label, ""});
        }
    }
    for (const std::string& line : notices()) {
        items.push_back({line, ""});
    }
    setDrawnItems(*this, items);
}

void MapView::setNotice(const std::string& notice) {
    if (notice == notice_) {
        return;
    }
    notice_ = notice;
    exposeItems();
    queue_draw();
}

// Called by the loader when its failing state is reported. A repeated value returns early, without
// a redraw or a new sync of the items.
void MapView::setOffline(bool offline) {
    if (offline == offline_) {
        return;
    }
    offline_ = offline;
    exposeItems();
    queue_draw();
}

// The position in this list is the index passed to noticeArea. Going offline therefore moves a set
// notice from 0 to 1.
std::vector<std::string> MapView::notices() const {
    std::vector<std::string> lines;
    if (offline_) {
        lines.emplace_back(kOfflineNotice);
    }
    if (!notice_.empty()) {
        lines.push_back(notice_);
    }
    return lines;
}

// The lower bound wins: a range of 12 to 8 becomes 12 to 12, and a negative minimum becomes 0.
// moveTo then brings the current zoom into the new range.
void MapView::setZoomRange(int minZoom, int maxZoom) {
    minZoom_ = std::max(0, minZoom);
    maxZoom_ = std::max(minZoom_, maxZoom);
    moveTo(centre_, zoom_);
}

// Panning and zooming both end here, so the limits are kept in one place. Latitude and zoom are
// clamped; longitude is stored as given.
void MapView::moveTo(map::LatLng centre, int zoom) {
    centre_ = centre;
    centre_.latitude = std::clamp(centre_.latitude, -map::kMaxLatitude, map::kMaxLatitude);
    zoom_ = std::clamp(zoom, minZoom_, maxZoom_);
    cameraChanged();
}

// The centre's world pixel lies at the middle of the widget. In a widget 800 wide, x 500 is 100
// pixels to the right of the centre's world pixel.
map::LatLng MapView::positionAt(double x, double y) const {
    const map::Point c = map::toWorldPixel(centre_, zoom_);
    return map::fromWorldPixel(
        {c.x + x - get_allocated_width() / 2.0, c.y + y - get_allocated_height() / 2.0}, zoom_);
}

// The inverse of positionAt at the same zoom. The result may lie outside the widget, as it is not
// clipped.
map::Point MapView::pointOf(map::LatLng position) const {
    const map::Point c = map::toWorldPixel(centre_, zoom_);
    const map::Point p = map::toWorldPixel(position, zoom_);
    return {p.x - c.x + get_allocated_width() / 2.0, p.y - c.y + get_allocated_height() / 2.0};
}

// Layers that share a credit show it once. The test looks for the text within what is already
// there, so a credit contained in an earlier one is left out too.
std::string MapView::attribution() const {
    std::string out;
    for (const map::TileLayer& l : layers_) {
        if (!l.attribution.empty() && out.find(l.attribution) == std::string::npos) {
            out += out.empty() ? l.attribution : " " + l.attribution;
        }
    }
    return out;
}

bool MapView::hasDecodedTile(const std::string& layerId, const map::TileId& tile) const {
    return tiles_.count(TileKey{layerId, tile}) > 0;
}

namespace {

// A PNG decoded into a tile surface of 256 × 256; null when the bytes are no image. Safe in any
// thread: it touches nothing but its own surface.
Cairo::RefPtr<Cairo::ImageSurface> decodeTile(const std::string& pngBytes) {
    size_t offset = 0;
    // The reader's state is a temporary that lives to the end of this statement, which is long
    // enough because cairo reads the whole stream within the call.
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) -> cairo_status_t {
            auto* state = static_cast<std::pair<const std::string*, size_t*>*>(closure);
            const std::string& bytes = *state->first;
            size_t& at = *state->second;
            // Cut-off data becomes a read error instead of a read past the end: at 990 of 1000
            // bytes, a request for 16 fails.
            if (at + length > bytes.size()) {
                return CAIRO_STATUS_READ_ERROR;
            }
            std::memcpy(data, bytes.data() + at, length);
            at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        std::make_unique<std::pair<const std::string*, size_t*>>(&pngBytes, &offset).get());
    // The wrapper takes over the surface before the status check, so a failed decode is released
    // too; cairo returns an error surface here, not null.
    auto decoded = Cairo::RefPtr<Cairo::ImageSurface>(new Cairo::ImageSurface(png, true));
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS || decoded->get_width() <= 0) {
        return {};
    }
    if (decoded->get_width() == kTileSize && decoded->get_height() == kTileSize) {
        return decoded;
    }
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kTileSize, kTileSize);
    auto cr = Cairo::Context::create(surface);
    // A picture 512 pixels wide is scaled by 256 / 512 = 0.5, so the drawing can count on one tile
    // size.
    cr->scale(double(kTileSize) / decoded->get_width(), double(kTileSize) / decoded->get_height());
    cr->set_source(decoded, 0, 0);
    cr->paint();
    return surface;
}

// Passed between the threads by the GTask: the worker writes the surface, and the completion
// callback reads it after the worker has returned. The bytes are the job's own copy, as the
// caller's string may be gone by then.
struct DecodeJob {
    std::string bytes;
    Cairo::RefPtr<Cairo::ImageSurface> surface;
};

} // namespace

// Decodes at once in the calling thread. Bytes that are no image leave the memory as it was,
// including a tile already held under this key.
void MapView::addTile(const std::string& layerId, const map::TileId& tile, const std::string& pngBytes) {
    if (auto surface = decodeTile(pngBytes)) {
        keep(TileKey{layerId, tile}, surface);
    }
}

// The task's answer says whether the bytes were an image. The worker touches the job alone; the
// view is used in the completion callback, which GTask runs in the main context the task was
// created in.
Task<bool> MapView::decodeInBackground(const std::string& layerId, const map::TileId& tile,
                                       const std::string& pngBytes) {
    struct Done {
        // A bare pointer, to be used only after the watch has shown that the view still exists.
        MapView* view;
        LifetimeWatch watch;
        TileKey key;
        Completer<bool> decoded;
    };
    ++decoding_;
    auto* done = new Done{this, alive_.watch(), TileKey{layerId, tile}, {}};
    // Taken out now, because the completion callback deletes the Done.
    Task<bool> result = done->decoded.task();
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            auto* job = static_cast<DecodeJob*>(g_task_get_task_data(G_TASK(result)));
            const bool image = static_cast<bool>(job->surface);
            // A view that is gone gets no tile and no count, but the answer is still given below,
            // so whoever awaits it is not left hanging.
            if (done->watch) {
                --done->view->decoding_;
                if (image) {
                    done->view->keep(done->key, job->surface);
                }
            }
            // Last: the answer may resume the loader, which may start the next decode.
            Completer<bool> decoded = done->decoded;
            done.reset();
            decoded.complete(image);
        },
        done);
    g_task_set_task_data(task, new DecodeJob{pngBytes, {}},
                         [](gpointer p) { delete static_cast<DecodeJob*>(p); });
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
        auto* job = static_cast<DecodeJob*>(data);
        job->surface = decodeTile(job->bytes);
        g_task_return_boolean(t, TRUE);
    });
    // Gives up the local reference; GTask holds its own until the callback has run, and the job is
    // freed with the task.
    g_object_unref(task);
    return result;
}

void MapView::keep(const TileKey& key, Cairo::RefPtr<Cairo::ImageSurface> image) {
    // Drawn every frame: a surface like the window's (on the X server) is copied there without
    // sending the picture again each time.
    Cairo::RefPtr<Cairo::Surface> surface = image;
    // Before the widget has a window the decoded image is stored as it is.
    if (Glib::RefPtr<Gdk::Window> window = get_window()) {
        surface = window->create_similar_surface(Cairo::CONTENT_COLOR_ALPHA, kTileSize, kTileSize);
        auto cr = Cairo::Context::create(surface);
        cr->set_source(image, 0, 0);
        // Replaces the target's pixels, transparency included, instead of blending over them.
        cr->set_operator(Cairo::OPERATOR_SOURCE);
        cr->paint();
    }
    // The old list entry has to go as well. Otherwise the key would stand in the list twice, and
    // evicting the stale one would throw out the new picture.
    if (auto it = tiles_.find(key); it != tiles_.end()) {
        lru_.erase(it->second.lru);
        tiles_.erase(it);
    }
    lru_.push_front(key);
    tiles_.emplace(key, Decoded{std::move(surface), lru_.begin()});
    // Drops the tiles unused for longest: with room for 16, the 17th pushes out the one at the
    // back. The key is read from the list before it is popped.
    while (tiles_.size() > tileMemory_) {
        tiles_.erase(lru_.back());
        lru_.pop_back();
    }
    queue_draw();
}

Cairo::RefPtr<Cairo::Surface> MapView::lookup(const TileKey& key) {
    auto it = tiles_.find(key);
    if (it == tiles_.end()) {
        return {};
    }
    // Marks the tile as just used. splice moves the node without invalidating iterators, so the
    // one stored with the tile stays right.
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    return it->second.surface;
}

void MapView::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::DrawingArea::on_size_allocate(allocation);
    cameraChanged();
}

void MapView::cameraChanged() {
    queue_draw();
    if (requestQueued_) {
        return;
    }
    // Several changes in one turn ask for tiles once.
    requestQueued_ = true;
    // The call may run after the view is gone, hence the watch. The flag is cleared before the
    // request, so a change made from then on queues a new one.
    postToLoop([this, watch = alive_.watch()] {
        if (watch) {
            requestQueued_ = false;
            requestTiles();
        }
    });
}

void MapView::requestTiles() {
    const double width = std::max(1, get_allocated_width()), height = std::max(1, get_allocated_height());
    std::vector<map::TileLoader::Wanted> wanted;
    const std::vector<map::TileId> visible = map::visibleTiles(centre_, zoom_, width, height);
    // Visible tiles of every layer first, nearest the centre first.
    for (const map::TileId& tile : visible) {
        // Layers are the inner loop: with two layers, the tile nearest the centre is listed for
        // both before the next tile.
        for (const map::TileLayer& l : layers_) {
            if (l.coversZoom(zoom_) && !tiles_.count(TileKey{l.id, tile})) {
                wanted.push_back({&l, tile});
            }
        }
    }
    loader_.want(std::move(wanted));
}

// Example: in a widget 800 wide the pointer at x 500 is 100 right of the middle. If its position
// falls on world pixel 2000 at the new zoom, the new centre is at 1900. Near the latitude limit
// moveTo may clamp the centre, and the position then shifts.
void MapView::zoomAround(double x, double y, int newZoom) {
    newZoom = std::clamp(newZoom, minZoom_, maxZoom_);
    if (newZoom == zoom_) {
        return;
    }
    // The position under the pointer stays under it.
    const map::LatLng fixed = positionAt(x, y);
    const map::Point p = map::toWorldPixel(fixed, newZoom);
    const map::Point c{p.x - (x - get_allocated_width() / 2.0), p.y - (y - get_allocated_height() / 2.0)};
    moveTo(map::fromWorldPixel(c, newZoom), newZoom);
}

bool MapView::on_button_press_event(GdkEventButton* event) {
    if (event->button == 1) {
        dragFrom_ = map::Point{event->x, event->y};
        dragCentre_ = map::toWorldPixel(centre_, zoom_);
        return true;
    }
    return false;
}

bool MapView::on_button_release_event(GdkEventButton* event) {
    if (event->button == 1) {
        dragFrom_.reset();
        return true;
    }
    return false;
}

bool MapView::on_motion_notify_event(GdkEventMotion* event) {
    if (!dragFrom_) {
        return false;
    }
    // Reckoned from where the drag began and not from the last event, so rounding does not add up.
    // Moving the pointer from 300 to 340 puts the centre 40 pixels further left, and the map
    // follows the hand.
    const map::Point c{dragCentre_.x - (event->x - dragFrom_->x), dragCentre_.y - (event->y - dragFrom_->y)};
    moveTo(map::fromWorldPixel(c, zoom_), zoom_);
    return true;
}

bool MapView::on_scroll_event(GdkEventScroll* event) {
    int step = 0;
    if (event->direction == GDK_SCROLL_UP) {
        step = 1;
    } else if (event->direction == GDK_SCROLL_DOWN) {
        step = -1;
    } else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) {
        // Only the sign counts, so one smooth event is one zoom step whatever its size. A purely
        // horizontal one leaves the step at 0 and is passed on.
        step = event->delta_y < 0 ? 1 : -1;
    }
    if (step == 0) {
        return false;
    }
    zoomAround(event->x, event->y, zoom_ + step);
    // Handled even when the zoom is at its limit, so a surrounding scroller does not start moving
    // instead.
    return true;
}

} // namespace feldora
