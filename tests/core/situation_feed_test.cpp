// The tactical monitor's weather and radar against a local server, with a clock of the test's own.
#include "core/services/situation_feed.h"
#include "fake_web_server.h"
#include "platform/http/soup_web_client.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::test;

// Runs the feed against real HTTP replies while the fixture supplies its sense of time: the
// repeating timer is kept in `tick`, the current time is the field `now`, and retries go through a
// one-shot timer handed to makeFeed. A test sets the canned replies, awaits a fetch or fires a
// timer, then reads the feed's texts, tile template, flags or log lines. The replies are fixture
// members read anew for each request, so assigning one changes what the server says next. The
// condition table and the coordinate test call free functions and need no server.
TEST(SituationFeed, ConditionTable) {
    struct Case {
        long long code;
        const char* text;
    };
    // The rows sit on both sides of each group's edges: 45 and 48 are fog, while 44 and 49 fall
    // back to "Wechselhaft". The gaps between groups (56, 66, 77, 85) and a negative code take
    // that same fallback, never the text of the nearest group.
    for (const Case& c : std::vector<Case>{
             {0, "Klarer Himmel"}, {1, "Leicht bewölkt"}, {2, "Leicht bewölkt"}, {3, "Leicht bewölkt"},
             {4, "Wechselhaft"},   {44, "Wechselhaft"},   {45, "Nebel / Reif"},  {48, "Nebel / Reif"},
             {49, "Wechselhaft"},  {51, "Nieselregen"},   {55, "Nieselregen"},   {56, "Wechselhaft"},
             {61, "Regen"},        {65, "Regen"},         {66, "Wechselhaft"},   {71, "Schneefall"},
             {75, "Schneefall"},   {77, "Wechselhaft"},   {80, "Regenschauer"},  {82, "Regenschauer"},
             {85, "Wechselhaft"},  {94, "Wechselhaft"},   {95, "Gewitter"},      {96, "Gewitter"},
             {-1, "Wechselhaft"}}) {
        EXPECT_EQ(weatherConditionText(c.code), c.text) << c.code;
    }
}

TEST(SituationFeed, CoordinatesAndHome) {
    // Whole degrees keep one decimal ("52.0") and other values keep just the digits they have,
    // without padding or rounding to a fixed width. The weather query is built with this form, so
    // a change here changes the request.
    EXPECT_EQ(coordinateText(51.16), "51.16");
    EXPECT_EQ(coordinateText(52.0), "52.0");
    EXPECT_EQ(coordinateText(10.45), "10.45");
    EXPECT_EQ(coordinateText(-0.1278), "-0.1278");
    EXPECT_EQ(coordinateText(13.377704), "13.377704");
    LogCapture log;
    auto home = homeLocation({{"home_lat", "52.52"}, {"home_lon", "13.405"}});
    EXPECT_DOUBLE_EQ(home.latitude, 52.52);
    EXPECT_DOUBLE_EQ(home.longitude, 13.405);
    // With the longitude missing, the valid latitude is not used on its own: the result is the
    // default 51.16 and not 52.52. A missing key is an ordinary state, so the log must still be
    // empty on the next line.
    EXPECT_DOUBLE_EQ(homeLocation({{"home_lat", "52.52"}}).latitude, 51.16);
    EXPECT_TRUE(log.lines().empty());
    // One unreadable value discards the pair: the good "13.4" is dropped for the default 10.45, so
    // a location never mixes a configured and a default coordinate. Unlike a missing key, this is
    // logged with the key and the raw text.
    auto fallback = homeLocation({{"home_lat", "Berlin"}, {"home_lon", "13.4"}});
    EXPECT_DOUBLE_EQ(fallback.latitude, 51.16);
    EXPECT_DOUBLE_EQ(fallback.longitude, 10.45);
    EXPECT_TRUE(log.contains("\"home_lat\" ist keine Zahl: Berlin"));
}

