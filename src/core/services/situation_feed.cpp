/*
 * Keeps the monitor's weather texts and radar tile template up to date. start() fetches both at
 * once and then on a repeating timer; a fetch runs as a detached coroutine and reports to
 * weatherDone or radarDone, where a failure sets up a retry after the pause its backoff gives and
 * a success cancels it. Results land in members, and changed_ tells the listeners. After waiting,
 * a fetch checks its watch on alive_, because the feed may be gone.
 */
#include "core/services/situation_feed.h"

#include "platform/util/log.h"
#include "platform/util/value.h"

#include <glib.h>

#include <cmath>
#include <cstdio>

namespace feldora {

// Codes between the ranges, such as 56, and negative ones fall through to the last line;
// everything from 95 up counts as a thunderstorm.
std::string weatherConditionText(long long code) {
    if (code == 0) {
        return "Klarer Himmel";
    }
    if (code >= 1 && code <= 3) {
        return "Leicht bewölkt";
    }
    if (code >= 45 && code <= 48) {
        return "Nebel / Reif";
    }
    if (code >= 51 && code <= 55) {
        return "Nieselregen";
    }
    if (code >= 61 && code <= 65) {
        return "Regen";
    }
    if (code >= 71 && code <= 75) {
        return "Schneefall";
    }
    if (code >= 80 && code <= 82) {
        return "Regenschauer";
    }
    if (code >= 95) {
        return "Gewitter";
    }
    return "Wechselhaft";
}

std::string coordinateText(double value) {
    char buf[40];
    // Takes the fewest decimals that read back as the same double: 51.16 fails as "51.2" and ends
    // at "51.16", while 10 ends at "10.0". The GLib calls keep the point whatever the locale.
    for (int digits = 1; digits <= 17; ++digits) {
        g_ascii_formatd(buf, sizeof buf, ("%." + std::to_string(digits) + "f").c_str(), value);
        if (g_ascii_strtod(buf, nullptr) == value) {
            break;
        }
    }
    // Trailing zeros beyond the first digit after the point go.
    std::string text = buf;
    // Matters when no length matched: 1e-20 comes out as seventeen zeros after the point and is
    // cut to "0.0".
    while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') {
        text.pop_back();
    }
    return text;
}

namespace {
std::optional<double> decimalSetting(const std::map<std::string, std::string>& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = g_ascii_strtod(it->second.c_str(), &end);
    // The whole text must be a finite number: "51,8" stops at the comma and is refused, as is
    // "nan".
    if (it->second.empty() || *end != '\0' || !std::isfinite(value)) {
        logLine("[Taktischer Monitor] Heimatposition \"" + std::string(key) +
                "\" ist keine Zahl: " + it->second);
        return std::nullopt;
    }
    return value;
}
} // namespace

map::LatLng homeLocation(const std::map<std::string, std::string>& settings) {
    auto lat = decimalSetting(settings, "home_lat");
    auto lon = decimalSetting(settings, "home_lon");
    // One coordinate alone isn't used: mixed with a default it would name a place nobody entered.
    if (lat && lon) {
        return {*lat, *lon};
    }
    return {51.16, 10.45};
}

