/*
 * Picks the prepared incidents that carry a timed alarm, words the time left until one goes off,
 * and turns a typed time into a moment and back into text. No clock is read and nothing is kept
 * between calls: each result follows from the arguments, with the caller passing `now`. planLine
 * builds on countdownText and needs an incident that plannedIncidents would let through. What
 * alarmTimeText writes is in a form that parseAlarmTime reads.
 */
#include "core/rules/plan_rules.h"

#include "platform/util/text.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace feldora {

namespace {
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;

std::string twoDigits(long long v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02lld", v);
    return buffer;
}
} // namespace

std::vector<Incident> plannedIncidents(const std::vector<Incident>& incidents) {
    std::vector<Incident> planned;
    for (const Incident& incident : incidents) {
        if (incident.status() == IncidentStatus::dispatched && incident.plannedAlarm()) {
            planned.push_back(incident);
        }
    }
    // The comparison may use plannedAlarm() unchecked because the loop above let only incidents
    // with one through. The numbers compare as text.
    std::stable_sort(planned.begin(), planned.end(), [](const Incident& a, const Incident& b) {
        if (a.plannedAlarm()->alarmAt != b.plannedAlarm()->alarmAt) {
            return a.plannedAlarm()->alarmAt < b.plannedAlarm()->alarmAt;
        }
        return a.incidentNumber() < b.incidentNumber();
    });
    return planned;
}

std::string countdownText(const DateTime& alarmAt, const DateTime& now) {
    if (alarmAt <= now) {
        return "fällig";
    }
    // Counted in whole seconds, rounded up: "in 00:01 min" until the very moment.
    const long long seconds = (alarmAt.micros() - now.micros() + kSecond - 1) / kSecond;
    // With 90.5 s left, 91 are counted and the text is "in 01:31 min"; 3599.2 s round up to 3600
    // and already take the hour form, "in 1 h 00 min".
    if (seconds < 3600) {
        return "in " + twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60) + " min";
    }
    // Seconds beyond the full minute are dropped here: 7530 s reads "in 2 h 05 min".
    return "in " + std::to_string(seconds / 3600) + " h " + twoDigits((seconds % 3600) / 60) + " min";
}

std::string planLine(const Incident& incident, const DateTime& now) {
    // Used unchecked: the incident must have a timed alarm.
    const DateTime& at = incident.plannedAlarm()->alarmAt;
    return at.format("HH:mm") + " Uhr · " + incident.incidentNumber() + " " + incident.keyword() + " · " +
           countdownText(at, now);
}

std::optional<DateTime> parseAlarmTime(const std::string& typed, const DateTime& now) {
    const std::string text = trimmed(typed);
    // regex_match wants the whole text, so "10:15 Uhr" fits neither pattern. The limited digit
    // counts also keep every stoi below within int.
    static const std::regex timeOnly(R"((\d{1,2}):(\d{2})(?::(\d{2}))?)");
    static const std::regex withDate(R"((\d{1,2})\.(\d{1,2})\.(\d{4}) +(\d{1,2}):(\d{2}))");
    std::smatch m;
    auto valid = [](int h, int min, int s) {
        return h >= 0 && h < 24 && min >= 0 && min < 60 && s >= 0 && s < 60;
    };
    if (std::regex_match(text, m, timeOnly)) {
        const int h = std::stoi(m[1]);
        const int min = std::stoi(m[2]);
        // The seconds group is empty for "10:15", and stoi would throw on empty text.
        const int s = m[3].matched ? std::stoi(m[3]) : 0;
        if (!valid(h, min, s)) {
            return std::nullopt;
        }
        // The second remainder keeps the time of day between 0 and kDay - 1 even for negative
        // micros(), where % alone gives a negative result.
        const std::int64_t midnight = now.micros() - ((now.micros() % kDay) + kDay) % kDay;
        DateTime at = DateTime::fromMicros(midnight + ((h * 60LL + min) * 60 + s) * kSecond);
        // A time equal to `now` counts as passed. At 14:30, "10:15" lies 36,900 s after midnight
        // and so moves on to tomorrow.
        if (at <= now) {
            at = DateTime::fromMicros(at.micros() + kDay);
        }
        return at;
    }
    if (std::regex_match(text, m, withDate)) {
        const int day = std::stoi(m[1]);
        const int month = std::stoi(m[2]);
        const int year = std::stoi(m[3]);
        const int h = std::stoi(m[4]);
        const int min = std::stoi(m[5]);
        if (!valid(h, min, 0) || month < 1 || month > 12 || day < 1 || day > 31) {
            return std::nullopt;
        }
        const DateTime at = DateTime::fromParts(year, month, day, h, min, 0);
        // A day the month does not have (31.04.) comes out as another day: not this one.
        if (at.format("dd.MM.yyyy") != twoDigits(day) + "." + twoDigits(month) + "." + std::to_string(year)) {
            return std::nullopt;
        }
        return at;
    }
    return std::nullopt;
}

std::string alarmTimeText(const DateTime& alarmAt, const DateTime& now) {
    if (alarmAt.format("dd.MM.yyyy") == now.format("dd.MM.yyyy")) {
        return alarmAt.format("HH:mm");
    }
    // Seconds are left out in both forms, so a time of 10:15:30 reads as 10:15.
    return alarmAt.format("dd.MM.yyyy HH:mm");
}

} // namespace feldora