namespace {

// The feeds are locals of the test bodies and so are destroyed before the fixture. The callbacks
// given to them capture `this` and depend on that order.
struct FeedFixture : ::testing::Test {
    FakeWebServer server;
    SoupWebClient web;
    std::function<void()> tick; // the feed's five-minute timer
    // Counts calls of the stop function that the feed received when it started its repeating
    // timer.
    int timersStopped = 0;
    // Stands still unless a test assigns it, so the times in the stale note can be worked out
    // exactly.
    DateTime now = DateTime::fromParts(2026, 5, 16, 10, 0, 0);
    // Shown as "12.5°C", "7 km/h" and, through code 61, "Regen".
    FakeWebServer::Reply weatherReply{
        200, R"({"current":{"temperature_2m":12.5,"wind_speed_10m":7,"weather_code":61}})",
        "application/json", false};
    // The last entry of `past` is the newest frame, so templates are expected to contain
    // /v2/radar/2.
    FakeWebServer::Reply radarReply{200,
                                    R"({"radar":{"past":[{"path":"/v2/radar/1"},{"path":"/v2/radar/2"}]}})",
                                    "application/json", false};

    void SetUp() override {
        server.route("/v1/forecast", [this](const FakeWebServer::Request&) { return weatherReply; });
        server.route("/public/weather-maps.json",
                     [this](const FakeWebServer::Request&) { return radarReply; });
    }
    // `after`: the tries after a failure (none: no extra tries).
    std::unique_ptr<SituationFeed> makeFeed(map::LatLng home = {51.16, 10.45}, OneShotTimer after = {}) {
        ServiceUrls urls;
        urls.weather = server.url();
        urls.radar = server.url();
        urls.radarTile = "https://tiles.example";
        // Starting the timer stores the callback and schedules nothing; five minutes pass when a
        // test calls tick(). The closure returned here is what the feed calls to stop the timer.
        SituationFeed::Clock clock{[this](std::function<void()> t) -> std::function<void()> {
                                       tick = std::move(t);
                                       return [this] {
                                           ++timersStopped;
                                       };
                                   },
                                   [this] { return now; }, std::move(after)};
        return std::make_unique<SituationFeed>(web, urls, home, clock);
    }
    static void settle(SituationFeed& feed, Task<void> task) {
        await(std::move(task));
        (void)feed;
    }
};

} // namespace

TEST_F(FeedFixture, WeatherTextsAndTheQuery) {
    auto feed = makeFeed();
    // makeFeed does not start the feed, so these are the placeholders from before any request.
    EXPECT_EQ(feed->weather().temperature, "--°C");
    EXPECT_EQ(feed->weather().condition, "Lade Daten...");
    EXPECT_EQ(feed->weather().wind, "-- km/h");
    await(feed->fetchWeather());
    EXPECT_EQ(feed->weather().temperature, "12.5°C");
    EXPECT_EQ(feed->weather().wind, "7 km/h");
    EXPECT_EQ(feed->weather().condition, "Regen");
    // Also guarantees that the request list is not empty before back() is used on it.
    ASSERT_EQ(server.count("/v1/forecast"), 1);
    EXPECT_EQ(server.requests().back().query,
              "latitude=51.16&longitude=10.45&current=temperature_2m,weather_code,wind_speed_10m");

    auto other = makeFeed({52.0, 13.0});
    await(other->fetchWeather());
    // The 30 characters end with the first letter of the next parameter, which proves that "13.0"
    // is followed by "&" and not by more digits.
    EXPECT_EQ(server.requests().back().query.substr(0, 30), "latitude=52.0&longitude=13.0&c");

    // Another status changes nothing, silently; a broken answer is logged and changes nothing.
    for (const FakeWebServer::Reply& reply :
         {FakeWebServer::Reply{503, "{}", "application/json", false},
          FakeWebServer::Reply{200, R"({"current":{"temperature_2m":"warm"}})", "application/json", false},
          FakeWebServer::Reply{200, "kein JSON", "text/plain", false}}) {
        weatherReply = reply;
        // A new capture for each reply, so a line logged for an earlier one cannot satisfy this
        // round's check.
        LogCapture log;
        await(feed->fetchWeather());
        EXPECT_EQ(feed->weather().temperature, "12.5°C");
        EXPECT_EQ(feed->weather().condition, "Regen");
        // The status doubles as the expectation: 503 must leave the log without this line, while
        // both 200 replies have unusable bodies and must produce it.
        EXPECT_EQ(log.contains("[Weather-API] Fehler beim Abrufen der Wetterdaten: "), reply.status == 200);
    }
    // No server at all: logged, texts kept.
    server.stop();
    LogCapture log;
    await(feed->fetchWeather());
    EXPECT_TRUE(log.contains("[Weather-API] Fehler beim Abrufen der Wetterdaten: "));
    EXPECT_EQ(feed->weather().wind, "7 km/h");
}

