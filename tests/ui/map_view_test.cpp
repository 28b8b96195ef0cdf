// The map view in a real window on the test display, with tiles from a local server.
#include "fake_web_server.h"
#include "gui_support.h"
#include "platform/http/soup_web_client.h"
#include "ui/widgets/map_view.h"

#include <cairomm/surface.h>
#include <glib/gstdio.h>
#include <gtkmm/window.h>

#include "ui/widgets/drawn_items.h"

#include <filesystem>

using namespace feldora;
using namespace feldora::test;

namespace {

// A PNG of one colour (RGB), as a tile server sends it.
std::string solidPng(std::uint32_t rgb) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 256, 256);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cr->paint();
    std::string bytes;
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
        bytes.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return bytes;
}

// The colour (RGB) at a point of what the map draws.
std::uint32_t pixelAt(MapView& map, int x, int y) {
    const int w = map.get_allocated_width(), h = map.get_allocated_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
    map.render(Cairo::Context::create(surface), w, h);
    surface->flush();
    const unsigned char* row = surface->get_data() + y * surface->get_stride();
    const auto* px = reinterpret_cast<const std::uint32_t*>(row) + x;
    return *px & 0xFFFFFF;
}

class MapViewTest : public ::testing::Test {
protected:
    TempDir cacheRoot;
    FakeWebServer server;
    SoupWebClient web;
    std::unique_ptr<map::TileDiskCache> disk = std::make_unique<map::TileDiskCache>(cacheRoot.path());
    std::unique_ptr<Gtk::Window> window;
    MapView* map = nullptr;

    void SetUp() override {
        server.route("/tiles/", [](const FakeWebServer::Request&) {
            return FakeWebServer::Reply{200, solidPng(0x3366CC), "image/png", false};
        });
    }
    void TearDown() override {
        window.reset();
        drainLoop();
    }
    map::TileLayer streets() const {
        map::TileLayer layer;
        layer.id = "streets";
        layer.urlTemplate = server.url() + "/tiles/{z}/{x}/{y}{r}.png";
        layer.attribution = "© OpenStreetMap contributors © CARTO";
        return layer;
    }
    // A window of 512 × 512 showing a map centred on a corner of four tiles at zoom 3.
    MapView& open(std::vector<map::TileLayer> layers, int zoom = 3) {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(512, 512);
        auto* view = Gtk::manage(new MapView(web, disk.get()));
        for (auto& l : layers) {
            view->addTileLayer(std::move(l));
        }
        view->moveTo(
            map::fromWorldPixel({4.0 * 256 * (1 << (zoom - 3)), 4.0 * 256 * (1 << (zoom - 3))}, zoom), zoom);
        window->add(*view);
        window->show_all();
        map = view;
        EXPECT_TRUE(runLoopUntil([&] { return view->get_allocated_width() == 512; }));
        return *view;
    }
};

} // namespace

TEST_F(MapViewTest, TilesOfTheViewportAreRequestedAndDrawnWithAMarker) {
    MapView& view = open({streets()});
    ASSERT_TRUE(runLoopUntil([&] { return view.decodedTileCount() == 4; }));
    EXPECT_EQ(server.count("/tiles/3/"), 4);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{3, 3}, {4, 3}, {3, 4}, {4, 4}}) {
        EXPECT_TRUE(view.hasDecodedTile("streets", {3, x, y})) << x << "/" << y;
    }
    EXPECT_EQ(pixelAt(view, 20, 20), 0x3366CCu);
    EXPECT_EQ(view.attribution(), "© OpenStreetMap contributors © CARTO");

    // A red pin 40 px high whose tip stands on the centre.
    MapView::Marker pin;
    pin.position = view.centre();
    pin.label = "Einsatzort";
    view.setMarkers({pin});
    EXPECT_EQ(pixelAt(view, 256, 256 - 36), 0xF44336u); // the head, left of its white dot
    EXPECT_EQ(pixelAt(view, 256 + 60, 256 - 36), 0x3366CCu);
    EXPECT_EQ(view.get_accessible()->get_description(), "Einsatzort");
    EXPECT_EQ(accessibleChildNames(view), std::vector<std::string>{"Einsatzort"});
    // For a look by eye: FELDORA_SCREENSHOT_DIR=<folder> keeps what the map drew.
    if (const char* dir = g_getenv("FELDORA_SCREENSHOT_DIR")) {
        auto shot = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 512, 512);
        view.render(Cairo::Context::create(shot), 512, 512);
        shot->write_to_png(std::string(dir) + "/map_view.png");
    }

    // Dragging by one tile brings the next column, and only that, from the server.
    view.moveTo(map::fromWorldPixel({4.0 * 256 + 256, 4.0 * 256}, 3), 3);
    ASSERT_TRUE(runLoopUntil([&] { return view.hasDecodedTile("streets", {3, 5, 3}); }));
    ASSERT_TRUE(runLoopUntil([&] { return view.hasDecodedTile("streets", {3, 5, 4}); }));
    EXPECT_EQ(server.count("/tiles/3/"), 6);
}

TEST_F(MapViewTest, TheDiskCacheServesTilesWhenTheServerIsGone) {
    {
        MapView& view = open({streets()});
        ASSERT_TRUE(runLoopUntil([&] { return view.decodedTileCount() == 4; }));
        // Every tile is written once it has decoded: wait for all four on disk.
        for (auto [x, y] : std::vector<std::pair<int, int>>{{3, 3}, {4, 3}, {3, 4}, {4, 4}}) {
            ASSERT_TRUE(runLoopUntil([&, x = x, y = y] {
                return g_file_test(disk->pathOf("streets", {3, x, y}).c_str(), G_FILE_TEST_IS_REGULAR);
            }));
        }
        window.reset();
    }
    server.stop();
    MapView& again = open({streets()});
    ASSERT_TRUE(runLoopUntil([&] { return again.decodedTileCount() == 4; }));
    EXPECT_EQ(again.loader().requestsMade(), 0u);
    EXPECT_EQ(pixelAt(again, 400, 400), 0x3366CCu);
}

