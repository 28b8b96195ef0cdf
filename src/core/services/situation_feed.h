// The tactical monitor's outside data: the current weather at the home location and the newest
// rain-radar frame, fetched at once and every five minutes.
#pragma once

#include "core/services/service_urls.h"
#include "platform/async/retry.h"
#include "platform/async/task.h"
#include "platform/http/web_client.h"
#include "platform/map/web_mercator.h"
#include "platform/util/date_time.h"

#include <sigc++/signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace feldora {

// The text of a WMO weather code.
std::string weatherConditionText(long long code);
// The shortest decimal text that reads back to the same number, with at least one digit after
// the point ("51.16", "52.0").
std::string coordinateText(double value);
// "home_lat" / "home_lon" of the settings when both are decimal numbers; otherwise 51.16 / 10.45
// (a value that is no number is logged).
map::LatLng homeLocation(const std::map<std::string, std::string>& settings);

struct WeatherTexts {
    std::string temperature = "--°C";
    std::string condition = "Lade Daten...";
    std::string wind = "-- km/h";
};

class SituationFeed {
public:
    static constexpr unsigned kRefreshSeconds = 300;
    static constexpr std::int64_t kStaleMicros = 10LL * 60 * 1'000'000;

    // Starts a repeating timer (every kRefreshSeconds) and gives what stops it; injectable for
    // tests. The default uses the main loop.
    using RepeatTimer = std::function<std::function<void()>(std::function<void()> tick)>;
    struct Clock {
        RepeatTimer every300Seconds;
        std::function<DateTime()> now;
        // The pause before another try after a failed refresh; none: no extra tries.
        OneShotTimer after = {};
    };
    // After a failed refresh the next try comes after 30 s, then twice as long each time, up to the
    // regular five minutes; the old values stay meanwhile.
    static constexpr std::chrono::seconds kFirstRetry{30};
    static Clock mainLoopClock();

    SituationFeed(WebClient& web, ServiceUrls urls, map::LatLng home, Clock clock = mainLoopClock());
    ~SituationFeed();
    SituationFeed(const SituationFeed&) = delete;
    SituationFeed& operator=(const SituationFeed&) = delete;

    // Fetches both now and starts the timer.
    void start();
    // The station moved (its location saved in the settings): the weather is fetched for the new
    // place at once. The same place again changes nothing.
    void setHome(map::LatLng home);

    const map::LatLng& home() const { return home_; }
    const WeatherTexts& weather() const { return weather_; }
    const std::optional<std::string>& radarTemplate() const { return radarTemplate_; }
    // Whether the last weather refresh failed (no connection, time limit, a status other than 200,
    // an answer that is not the expected JSON); the screen says "Wetterdienst nicht erreichbar".
    bool weatherUnavailable() const { return weatherBackoff_.failing(); }
    static constexpr const char* kWeatherUnavailable = "Wetterdienst nicht erreichbar";
    // Before the first values the condition reads "Lade Daten..."; when no answer has come after
    // kSlowAfter it says so instead, and once a refresh has failed it reads kNoWeather (never
    // "Lade Daten..." beside "Wetterdienst nicht erreichbar"). Values once shown stay.
    static constexpr std::chrono::seconds kSlowAfter{5};
    static constexpr const char* kWeatherSlow = "Wetterdienst antwortet noch nicht...";
    static constexpr const char* kNoWeather = "Keine Wetterdaten";
    // "Wetterdaten vom HH:mm" once the shown values are older than ten minutes; empty while they
    // are fresh or none has come yet.
    std::string staleNote() const;
    sigc::signal<void()>& signalChanged() { return changed_; }

    Task<void> fetchWeather();
    Task<void> fetchRadar();

private:
    // After a refresh: its success or failure decides the next try and the note.
    void weatherDone(bool ok);
    void radarDone(bool ok);

    WebClient& web_;
    ServiceUrls urls_;
    map::LatLng home_;
    Clock clock_;
    WeatherTexts weather_;
    std::optional<DateTime> weatherTime_;
    std::optional<std::string> radarTemplate_;
    std::function<void()> stopTimer_;
    Backoff weatherBackoff_{kFirstRetry, std::chrono::seconds(kRefreshSeconds)};
    Backoff radarBackoff_{kFirstRetry, std::chrono::seconds(kRefreshSeconds)};
    PendingRetry weatherRetry_;
    PendingRetry weatherSlow_; // says that the first answer is slow
    PendingRetry radarRetry_;
    CancelScope requests_;
    sigc::signal<void()> changed_;
    LifetimeToken alive_;
};

} // namespace feldora