TEST_F(FeedFixture, TheNewestRadarFrameAndNoChangeOnAnEmptyList) {
    auto feed = makeFeed();
    LogCapture log;
    await(feed->fetchRadar());
    // Built from the tile host, the path of the newest frame and a fixed tail. {z}, {x} and {y}
    // stay in the text as placeholders.
    EXPECT_EQ(feed->radarTemplate(), "https://tiles.example/v2/radar/2/256/{z}/{x}/{y}/2/1_1.png");
    EXPECT_TRUE(
        log.contains("[Radar-Monitor] Kachel-Template aktualisiert: https://tiles.example/v2/radar/2/256/"));
    // An empty list is a valid answer without a frame, so the last template stays.
    radarReply.body = R"({"radar":{"past":[]}})";
    await(feed->fetchRadar());
    EXPECT_EQ(feed->radarTemplate(), "https://tiles.example/v2/radar/2/256/{z}/{x}/{y}/2/1_1.png");
    // Here `past` itself is missing, which counts as a failed fetch: it is logged, and the
    // template stays as well.
    radarReply.body = R"({"radar":{}})";
    log.clear();
    await(feed->fetchRadar());
    EXPECT_TRUE(log.contains("[Radar-Monitor] Fehler beim Abruf der Radar-Daten: "));
    EXPECT_EQ(feed->radarTemplate(), "https://tiles.example/v2/radar/2/256/{z}/{x}/{y}/2/1_1.png");
}

TEST_F(FeedFixture, FetchedAtOnceAndAgainEveryFiveMinutesAndSaysWhenStale) {
    auto feed = makeFeed();
    int weatherChanges = 0;
    // Connected before start() so that the signals of the first round are counted. Weather and
    // radar share this signal, so two full rounds give four.
    feed->signalChanged().connect([&] { ++weatherChanges; });
    feed->start();
    ASSERT_TRUE(
        runLoopUntil([&] { return server.count("/v1/forecast") == 1 && server.count("/public/") == 1; }));
    // start() must have registered the timer by now; calling an empty std::function would throw.
    ASSERT_TRUE(tick);
    drainLoop();
    EXPECT_EQ(server.count("/v1/forecast"), 1); // nothing more until the timer fires
    EXPECT_EQ(feed->staleNote(), "");
    // 300,000,000 µs are five minutes, so the second round is fetched at 10:05:00.
    now = DateTime::fromMicros(now.micros() + 300'000'000);
    tick();
    ASSERT_TRUE(
        runLoopUntil([&] { return server.count("/v1/forecast") == 2 && server.count("/public/") == 2; }));
    // The server counts a request before the feed has handled its reply, so the signals need a
    // wait of their own.
    ASSERT_TRUE(runLoopUntil([&] { return weatherChanges == 4; })); // weather and radar, twice
    // The network goes: after ten minutes without fresh values the monitor says how old they are.
    server.stop();
    // 601 s after 10:05:00 is 10:15:01, one second beyond the ten-minute limit. The note gives the
    // time of the last good values, 10:05, not that of the failed try.
    now = DateTime::fromMicros(now.micros() + 601'000'000);
    tick();
    drainLoop();
    EXPECT_EQ(feed->staleNote(), "Wetterdaten vom 10:05");
    // Destroying the feed must stop its timer, exactly once.
    feed.reset();
    EXPECT_EQ(timersStopped, 1);
}