SituationFeed::Clock SituationFeed::mainLoopClock() {
    return Clock{[](std::function<void()> tick) -> std::function<void()> {
                     // The timer source owns this copy of tick and deletes it when the source is
                     // removed.
                     auto* fn = new std::function<void()>(std::move(tick));
                     guint id = g_timeout_add_seconds_full(
                         G_PRIORITY_DEFAULT, kRefreshSeconds,
                         [](gpointer data) -> gboolean {
                             (*static_cast<std::function<void()>*>(data))();
                             return G_SOURCE_CONTINUE;
                         },
                         fn, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
                     return [id] {
                         g_source_remove(id);
                     };
                 },
                 [] { return DateTime::now(); }, mainLoopTimer()};
}

SituationFeed::SituationFeed(WebClient& web, ServiceUrls urls, map::LatLng home, Clock clock)
    : web_(web), urls_(std::move(urls)), home_(home), clock_(std::move(clock)) {}

SituationFeed::~SituationFeed() {
    if (stopTimer_) {
        stopTimer_();
    }
}

// Call it once: stopTimer_ holds a single timer, the one the destructor stops.
void SituationFeed::start() {
    fetchRadar().detach();
    fetchWeather().detach();
    stopTimer_ = clock_.every300Seconds([this, watch = alive_.watch()] {
        if (watch) {
            fetchRadar().detach();
            fetchWeather().detach();
        }
    });
}

void SituationFeed::setHome(map::LatLng home) {
    if (home.latitude == home_.latitude && home.longitude == home_.longitude) {
        return;
    }
    // Only the weather request depends on the home position, so the radar isn't fetched again.
    home_ = home;
    fetchWeather().detach();
}

std::string SituationFeed::staleNote() const {
    // Without a first success there is no time to name, so the note is empty; an age of exactly
    // kStaleMicros still counts as fresh.
    if (!weatherTime_ || clock_.now().micros() - weatherTime_->micros() <= kStaleMicros) {
        return {};
    }
    return "Wetterdaten vom " + weatherTime_->format("HH:mm");
}

Task<void> SituationFeed::fetchWeather() {
    auto watch = alive_.watch();
    bool ok = false;
    // Armed only until the first weather has arrived, to say that the answer is slow. Retries come
    // through here too, hence the check for one already pending.
    if (!weatherTime_ && clock_.after && !weatherSlow_.pending()) {
        weatherSlow_.start(clock_.after, kSlowAfter, [this] {
            // After a failure the text is kNoWeather, and a slow retry must not replace it.
            if (!weatherTime_ && !weatherBackoff_.failing()) {
                weather_.condition = kWeatherSlow;
                changed_.emit();
            }
        });
    }
    try {
        WebRequest request;
        request.url = urls_.weather + "/v1/forecast";
        request.query = {{"latitude", coordinateText(home_.latitude)},
                         {"longitude", coordinateText(home_.longitude)},
                         {"current", "temperature_2m,weather_code,wind_speed_10m"}};
        request.literalInQuery = ","; // the list of values, as Open-Meteo documents it
        WebResponse response = co_await web_.get(std::move(request), &requests_);
        // The feed may have been destroyed during the wait; no member may be touched before this
        // check.
        if (!watch) {
            co_return;
        }
        if (response.status == 200) {
            Value body = Value::parse(response.body);
            const Value& current = body.at("current");
            const Value& temperature = current.at("temperature_2m");
            const Value& wind = current.at("wind_speed_10m");
            const Value& code = current.at("weather_code");
            if (!temperature.is_number() || !wind.is_number() || !code.is_number_integer()) {
                throw std::invalid_argument("Werte haben den falschen Typ");
            }
            // Replaced as a whole once all three values are checked, so a bad answer keeps the
            // previous texts.
            weather_ = WeatherTexts{temperature.dump() + "°C", weatherConditionText(code.get<long long>()),
                                    wind.dump() + " km/h"};
            weatherTime_ = clock_.now();
            ok = true;
            changed_.emit();
        }
    } catch (const WebError& e) {
        if (!watch || e.kind() == WebError::Kind::cancelled) {
            co_return; // the monitor is going
        }
        logLine(std::string("[Weather-API] Fehler beim Abrufen der Wetterdaten: ") + e.what());
    } catch (...) {
        logLine("[Weather-API] Fehler beim Abrufen der Wetterdaten: " + currentErrorText());
    }
    if (watch) {
        weatherDone(ok);
    }
}

Task<void> SituationFeed::fetchRadar() {
    auto watch = alive_.watch();
    bool ok = false;
    try {
        WebRequest request;
        request.url = urls_.radar + "/public/weather-maps.json";
        WebResponse response = co_await web_.get(std::move(request), &requests_);
        if (!watch) {
            co_return;
        }
        if (response.status == 200) {
            Value body = Value::parse(response.body);
            const Value& past = body.at("radar").at("past");
            if (!past.is_array()) {
                throw std::invalid_argument("\"radar\".\"past\" ist keine Liste");
            }
            // An empty list is a valid answer: no retry, and the template in use stays.
            ok = true;
            if (!past.empty()) {
                const std::string path = past.back().at("path").get<std::string>();
                // The base has no trailing slash, so path must bring its own leading one. {z}, {x}
                // and {y} stay in the text as placeholders.
                radarTemplate_ = urls_.radarTile + path + "/256/{z}/{x}/{y}/2/1_1.png";
                logLine("[Radar-Monitor] Kachel-Template aktualisiert: " + *radarTemplate_);
                changed_.emit();
            }
        }
    } catch (const WebError& e) {
        if (!watch || e.kind() == WebError::Kind::cancelled) {
            co_return;
        }
        logLine(std::string("[Radar-Monitor] Fehler beim Abruf der Radar-Daten: ") + e.what());
    } catch (...) {
        // ok is already true when the last entry turns out to have no "path".
        ok = false;
        logLine("[Radar-Monitor] Fehler beim Abruf der Radar-Daten: " + currentErrorText());
    }
    if (watch) {
        radarDone(ok);
    }
}

void SituationFeed::weatherDone(bool ok) {
    // Read before reset() or next() can change it, for the comparison at the end.
    const bool wasFailing = weatherBackoff_.failing();
    weatherSlow_.cancel();
    if (!ok && !weatherTime_) {
        // Only without any earlier result; later failures leave the old values standing, and
        // staleNote tells their age.
        weather_.condition = kNoWeather;
    }
    if (ok) {
        weatherBackoff_.reset();
        weatherRetry_.cancel();
    } else {
        weatherRetry_.start(clock_.after, weatherBackoff_.next(), [this] { fetchWeather().detach(); });
    }
    // Repeated failures don't notify the listeners again, only a change between failing and
    // working does.
    if (wasFailing != weatherBackoff_.failing()) {
        changed_.emit();
    }
}

void SituationFeed::radarDone(bool ok) {
    if (ok) {
        radarBackoff_.reset();
        radarRetry_.cancel();
    } else {
        // The regular timer goes on beside this retry; if its fetch succeeds first, the retry is
        // cancelled.
        radarRetry_.start(clock_.after, radarBackoff_.next(), [this] { fetchRadar().detach(); });
    }
}

} // namespace feldora
