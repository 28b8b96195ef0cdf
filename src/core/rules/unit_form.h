// The vehicle dialog's storing rules.
#pragma once

#include "core/records/unit.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace feldora {

struct UnitFormInput {
    std::string callsign, vehicleType, total, agt, latitude, longitude, pagerLoop;
};

// The unit to store: texts as typed ("Unbekannt" / "KFZ" when empty), integers 0 when unreadable,
// positions none unless a decimal number (with a point, or a German decimal comma), pager loop trimmed, youth
// 0; status, time and binding kept from `existing`, or status 2 now and unbound for a new unit.
Unit unitFromForm(const UnitFormInput& input, const std::optional<Unit>& existing, const std::string& newId);

// The most people a vehicle carries: a group (1/8) in its crew cab.
inline constexpr int kMaxCrew = 9;

// What keeps the dialog from storing: the label of each field in question with the message shown
// under it, in the order of the fields. Refused are a crew below 0 or above kMaxCrew, AGT above
// the total, a latitude outside -90…90 and a longitude outside -180…180; texts that are no number
// are not refused (they are stored as 0 or as no position).
std::vector<std::pair<std::string, std::string>> unitFormProblems(const UnitFormInput& input);

// The dialog's fields for an existing unit.
UnitFormInput formFromUnit(const Unit& unit);

} // namespace feldora
