// The web client against a local server, and the map maths.
#include "fake_web_server.h"
#include "platform/http/http_driver.h"
#include "platform/http/soup_web_client.h"
#include "platform/map/web_mercator.h"
#include "platform/util/program_files.h"
#include "test_support.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace feldora;
using namespace feldora::test;

TEST(WebClient, EncodesTheQuerySendsHeadersAndReceivesStatusAndBody) {
    FakeWebServer server;
    server.route("/search", [](const FakeWebServer::Request&) {
        return FakeWebServer::Reply{201, "[{\"lat\":\"51.1\"}]", "application/json", false};
    });
    SoupWebClient client;
    WebRequest request;
    request.url = server.url() + "/search";
    request.query = {{"q", "Hauptstraße 1 & 2/3"}, {"format", "json"}, {"limit", "1"}};
    request.headers = {{"User-Agent", "Feldora/1.0"}, {"Accept", "application/json"}};
    WebResponse response = await(client.get(request));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "[{\"lat\":\"51.1\"}]");
    EXPECT_EQ(response.header("content-type"), "application/json");
    ASSERT_EQ(server.requests().size(), 1u);
    const FakeWebServer::Request& seen = server.requests()[0];
    EXPECT_EQ(seen.query, "q=Hauptstra%C3%9Fe%201%20%26%202%2F3&format=json&limit=1");
    EXPECT_EQ(seen.headers.at("User-Agent"), "Feldora/1.0");
    EXPECT_EQ(seen.headers.at("Accept"), "application/json");

    // Another status is a response too, not an error.
    WebRequest missing;
    missing.url = server.url() + "/nothing";
    EXPECT_EQ(await(client.get(missing)).status, 404);
}

TEST(WebClient, AServerThatNeverAnswersEndsAtTheTimeLimitWhileTheLoopTurns) {
    FakeWebServer server;
    server.route("/", [](const FakeWebServer::Request&) { return FakeWebServer::Reply{200, "", "", true}; });
    SoupWebClient client;
    EXPECT_EQ(WebRequest().timeLimit, std::chrono::milliseconds(30'000)); // the default limit
    WebRequest request;
    request.url = server.url() + "/slow";
    request.timeLimit = std::chrono::milliseconds(400);
    int turns = 0;
    guint ticker = g_timeout_add(
        10,
        [](gpointer n) -> gboolean {
            ++*static_cast<int*>(n);
            return G_SOURCE_CONTINUE;
        },
        &turns);
    const gint64 start = g_get_monotonic_time();
    try {
        await(client.get(request), 5000);
        ADD_FAILURE() << "answered";
    } catch (const WebError& e) {
        EXPECT_EQ(e.kind(), WebError::Kind::timeout);
    }
    const double seconds = double(g_get_monotonic_time() - start) / 1e6;
    g_source_remove(ticker);
    EXPECT_GE(seconds, 0.35);
    EXPECT_LT(seconds, 2.0);
    EXPECT_GE(turns, 20); // the loop kept turning while the request waited
}

TEST(WebClient, ARequestOfAnOwnerThatIsGoneNeverReachesIt) {
    FakeWebServer server;
    server.route("/", [](const FakeWebServer::Request&) { return FakeWebServer::Reply{200, "", "", true}; });
    SoupWebClient client;
    struct Owner {
        CancelScope requests;
        LifetimeToken alive;
        int answers = 0;
    };
    auto owner = std::make_unique<Owner>();
    bool ended = false, reachedOwner = false;
    std::optional<WebError::Kind> failure;
    [](WebClient& client, Owner* owner, std::string url, bool& ended, bool& reachedOwner,
       std::optional<WebError::Kind>& failure) -> Task<void> {
        auto watch = owner->alive.watch();
        WebRequest request;
        request.url = url;
        try {
            co_await client.get(std::move(request), &owner->requests);
        } catch (const WebError& e) {
            failure = e.kind();
        }
        ended = true;
        if (!watch) {
            co_return;
        }
        reachedOwner = true;
        ++owner->answers;
    }(client, owner.get(), server.url() + "/held", ended, reachedOwner, failure)
                                                      .detach();
    ASSERT_TRUE(runLoopUntil([&] { return server.requests().size() == 1; }));
    owner.reset(); // the screen goes: its requests are cancelled
    ASSERT_TRUE(runLoopUntil([&] { return ended; }, 2000));
    EXPECT_EQ(failure, WebError::Kind::cancelled);
    EXPECT_FALSE(reachedOwner);
}

TEST(WebClient, RefusedConnectionAndBadAddressAreNetworkErrors) {
    SoupWebClient client;
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(unusedPort()) + "/x", std::string("kein Link")}) {
        SCOPED_TRACE(url);
        WebRequest request;
        request.url = url;
        request.timeLimit = std::chrono::milliseconds(5000);
        try {
            await(client.get(request));
            ADD_FAILURE() << "answered";
        } catch (const WebError& e) {
            EXPECT_EQ(e.kind(), WebError::Kind::network);
        }
    }
}

