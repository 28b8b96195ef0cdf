// The map's drawing: the tile layers, the markers with their labels, the notice lines and the
// attribution.
#include "ui/widgets/map_view.h"

#include "ui/theme/colours.h"
#include "ui/widgets/drawn_items.h"

#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace feldora {

using map::kTileSize;

namespace {
constexpr std::uint32_t kBackground = 0xFFE8E4DE;
} // namespace

namespace {
constexpr double kNoticeMargin = 8;
constexpr double kNoticePadding = 6;
} // namespace

// Walks the lines from the top, measuring each one, because a line's place depends on the heights
// of those above it. A line whose text measures 200 by 16 gets the area 8, 8, 212, 28, and the
// next one starts at y = 8 + 28 + 4 = 40. An index past the last line gives nullopt. The cast is
// needed because create_pango_layout is not const.
std::optional<DrawnArea> MapView::noticeArea(size_t index) const {
    const std::vector<std::string> lines = notices();
    double y = kNoticeMargin;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto layout = const_cast<MapView*>(this)->create_pango_layout(lines[i]);
        layout->set_font_description(Pango::FontDescription("Sans Bold 10"));
        int tw = 0, th = 0;
        layout->get_pixel_size(tw, th);
        const DrawnArea area{int(kNoticeMargin), int(y), int(tw + 2 * kNoticePadding),
                             int(th + 2 * kNoticePadding)};
        if (i == index) {
            return area;
        }
        y += area.height + 4;
    }
    return std::nullopt;
}

void MapView::drawNotices(const Cairo::RefPtr<Cairo::Context>& cr) {
    const std::vector<std::string> lines = notices();
    for (size_t i = 0; i < lines.size(); ++i) {
        // The text is laid out again below with the font that noticeArea measures with; the two
        // must stay the same, or the dark box no longer fits its text.
        const std::optional<DrawnArea> area = noticeArea(i);
        if (!area) {
            continue;
        }
        auto layout = create_pango_layout(lines[i]);
        layout->set_font_description(Pango::FontDescription("Sans Bold 10"));
        cr->save();
        cr->set_source_rgba(0.12, 0.12, 0.12, 0.85);
        cr->rectangle(area->x, area->y, area->width, area->height);
        cr->fill();
        cr->set_source_rgb(1, 1, 1);
        cr->move_to(area->x + kNoticePadding, area->y + kNoticePadding);
        layout->show_in_cairo_context(cr);
        cr->restore();
    }
}

bool MapView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    render(cr, get_allocated_width(), get_allocated_height());
    return true;
}

// Later steps paint over earlier ones, so the notices end up on top of markers and attribution.
// The clip keeps tiles that stick out over the edge inside the given size, and save and restore
// give the caller its context back unchanged.
void MapView::render(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
    cr->save();
    cr->rectangle(0, 0, width, height);
    cr->clip();
    setSourceColour(cr, kBackground);
    cr->paint();
    for (const map::TileLayer& l : layers_) {
        // Outside its zoom range a layer is skipped whole, so no scaled parents of it appear
        // either.
        if (l.coversZoom(zoom_)) {
            drawLayer(cr, l, width, height);
        }
    }
    for (const Marker& m : markers_) {
        drawMarker(cr, m);
    }
    drawAttribution(cr, width, height);
    drawNotices(cr);
    cr->restore();
}

// Works in world pixels at the current zoom: the view's top left corner is the centre less half
// the size, and each tile the view touches is drawn from its own surface or from a loaded parent.
void MapView::drawLayer(const Cairo::RefPtr<Cairo::Context>& cr, const map::TileLayer& layer, double width,
                        double height) {
    const map::Point c = map::toWorldPixel(centre_, zoom_);
    const double left = c.x - width / 2, top = c.y - height / 2;
    const int count = 1 << zoom_;
    // The tiny amount taken off keeps a view that ends exactly on a tile border from taking in one
    // more tile. With 256-pixel tiles, left = 0 and width = 512 give columns 0 and 1, not 2.
    const int x0 = int(std::floor(left / kTileSize)), x1 = int(std::floor((left + width - 1e-9) / kTileSize));
    // Rows are cut to those that exist, as the map ends at the top and bottom. Columns are not,
    // because the world repeats sideways.
    const int y0 = std::max(0, int(std::floor(top / kTileSize)));
    const int y1 = std::min(count - 1, int(std::floor((top + height - 1e-9) / kTileSize)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // The column is wrapped into 0 to count - 1, also for negative x: at zoom 2 (count 4),
            // x = -1 becomes 3 and x = 4 becomes 0. The screen position below uses the unwrapped
            // x, so the repeated tile lands beside its neighbour.
            const map::TileId tile{zoom_, ((x % count) + count) % count, y};
            // Whole pixels keep neighbouring tiles free of blurred seams.
            const double px = std::round(x * double(kTileSize) - left);
            const double py = std::round(y * double(kTileSize) - top);
            if (auto surface = lookup(TileKey{layer.id, tile})) {
                cr->set_source(surface, px, py);
                cr->paint_with_alpha(layer.opacity);
                continue;
            }
            // The nearest loaded parent, scaled up, stands in while the tile loads.
            map::TileId parent = tile;
            // Climbs at most four levels, a scale of 16, and ends early at zoom 0 or where the
            // layer's range ends. If nothing is found, the square keeps what was painted before.
            for (int up = 1; up <= 4 && parent.z > 0; ++up) {
                parent = parent.parent();
                if (!layer.coversZoom(parent.z)) {
                    break;
                }
                if (auto surface = lookup(TileKey{layer.id, parent})) {
                    const double scale = double(1 << up);
                    // The tile's offset inside the parent image, in the parent's own pixels. With
                    // 256-pixel tiles, tile column 13 two levels below parent column 3 gives (13 -
                    // 12) * 256 / 4 = 64.
                    const double ox = (tile.x - parent.x * (1 << up)) * double(kTileSize) / scale;
                    const double oy = (tile.y - parent.y * (1 << up)) * double(kTileSize) / scale;
                    cr->save();
                    // The enlarged parent covers many tiles, so without this clip it would paint
                    // over the neighbours as well.
                    cr->rectangle(px, py, kTileSize, kTileSize);
                    cr->clip();
                    cr->translate(px, py);
                    cr->scale(scale, scale);
                    cr->set_source(surface, -ox, -oy);
                    cr->paint_with_alpha(layer.opacity);
                    cr->restore();
                    break;
                }
            }
        }
    }
}

