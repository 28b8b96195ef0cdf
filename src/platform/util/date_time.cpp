/*
 * Converts between a count of microseconds on the local calendar and calendar fields or text. Text
 * and clock readings are broken into fields and pass through fromParts to become a count; for
 * output, split turns the count back into fields, which toIsoString and format write out. Zone
 * rules enter only where now() asks the system for local time, so parsing and printing never shift
 * a value. currentEpochMillis stands apart and counts from the UTC epoch.
 */
#include "platform/util/date_time.h"

#include "platform/util/value.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace feldora {

namespace {
using namespace std::chrono;

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;

struct Parts {
    int year, month, day, hour, minute, second, micro;
};

// Rounds down to the day, because C++ division rounds toward zero and would leave a negative time
// of day before 1970. For -1, days 0 and rest -1 become day -1 and rest 86399999999, which is
// 1969-12-31T23:59:59.999999.
Parts split(std::int64_t micros) {
    std::int64_t days = micros / kMicrosPerDay;
    std::int64_t rest = micros % kMicrosPerDay;
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    std::int64_t secs = rest / 1'000'000;
    return Parts{int(ymd.year()),      int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                 int(secs / 3600),     int(secs / 60 % 60),        int(secs % 60),
                 int(rest % 1'000'000)};
}

// Reads exactly n digits, without sign or blanks. It checks the length itself, so callers may
// probe past the end, and out changes only on success.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) {
        return false;
    }
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}
} // namespace

DateTime DateTime::fromParts(int year, int month, int day, int hour, int minute, int second, int micro) {
    // The fields are not checked here: tryParse validates them first, and now() takes them from
    // localtime_r.
    auto d = sys_days{year_month_day{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                     std::chrono::day{unsigned(day)}}};
    std::int64_t micros = std::int64_t(d.time_since_epoch().count()) * kMicrosPerDay +
                          (std::int64_t(hour) * 3600 + minute * 60 + second) * 1'000'000LL + micro;
    return DateTime(micros);
}

DateTime DateTime::now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    return fromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec, int(tv.tv_usec));
}

std::optional<DateTime> DateTime::tryParse(std::string_view s) {
    int y, mo, d, h, mi, sec = 0;
    // The size test must precede the direct s[4] to s[13] accesses. 16 is the length of
    // "2025-05-17T14:03", so the seconds may be missing.
    if (!digits(s, 0, 4, y) || s.size() < 16 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, mi)) {
        return std::nullopt;
    }
    size_t pos = 16;
    int micro = 0;
    if (pos < s.size() && s[pos] == ':') {
        if (!digits(s, pos + 1, 2, sec)) {
            return std::nullopt;
        }
        pos += 3;
        if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
            ++pos;
            size_t n = 0;
            // The first fraction digit is worth 100000 microseconds: ".12" gives 100000 + 20000 =
            // 120000. Digits after the sixth are consumed but dropped, not rounded.
            int scale = 100000;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                if (n < 6) {
                    micro += (s[pos] - '0') * scale;
                    scale /= 10;
                }
                ++pos;
                ++n;
            }
            if (n == 0) {
                return std::nullopt;
            }
        }
    }
    // Anything left over, such as a trailing "Z", rejects the whole text.
    if (pos != s.size()) {
        return std::nullopt;
    }
    // ok() knows month lengths and leap years, so 30 February fails here although its digits were
    // fine.
    year_month_day ymd{std::chrono::year{y}, std::chrono::month{unsigned(mo)}, std::chrono::day{unsigned(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) {
        return std::nullopt;
    }
    return fromParts(y, mo, d, h, mi, sec, micro);
}

DateTime DateTime::parse(std::string_view text) {
    if (auto dt = tryParse(text)) {
        return *dt;
    }
    throw RecordError("Ungültiges Datumsformat: " + std::string(text));
}

std::string DateTime::toIsoString() const {
    // Written digit by digit: snapshots hold a hundred thousand of these.
    const Parts p = split(micros_);
    // 120000 microseconds print as ".120", while 120500 need all six digits, ".120500".
    const bool millis = p.micro % 1000 == 0;
    char buf[27];
    // Fills from the right and pads with zeros. No terminator is written, so the returns below
    // pass the length, 23 or 26.
    auto put = [&buf](int at, int value, int width) {
        for (int i = at + width - 1; i >= at; --i) {
            buf[i] = char('0' + value % 10);
            value /= 10;
        }
    };
    if (p.year < 0 || p.year > 9999) {
        // Outside the four-digit years: the general way.
        char wide[48];
        std::snprintf(wide, sizeof wide, "%04d-%02d-%02dT%02d:%02d:%02d.%06d", p.year, p.month, p.day, p.hour,
                      p.minute, p.second, p.micro);
        // Cuts the last three digits, known to be zeros, to match the short form.
        return millis ? std::string(wide, std::strlen(wide) - 3) : std::string(wide);
    }
    put(0, p.year, 4);
    buf[4] = '-';
    put(5, p.month, 2);
    buf[7] = '-';
    put(8, p.day, 2);
    buf[10] = 'T';
    put(11, p.hour, 2);
    buf[13] = ':';
    put(14, p.minute, 2);
    buf[16] = ':';
    put(17, p.second, 2);
    buf[19] = '.';
    if (millis) {
        put(20, p.micro / 1000, 3);
        return std::string(buf, 23);
    }
    put(20, p.micro, 6);
    return std::string(buf, 26);
}

std::string DateTime::format(std::string_view pattern) const {
    Parts p = split(micros_);
    std::string out;
    char buf[8];
    for (size_t i = 0; i < pattern.size();) {
        // Tokens are case-sensitive: MM is the month, mm the minute. A match moves i past the
        // token, and the || chain stops there, so each pass replaces one token or copies one
        // character.
        auto take = [&](std::string_view token, int value, const char* fmt) {
            if (pattern.substr(i, token.size()) != token) {
                return false;
            }
            std::snprintf(buf, sizeof buf, fmt, value);
            out += buf;
            i += token.size();
            return true;
        };
        if (take("yyyy", p.year, "%04d") || take("dd", p.day, "%02d") || take("MM", p.month, "%02d") ||
            take("HH", p.hour, "%02d") || take("mm", p.minute, "%02d") || take("ss", p.second, "%02d")) {
            continue;
        }
        out += pattern[i++];
    }
    return out;
}

std::int64_t currentEpochMillis() {
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace feldora