// The tests link the drivers in, so they are found in the program; a module that is neither
// linked in nor beside the executable is named in the error.
TEST(NativeModules, ALinkedDriverIsFoundAndAMissingModuleIsNamed) {
    std::string error;
    EXPECT_NE(nativeModuleSymbol(kHttpDriverModule, kHttpDriverFactory, error), nullptr) << error;
    EXPECT_EQ(nativeModuleSymbol("libfeldora_missing.so", "feldora_missing_new", error), nullptr);
    EXPECT_NE(error.find(executableDirectory() + "/libfeldora_missing.so"), std::string::npos) << error;
    error.clear();
    // A second ask of a missing module tries again and fails the same way.
    EXPECT_EQ(nativeModuleSymbol("libfeldora_missing.so", "feldora_missing_new", error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(MapMath, PositionsTilesAndPixels) {
    struct Case {
        double lat, lon;
        int zoom;
        int tileX, tileY;
        double pixelX, pixelY;
    };
    // Reference values computed independently from the web-mercator formulas.
    for (const Case& c : std::vector<Case>{{51.16, 10.45, 14, 8667, 5473, 2218903.324, 1401191.42},
                                           {51.16, 10.45, 12, 2166, 1368, 554725.831, 350297.855},
                                           {0, 0, 0, 0, 0, 128.0, 128.0},
                                           {52.52, 13.405, 10, 550, 335, 140833.223, 85971.478},
                                           {-33.86, 151.21, 5, 29, 19, 7536.868, 4915.715},
                                           {89.9, -180, 3, 0, 0, 0.0, 0.0}}) {
        SCOPED_TRACE(std::to_string(c.lat) + "/" + std::to_string(c.lon) + " z" + std::to_string(c.zoom));
        map::Point p = map::toWorldPixel({c.lat, c.lon}, c.zoom);
        EXPECT_NEAR(p.x, c.pixelX, 0.01);
        EXPECT_NEAR(p.y, c.pixelY, 0.01); // latitudes past the map's edge are held at the edge
        EXPECT_EQ(map::tileAt({c.lat, c.lon}, c.zoom), (map::TileId{c.zoom, c.tileX, c.tileY}));
        if (std::abs(c.lat) < map::kMaxLatitude) {
            map::LatLng back = map::fromWorldPixel(p, c.zoom);
            EXPECT_NEAR(back.latitude, c.lat, 1e-9);
            EXPECT_NEAR(back.longitude, c.lon, 1e-9);
        }
    }
    EXPECT_EQ((map::TileId{14, 8667, 5473}.parent()), (map::TileId{13, 4333, 2736}));
    EXPECT_EQ((map::TileId{0, 0, 0}.parent()), (map::TileId{0, 0, 0}));
}

TEST(MapMath, TilesOfAViewport) {
    // Centred on the corner of four tiles: a 512 × 512 view holds exactly those four.
    map::LatLng corner = map::fromWorldPixel({512, 512}, 2);
    auto four = map::visibleTiles(corner, 2, 512, 512);
    ASSERT_EQ(four.size(), 4u);
    for (const map::TileId& t : four) {
        EXPECT_TRUE((t.x == 1 || t.x == 2) && (t.y == 1 || t.y == 2));
    }
    // 1280 × 720 at zoom 14: 6 columns of 4 rows at most, the centre's tile first.
    auto wall = map::visibleTiles({51.16, 10.45}, 14, 1280, 720);
    EXPECT_LE(wall.size(), 24u);
    EXPECT_GE(wall.size(), 15u);
    EXPECT_EQ(wall.front(), map::tileAt({51.16, 10.45}, 14));
    // Zoom 0: the one tile, however wide the view.
    EXPECT_EQ(map::visibleTiles({0, 0}, 0, 2000, 2000), (std::vector<map::TileId>{{0, 0, 0}}));
    // Rows beyond the poles are left out, columns wrap around the date line.
    auto edge = map::visibleTiles({84, 179.9}, 3, 512, 512);
    for (const map::TileId& t : edge) {
        EXPECT_GE(t.y, 0);
        EXPECT_GE(t.x, 0);
        EXPECT_LT(t.x, 8);
    }
    EXPECT_TRUE(std::any_of(edge.begin(), edge.end(), [](const map::TileId& t) { return t.x == 0; }));
}

TEST(MapMath, TileAddresses) {
    const std::string voyager = "https://{s}.example.org/rastertiles/voyager/{z}/{x}/{y}{r}.png";
    EXPECT_EQ(map::tileUrl(voyager, {14, 8667, 5473}),
              "https://" + std::string(std::vector<std::string>{"a", "b", "c"}[(8667 + 5473) % 3]) +
                  ".example.org/rastertiles/voyager/14/8667/5473.png");
    EXPECT_EQ(map::tileUrl("http://h/v2/radar/123/256/{z}/{x}/{y}/2/1_1.png", {5, 1, 2}),
              "http://h/v2/radar/123/256/5/1/2/2/1_1.png");
}

// An answer longer than its kind's limit (JSON 1 MB unless the request sets another) is cut off
// and fails as a network error, whether its length is announced or shows only while reading.
TEST(WebClient, AnAnswerLongerThanItsLimitFails) {
    FakeWebServer server;
    const std::string big(1536 * 1024, 'x');
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with its length");
        server.route("/big", [&](const FakeWebServer::Request&) {
            FakeWebServer::Reply reply{200, big, "application/json", false};
            reply.chunked = chunked;
            return reply;
        });
        SoupWebClient client;
        WebRequest request;
        request.url = server.url() + "/big";
        try {
            await(client.get(request));
            ADD_FAILURE() << "a body over the limit was accepted";
        } catch (const WebError& e) {
            EXPECT_EQ(e.kind(), WebError::Kind::network);
            EXPECT_NE(std::string(e.what()).find("Antwort größer als 1048576 Bytes"), std::string::npos)
                << e.what();
        }
        // A tile may be larger.
        request.maxBodyBytes = WebRequest::kTileLimit;
        WebResponse response = await(client.get(request));
        EXPECT_EQ(response.body.size(), big.size());
        // After a cut-off the client goes on: the next request is answered.
        server.route("/small", [](const FakeWebServer::Request&) {
            return FakeWebServer::Reply{200, "[]", "application/json", false};
        });
        request.url = server.url() + "/small";
        request.maxBodyBytes = WebRequest::kJsonLimit;
        EXPECT_EQ(await(client.get(request)).body, "[]");
    }
}
