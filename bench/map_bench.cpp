// The map view: drawing a full 1280 × 720 viewport of cached tiles, and panning while tile
// requests are in flight (the longest time the main loop is kept from turning). Needs a display.
#include "fake_web_server.h"
#include "platform/http/soup_web_client.h"
#include "platform/util/log.h"
#include "ui/widgets/map_view.h"

#include <benchmark/benchmark.h>

#include <cairomm/surface.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>

using namespace feldora;

namespace {

// Draws a 256 × 256 tile in memory and returns it as PNG bytes. The number changes the green part
// in 0.01 steps (n % 10) and the left end of the lines (n % 30), so pictures repeat after 30: tile
// 13 has green 0.85 and lines starting at 13, 53, 93 and so on.
std::string tilePng(int n) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 256, 256);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0.85, 0.82 + 0.01 * (n % 10), 0.78);
    cr->paint();
    cr->set_source_rgb(0.6, 0.6, 0.65);
    cr->set_line_width(6);
    for (int i = 0; i < 6; ++i) {
        cr->move_to(0, 40.0 * i + n % 30);
        cr->line_to(256, 40.0 * i + 20);
    }
    cr->stroke();
    std::string bytes;
    // Cairo hands the PNG over in pieces, so each is appended; a status other than success would
    // end the encoding.
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
        bytes.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return bytes;
}

// Each pass turns the default loop until nothing is ready. It does not block, so a higher count
// does not wait for work that becomes due later.
void iterate(int times) {
    for (int i = 0; i < times; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
}

// Times render() alone into an image in memory: the view is not put into the window, and its tiles
// are handed in by addTile() instead of being loaded.
void BM_MapDraw_CachedViewport_1280x720(benchmark::State& state) {
    SoupWebClient web;
    Gtk::Window window;
    window.set_default_size(1280, 720);
    MapView view(web, nullptr);
    map::TileLayer streets;
    streets.id = "streets";
    streets.urlTemplate = "http://127.0.0.1:9/{z}/{x}/{y}.png";
    streets.attribution = "© OpenStreetMap contributors © CARTO";
    view.addTileLayer(streets);
    view.moveTo({51.16, 10.45}, 14);
    int n = 0;
    // Centre, zoom and size must match moveTo() above and render() below, or the drawn viewport
    // would lack tiles. At 256 pixels a tile, 1280 × 720 touches 5 or 6 columns and 3 or 4 rows.
    for (const map::TileId& t : map::visibleTiles({51.16, 10.45}, 14, 1280, 720)) {
        view.addTile("streets", t, tilePng(n++));
    }
    MapView::Marker pin;
    pin.position = {51.16, 10.45};
    view.setMarkers({pin});
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 1280, 720);
    auto cr = Cairo::Context::create(surface);
    for (auto _ : state) {
        view.render(cr, 1280, 720);
        surface->flush();
    }
    state.counters["tiles"] = double(view.decodedTileCount());
    state.counters["goal_ms"] = 8;
}

// The same on the display: tiles kept on the X server's side, drawn into a surface like the
// window's, waiting for the server to have done it.
void BM_MapDraw_CachedViewport_1280x720_OnDisplay(benchmark::State& state) {
    SoupWebClient web;
    Gtk::Window window;
    window.set_default_size(1280, 720);
    auto* view = Gtk::manage(new MapView(web, nullptr));
    window.add(*view);
    window.show_all();
    // Lets GTK work through the showing of the window: get_window() below has nothing to return
    // until the view is realized.
    iterate(20);
    map::TileLayer streets;
    streets.id = "streets";
    streets.urlTemplate = "http://127.0.0.1:9/{z}/{x}/{y}.png";
    view->addTileLayer(streets);
    view->moveTo({51.16, 10.45}, 14);
    int n = 0;
    for (const map::TileId& t : map::visibleTiles({51.16, 10.45}, 14, 1280, 720)) {
        view->addTile("streets", t, tilePng(n++));
    }
    auto target = view->get_window()->create_similar_surface(Cairo::CONTENT_COLOR, 1280, 720);
    auto cr = Cairo::Context::create(target);
    for (auto _ : state) {
        view->render(cr, 1280, 720);
        target->flush();
        // Without this round trip the loop would time little more than the queueing of drawing
        // requests.
        gdk_display_sync(gdk_display_get_default());
    }
    state.counters["tiles"] = double(view->decodedTileCount());
    state.counters["goal_ms"] = 8;
}

