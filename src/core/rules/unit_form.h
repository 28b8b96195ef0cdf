// The vehicle dialog's storing rules.
#pragma once

#include "core/records/unit.h"

#include <optional>
#include <string>

namespace feldora {

struct UnitFormInput {
    std::string callsign, vehicleType, total, agt, latitude, longitude, pagerLoop;
};

// The unit to store: texts as typed ("Unbekannt" / "KFZ" when empty), integers 0 when unreadable,
// positions none unless a decimal number (with a point, or a German decimal comma), pager loop trimmed, youth
// 0; status, time and binding kept from `existing`, or status 2 now and unbound for a new unit.
Unit unitFromForm(const UnitFormInput& input, const std::optional<Unit>& existing, const std::string& newId);

// The dialog's fields for an existing unit.
UnitFormInput formFromUnit(const Unit& unit);

} // namespace feldora
