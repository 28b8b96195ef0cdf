// Local wall-clock date-times, as the records keep them: microseconds, no zone.
// Text form: 2025-05-17T14:03:09.120 (three fraction digits; six when the microseconds are not 0).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace feldora {

class DateTime {
public:
    DateTime() = default;
    static DateTime fromMicros(std::int64_t micros) { return DateTime(micros); }
    static DateTime fromParts(int year, int month, int day, int hour, int minute, int second, int micro = 0);
    // The current local wall-clock time.
    static DateTime now();
    // Parses the text form (also without fraction or with one to six fraction digits, and with a
    // space instead of the T); nullopt for anything else.
    static std::optional<DateTime> tryParse(std::string_view text);
    // Like tryParse, but throws RecordError naming the text.
    static DateTime parse(std::string_view text);

    std::string toIsoString() const;
    // "dd.MM.yyyy HH:mm:ss" style patterns: dd MM yyyy HH mm ss are replaced, the rest is kept.
    std::string format(std::string_view pattern) const;

    std::int64_t micros() const { return micros_; }
    auto operator<=>(const DateTime&) const = default;

private:
    explicit DateTime(std::int64_t micros) : micros_(micros) {}
    std::int64_t micros_ = 0; // since 1970-01-01T00:00 of the local calendar
};

// Milliseconds since 1970-01-01 UTC.
std::int64_t currentEpochMillis();

} // namespace feldora