TEST_F(MapViewTest, AMissingTileIsRetriedWithPausesNotInALoop) {
    map::TileLayer broken = streets();
    broken.urlTemplate = server.url() + "/missing/{z}/{x}/{y}.png";
    MapView& view = open({broken});
    // Three seconds: the first try of each of the four tiles, and at most one retry after the first pause.
    runLoopUntil([] { return false; }, 3000);
    EXPECT_GE(server.count("/missing/"), 4);
    EXPECT_LE(server.count("/missing/"), 8);
    EXPECT_EQ(view.decodedTileCount(), 0u);
    // Nothing to draw yet: the plain background, never an error.
    EXPECT_EQ(pixelAt(view, 100, 100), 0xE8E4DEu);
}

TEST_F(MapViewTest, ARadarLayerStaysWithinItsZoomRangeAndOffTheDisk) {
    map::TileLayer radar;
    radar.id = "radar";
    radar.urlTemplate = server.url() + "/radar/{z}/{x}/{y}.png";
    radar.opacity = 0.6;
    radar.minZoom = 1;
    radar.maxZoom = 10;
    radar.keepOnDisk = false;
    server.route("/radar/", [](const FakeWebServer::Request&) {
        return FakeWebServer::Reply{200, solidPng(0xFF0000), "image/png", false};
    });
    MapView& view = open({streets(), radar}, 12);
    ASSERT_TRUE(runLoopUntil([&] { return view.decodedTileCount() >= 4; }));
    drainLoop();
    EXPECT_EQ(server.count("/radar/"), 0); // zoom 12 is beyond the radar's range
    view.moveTo(view.centre(), 10);
    const map::TileId corner = map::tileAt(view.positionAt(20, 20), 10);
    ASSERT_TRUE(runLoopUntil(
        [&] { return view.hasDecodedTile("radar", corner) && view.hasDecodedTile("streets", corner); }));
    EXPECT_GE(server.count("/radar/10/"), 4);
    // Radar drawn over the streets at 60 %: red over blue.
    const std::uint32_t mixed = pixelAt(view, 20, 20);
    EXPECT_NEAR(int((mixed >> 16) & 0xFF), int(0.6 * 255 + 0.4 * 0x33), 2);
    EXPECT_FALSE(std::filesystem::exists(cacheRoot.path() + "/radar"));
}

// A captive portal answers every request with its page and status 200: that is no tile. It is
// never kept on disk, counts as a failure, and once the server answers properly the tile comes,
// and stays. A page that an earlier version kept on disk is replaced.
TEST_F(MapViewTest, OnlyWhatDecodesIsKeptAndAPoisonedCacheHeals) {
    bool portal = true;
    server.route("/tiles/", [&](const FakeWebServer::Request&) {
        return portal
                   ? FakeWebServer::Reply{200, "<html><body>Bitte anmelden</body></html>", "text/html", false}
                   : FakeWebServer::Reply{200, solidPng(0x3366CC), "image/png", false};
    });
    const std::string poisoned = disk->pathOf("streets", {3, 4, 4});
    ASSERT_EQ(g_mkdir_with_parents(std::filesystem::path(poisoned).parent_path().c_str(), 0755), 0);
    ASSERT_TRUE(g_file_set_contents(poisoned.c_str(), "<html>alte Anmeldeseite</html>", -1, nullptr));

    MapView& view = open({streets()});
    // Every tile is asked of the server, the poisoned one too, and none is shown or kept.
    ASSERT_TRUE(runLoopUntil([&] { return server.count("/tiles/3/") >= 4; }));
    drainLoop();
    EXPECT_EQ(view.decodedTileCount(), 0u);
    // The map says so, in one line a screen reader finds too.
    EXPECT_EQ(view.notices(), std::vector<std::string>{MapView::kOfflineNotice});
    EXPECT_EQ(accessibleChildNames(view), std::vector<std::string>{MapView::kOfflineNotice});
    for (auto [x, y] : std::vector<std::pair<int, int>>{{3, 3}, {4, 3}, {3, 4}}) {
        EXPECT_FALSE(g_file_test(disk->pathOf("streets", {3, x, y}).c_str(), G_FILE_TEST_EXISTS))
            << x << "/" << y;
    }
    // Failures wait for their pause: no request in a loop.
    const int asked = server.count("/tiles/3/");
    runLoopUntil([] { return false; }, 500);
    EXPECT_EQ(server.count("/tiles/3/"), asked);

    portal = false;
    ASSERT_TRUE(runLoopUntil([&] { return view.decodedTileCount() == 4; }, 10000));
    EXPECT_EQ(pixelAt(view, 400, 400), 0x3366CCu);
    EXPECT_TRUE(view.notices().empty());
    ASSERT_TRUE(runLoopUntil([&] {
        gchar* bytes = nullptr;
        gsize length = 0;
        const bool png = g_file_get_contents(poisoned.c_str(), &bytes, &length, nullptr) && length > 8 &&
                         std::string(bytes, 4) == "\x89PNG";
        g_free(bytes);
        return png;
    }));
    for (auto [x, y] : std::vector<std::pair<int, int>>{{3, 3}, {4, 3}, {3, 4}}) {
        EXPECT_TRUE(runLoopUntil([&, x = x, y = y] {
            return g_file_test(disk->pathOf("streets", {3, x, y}).c_str(), G_FILE_TEST_IS_REGULAR);
        }));
    }
}