// An iteration lasts about 400 ms by design, so its time says nothing; the result is in the
// counters.
void BM_MapPan_20InFlight_LongestLoopGap(benchmark::State& state) {
    test::FakeWebServer server;
    const std::string png = tilePng(1);
    server.route("/", [&](const test::FakeWebServer::Request&) {
        return test::FakeWebServer::Reply{200, png, "image/png", false, 150};
    });
    SoupWebClient web;
    Gtk::Window window;
    window.set_default_size(1280, 720);
    auto* view = Gtk::manage(new MapView(web, nullptr, MapView::kDefaultTileMemory, 20));
    map::TileLayer streets;
    streets.id = "streets";
    streets.urlTemplate = server.url() + "/streets/{z}/{x}/{y}.png";
    map::TileLayer radar = streets;
    radar.id = "radar";
    radar.urlTemplate = server.url() + "/radar/{z}/{x}/{y}.png";
    radar.opacity = 0.6;
    view->addTileLayer(streets);
    view->addTileLayer(radar);
    window.add(*view);
    window.show_all();
    // Kept in world pixels at zoom 9 so that a pan is a plain addition; converting back needs the
    // same zoom.
    map::Point centre = map::toWorldPixel({51.16, 10.45}, 9);
    view->moveTo(map::fromWorldPixel(centre, 9), 9);
    iterate(50);
    // The longest gap between two turns of the loop, seen by a 1 ms timer.
    gint64 last = g_get_monotonic_time(), longest = 0;
    // The callback does nothing; its wake-ups keep the blocking iteration below from sleeping
    // through a quiet spell, which would count as a gap.
    guint ticker = g_timeout_add(
        1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    int maxInFlight = 0;
    for (auto _ : state) {
        centre.x += 256; // one tile east
        view->moveTo(map::fromWorldPixel(centre, 9), 9);
        const gint64 until = g_get_monotonic_time() + 400'000;
        while (g_get_monotonic_time() < until) {
            g_main_context_iteration(nullptr, TRUE);
            const gint64 now = g_get_monotonic_time();
            // The gap includes the timer's own wait of about 1 ms. As `last` carries over between
            // iterations, the time moveTo() takes counts too. Turns at 1000, 2100 and 19600 µs
            // give gaps of 1.1 and 17.5 ms, the second above the goal.
            longest = std::max(longest, now - last);
            last = now;
            // Sampled after a turn, so a peak within one turn can be missed.
            maxInFlight = std::max(maxInFlight, view->loader().inFlight());
        }
    }
    // The timer sits on the default loop and would go on waking it in later benchmarks.
    g_source_remove(ticker);
    state.counters["longest_gap_ms"] = double(longest) / 1000.0;
    state.counters["max_in_flight"] = maxInFlight;
    state.counters["goal_ms"] = 16;
}

// The floor: an empty window of the same size redrawn as often as the loop turns.
void BM_Floor_EmptyRedraws(benchmark::State& state) {
    Gtk::Window window;
    window.set_default_size(1280, 720);
    auto* area = Gtk::manage(new Gtk::DrawingArea());
    window.add(*area);
    window.show_all();
    iterate(50);
    gint64 last = g_get_monotonic_time(), longest = 0;
    guint ticker = g_timeout_add(
        1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    for (auto _ : state) {
        const gint64 until = g_get_monotonic_time() + 400'000;
        while (g_get_monotonic_time() < until) {
            // Requests made before GTK's next frame merge into one draw, so the loop can turn more
            // often than the area is painted.
            area->queue_draw();
            g_main_context_iteration(nullptr, TRUE);
            const gint64 now = g_get_monotonic_time();
            longest = std::max(longest, now - last);
            last = now;
        }
    }
    g_source_remove(ticker);
    state.counters["longest_gap_ms"] = double(longest) / 1000.0;
}
BENCHMARK(BM_Floor_EmptyRedraws)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK(BM_MapDraw_CachedViewport_1280x720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDraw_CachedViewport_1280x720_OnDisplay)->Unit(benchmark::kMillisecond);
// Fixed because the loop mostly sleeps: the library goes by CPU time by default and would pick far
// more rounds. Ten take about 4 s.
BENCHMARK(BM_MapPan_20InFlight_LongestLoopGap)->Unit(benchmark::kMillisecond)->Iterations(10);

// Gtk::Main must exist before a benchmark creates a window and must outlive them all. It takes
// GTK's options out of the arguments before the benchmark library reads the rest.
int main(int argc, char** argv) {
    feldora::setLogSink([](std::string_view, void*) {}, nullptr);
    Gtk::Main kit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