// After a failed refresh the next try comes after 30 s, growing to the regular five minutes; the
// old values stay, and the feed says the weather service cannot be reached until it answers again.
TEST_F(FeedFixture, AfterAFailedRefreshTheNextTryComesSoon) {
    TestTimers timers;
    auto waiting = [&](std::chrono::milliseconds pause) {
        return timers.waiting(pause);
    };
    // Passing a one-shot timer turns the retries on; the timers wait in `timers` until the test
    // fires them.
    auto feed = makeFeed({51.16, 10.45}, timers.timer());
    // A good fetch first, so that there are old values for the failures to leave alone.
    await(feed->fetchWeather());
    ASSERT_EQ(feed->weather().temperature, "12.5°C");
    EXPECT_FALSE(feed->weatherUnavailable());

    // Down: 500, then garbage, then a refused connection; each try waits longer, up to 300 s.
    weatherReply = FakeWebServer::Reply{500, "Internal Server Error", "text/plain", false};
    radarReply = FakeWebServer::Reply{500, "", "text/plain", false};
    feed->start();
    ASSERT_TRUE(
        runLoopUntil([&] { return waiting(std::chrono::seconds(30)).size() == 2; })); // weather and radar
    EXPECT_TRUE(feed->weatherUnavailable());
    EXPECT_EQ(feed->weather().temperature, "12.5°C") << "the old values stay";
    // Starts with the pause that the failed start() left behind. Each round fires the timers of
    // the last pause and expects twice that, capped: 30, 60, 120, 240, then min(300, 480) = 300.
    std::vector<long long> pauses{30};
    for (const FakeWebServer::Reply& reply :
         {FakeWebServer::Reply{200, "<html>Portal</html>", "text/html", false},
          FakeWebServer::Reply{502, "", "text/plain", false},
          FakeWebServer::Reply{503, "", "text/plain", false},
          FakeWebServer::Reply{500, "", "text/plain", false}}) {
        weatherReply = reply;
        // Radar fails too and backs off by its own count, so its timer may be among these. All are
        // fired, but only the forecast requests are counted below.
        auto due = waiting(std::chrono::seconds(pauses.back()));
        ASSERT_FALSE(due.empty());
        const int before = server.count("/v1/forecast");
        for (auto& t : due) {
            TestTimers::fire(t);
        }
        ASSERT_TRUE(runLoopUntil([&] { return server.count("/v1/forecast") == before + 1; }));
        drainLoop();
        const long long next = std::min<long long>(300, pauses.back() * 2);
        ASSERT_TRUE(runLoopUntil([&] { return !waiting(std::chrono::seconds(next)).empty(); })) << next;
        pauses.push_back(next);
    }
    EXPECT_EQ(pauses, (std::vector<long long>{30, 60, 120, 240, 300}));
    EXPECT_TRUE(feed->weatherUnavailable());

    // Back: the next try brings fresh values and the note goes; nothing more is pending for it.
    weatherReply = FakeWebServer::Reply{
        200, R"({"current":{"temperature_2m":3.5,"wind_speed_10m":20,"weather_code":0}})", "application/json",
        false};
    for (auto& t : waiting(std::chrono::seconds(300))) {
        TestTimers::fire(t);
    }
    ASSERT_TRUE(runLoopUntil([&] { return feed->weather().temperature == "3.5°C"; }));
    EXPECT_FALSE(feed->weatherUnavailable());
    // The radar still gets 500, and its answer may or may not have been handled yet, so its next
    // retry may or may not be pending. A leftover weather timer would be visible once the radar's
    // is there as well.
    EXPECT_LE(timers.waiting().size(), 1u) << "at most the radar's retry";
}