// Places the box so that the anchor point falls on the marker's position. A pin of size 40 is 28
// wide; with the anchor 0.5 / 1.0 its box starts 14 left of and 40 above the position.
MapView::MarkerBox MapView::boxOf(const Marker& marker) const {
    const map::Point p = pointOf(marker.position);
    const double h = marker.size;
    const double w = marker.shape == MarkerShape::pin ? h * 0.7 : h;
    return {p.x - marker.anchorX * w, p.y - marker.anchorY * h, w, h};
}

std::optional<DrawnArea> MapView::labelledMarkerArea(size_t index) const {
    // The accessible children are the markers with a name, in order.
    size_t seen = 0;
    for (const Marker& m : markers_) {
        if (m.label.empty()) {
            continue;
        }
        // The index counts named markers only, so it is not an index into markers_.
        if (seen++ == index) {
            const MarkerBox box = boxOf(m);
            return DrawnArea{int(std::floor(box.left)), int(std::floor(box.top)), int(std::ceil(box.width)),
                             int(std::ceil(box.height))};
        }
    }
    return std::nullopt;
}

void MapView::drawMarker(const Cairo::RefPtr<Cairo::Context>& cr, const Marker& marker) {
    const auto [left, top, w, h] = boxOf(marker);
    cr->save();
    if (marker.shape == MarkerShape::pin) {
        // A drop: a circle on top of a point.
        const double r = w / 2;
        const double cx = left + r, cy = top + r;
        cr->move_to(left + w / 2, top + h);
        cr->line_to(cx - r * 0.8, cy + r * 0.6);
        // The end angle is smaller than the start, so cairo adds a full turn and the arc runs over
        // the top from lower left to lower right. The line before it ends close to the arc's
        // start, and closing the path leads back to the tip.
        cr->arc(cx, cy, r, M_PI * 0.8, M_PI * 0.2);
        cr->close_path();
        setSourceColour(cr, marker.colour);
        // Keeps the path, which the outline below strokes.
        cr->fill_preserve();
        cr->set_source_rgba(0, 0, 0, 0.35);
        cr->set_line_width(1.5);
        cr->stroke();
        cr->arc(cx, cy, r * 0.38, 0, 2 * M_PI);
        cr->set_source_rgb(1, 1, 1);
        cr->fill();
    } else {
        // A house: a round badge with a roof and walls in white.
        const double r = h / 2;
        const double cx = left + r, cy = top + r;
        cr->arc(cx, cy, r, 0, 2 * M_PI);
        setSourceColour(cr, marker.colour);
        cr->fill_preserve();
        cr->set_source_rgb(1, 1, 1);
        cr->set_line_width(std::max(1.5, h / 16));
        cr->stroke();
        // All measures of the house hang on s, so it scales with the badge. The roof is 2.4 s wide
        // and the walls 1.6 s, which leaves eaves of 0.4 s on each side.
        const double s = h * 0.28;
        cr->move_to(cx - s * 1.2, cy);
        cr->line_to(cx, cy - s * 1.1);
        cr->line_to(cx + s * 1.2, cy);
        cr->close_path();
        cr->fill();
        cr->rectangle(cx - s * 0.8, cy, s * 1.6, s * 1.0);
        cr->fill();
    }
    cr->restore();
}

void MapView::drawAttribution(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
    const std::string text = attribution();
    if (text.empty()) {
        return;
    }
    auto layout = create_pango_layout(text);
    Pango::FontDescription font("Sans 8");
    layout->set_font_description(font);
    int tw = 0, th = 0;
    layout->get_pixel_size(tw, th);
    // The text is measured first because it is placed from the lower right corner; its pale box
    // ends 4 pixels from the right edge and 2 from the bottom.
    const double x = width - tw - 8, y = height - th - 4;
    cr->save();
    cr->set_source_rgba(1, 1, 1, 0.75);
    cr->rectangle(x - 4, y - 2, tw + 8, th + 4);
    cr->fill();
    cr->set_source_rgb(0.2, 0.2, 0.2);
    cr->move_to(x, y);
    layout->show_in_cairo_context(cr);
    cr->restore();
}

} // namespace feldora
