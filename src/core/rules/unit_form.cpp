/*
 * Turns the vehicle dialog's typed texts into a unit and back, and lists what keeps a form from
 * being stored. The checks and the conversion share the same number readers, so a text is judged
 * by the value that would be stored. The conversion itself refuses nothing, so the problem list
 * has to be empty first.
 */
#include "core/rules/unit_form.h"

#include "platform/util/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace feldora {

namespace {
// The whole text must be an int: "8" gives 8, while "", "8 ", "+8", "8.5" and a number too large
// for int give 0.
int integerOrZero(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// "51.8", and as German users type it, "51,8".
std::optional<double> decimalOrNone(std::string text) {
    // A lone comma counts as the decimal sign only when there is no point. "1,234.5" stays as it
    // is and then fails the full-length check.
    if (text.find('.') == std::string::npos && std::count(text.begin(), text.end(), ',') == 1) {
        std::replace(text.begin(), text.end(), ',', '.');
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which are no positions.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Writes the shortest digits that read back as the same value, with a point in any locale, so
// decimalOrNone gets the identical position from an unchanged form.
std::string decimalText(double value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}
} // namespace

Unit unitFromForm(const UnitFormInput& input, const std::optional<Unit>& existing, const std::string& newId) {
    Unit::Fields f;
    f.id = existing ? existing->id() : newId;
    f.callsign = input.callsign.empty() ? "Unbekannt" : input.callsign;
    f.vehicleType = input.vehicleType.empty() ? "KFZ" : input.vehicleType;
    f.strength = UnitStrength(integerOrZero(input.total), 0, integerOrZero(input.agt));
    f.latitude = decimalOrNone(input.latitude);
    f.longitude = decimalOrNone(input.longitude);
    f.pagerLoop = trimmed(input.pagerLoop);
    f.currentStatus = existing ? existing->currentStatus() : FmsStatus::status2ReadyStation;
    f.statusTimestamp = existing ? existing->statusTimestamp() : DateTime::now();
    f.assignedIncidentId = existing ? existing->assignedIncidentId() : std::nullopt;
    return Unit(std::move(f));
}

std::vector<std::pair<std::string, std::string>> unitFormProblems(const UnitFormInput& input) {
    std::vector<std::pair<std::string, std::string>> problems;
    const int total = integerOrZero(input.total);
    const int agt = integerOrZero(input.agt);
    if (total < 0) {
        problems.emplace_back("Gesamt", "Die Besatzung kann nicht negativ sein.");
    } else if (total > kMaxCrew) {
        problems.emplace_back("Gesamt",
                              "Ein Fahrzeug fasst höchstens " + std::to_string(kMaxCrew) + " Personen.");
    }
    if (agt < 0) {
        problems.emplace_back("davon AGT", "Die Zahl der AGT kann nicht negativ sein.");
    } else if (agt > total && total >= 0) {
        // A negative total is reported alone, without this follow-on message. With total "" (read
        // as 0) and AGT "2" it does appear, naming Gesamt 0.
        problems.emplace_back("davon AGT", "Es kann nicht mehr AGT als Besatzung geben (Gesamt " +
                                               std::to_string(total) + ").");
    }
    // An unreadable or empty latitude is none here and passes; exactly 90 passes too.
    if (std::optional<double> latitude = decimalOrNone(input.latitude);
        latitude && std::fabs(*latitude) > 90) {
        problems.emplace_back("Latitude", "Der Breitengrad liegt zwischen -90 und 90.");
    }
    if (std::optional<double> longitude = decimalOrNone(input.longitude);
        longitude && std::fabs(*longitude) > 180) {
        problems.emplace_back("Longitude", "Der Längengrad liegt zwischen -180 und 180.");
    }
    return problems;
}

UnitFormInput formFromUnit(const Unit& unit) {
    // Filled by position: the order must follow UnitFormInput, whose fields are all strings, so a
    // swap would still compile.
    return UnitFormInput{unit.callsign(),
                         unit.vehicleType(),
                         std::to_string(unit.strength().total()),
                         std::to_string(unit.strength().agt()),
                         unit.latitude() ? decimalText(*unit.latitude()) : "",
                         unit.longitude() ? decimalText(*unit.longitude()) : "",
                         unit.pagerLoop().value_or("")};
}

} // namespace feldora