// Before the first values: "Lade Daten...", then, with no answer after 5 s, that the service is
// slow; once a try has failed "Keine Wetterdaten" beside "Wetterdienst nicht erreichbar" — never
// "Lade Daten..." beside it.
TEST_F(FeedFixture, BeforeTheFirstValuesTheConditionSaysWhatIsGoingOn) {
    struct Case {
        const char* name;
        FakeWebServer::Reply reply;
        // Fires the pending 5 s timer by hand in place of waiting five seconds.
        bool fireSlowNote;
        const char* conditionWhileWaiting;
        const char* conditionAfter;
        bool unavailableAfter;
    };
    // The first rows copy the fixture's weatherReply, so they must be built before the loop starts
    // overwriting it.
    const Case cases[] = {
        {"fast answer", weatherReply, false, "Lade Daten...", "Regen", false},
        {"slow answer",
         {200, weatherReply.body, "application/json", false, 400},
         true,
         "Wetterdienst antwortet noch nicht...",
         "Regen",
         false},
        {"slow failure",
         {503, "", "text/plain", false, 400},
         true,
         "Wetterdienst antwortet noch nicht...",
         "Keine Wetterdaten",
         true},
        {"fast failure", {500, "", "text/plain", false}, false, "Lade Daten...", "Keine Wetterdaten", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTimers timers;
        weatherReply = c.reply;
        auto feed = makeFeed({51.16, 10.45}, timers.timer());
        // Also run on every change signal, so a forbidden combination that lasts only between two
        // updates is caught.
        auto check = [&] {
            EXPECT_FALSE(feed->weather().condition == "Lade Daten..." && feed->weatherUnavailable())
                << "both at once";
        };
        feed->signalChanged().connect(check);
        bool done = false;
        // Runs detached so that the test can look at the feed while the request is still open. The
        // captures live in the lambda and not in the coroutine's frame, so `run` must stay in
        // scope until `done` is set.
        auto run = [&]() -> Task<void> {
            co_await feed->fetchWeather();
            done = true;
        };
        run().detach();
        // The coroutine runs up to its first suspension inside run(), so the 5 s timer is already
        // pending without a turn of the loop.
        const auto slow = timers.waiting(std::chrono::seconds(5));
        ASSERT_EQ(slow.size(), 1u);
        if (c.fireSlowNote) {
            TestTimers::fire(slow.front());
        }
        EXPECT_EQ(feed->weather().condition, c.conditionWhileWaiting);
        EXPECT_FALSE(feed->weatherUnavailable());
        ASSERT_TRUE(runLoopUntil([&] { return done; }));
        EXPECT_EQ(feed->weather().condition, c.conditionAfter);
        EXPECT_EQ(feed->weatherUnavailable(), c.unavailableAfter);
        EXPECT_TRUE(timers.waiting(std::chrono::seconds(5)).empty()) << "the slow note outlived the answer";
        check();
        if (c.unavailableAfter) {
            // A later try that is slow too says nothing new: the service is still down.
            auto retry = timers.waiting(std::chrono::seconds(30));
            ASSERT_EQ(retry.size(), 1u);
            TestTimers::fire(retry.front());
            for (const auto& t : timers.waiting(std::chrono::seconds(5))) {
                TestTimers::fire(t);
            }
            EXPECT_EQ(feed->weather().condition, "Keine Wetterdaten");
            // The second failure doubles the pause from 30 s to 60 s, so a pending 60 s timer
            // shows that the retry has ended.
            ASSERT_TRUE(runLoopUntil([&] { return !timers.waiting(std::chrono::seconds(60)).empty(); }));
            EXPECT_EQ(feed->weather().condition, "Keine Wetterdaten");
            check();
        }
    }
}
