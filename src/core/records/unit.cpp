/*
 * Converts units to and from their map form, derives changed copies and picks units out of lists.
 * Reading throws a RecordError on an unknown status name or a missing strength instead of filling
 * in a default. A unit's body is never altered once built: copy changes its own Fields and wraps
 * them in a new unit, while the selectors return new lists whose units share their bodies with the
 * input. Status texts and colours come from one table indexed by the enum value.
 */
#include "core/records/unit.h"

#include <algorithm>

namespace feldora {

namespace {
struct FmsInfo {
    std::string_view name;
    std::string_view label;
    std::uint32_t color;
};
// Rows must stand in the order of FmsStatus, because fmsIndex serves as the row number. The names
// are also what toMap stores, so after renaming one, fmsFromName no longer finds it in maps
// written earlier.
constexpr std::array<FmsInfo, 6> kFms = {{
    {"status1ReadyRadio", "Frei unter Funk", 0xFF2ECC71},
    {"status2ReadyStation", "Frei auf Wache", 0xFF27AE60},
    {"status3Assigned", "Einsatz übernommen", 0xFFF1C40F},
    {"status4OnScene", "Einsatzort an", 0xFFE74C3C},
    {"status5RequestSpeak", "Sprechfunk", 0xFF3498DB},
    {"status6OutOfService", "Außer Dienst", 0xFF7F8C8D},
}};
} // namespace

std::string_view fmsName(FmsStatus s) {
    return kFms[fmsIndex(s)].name;
}
std::string_view fmsLabel(FmsStatus s) {
    return kFms[fmsIndex(s)].label;
}
std::uint32_t fmsColor(FmsStatus s) {
    return kFms[fmsIndex(s)].color;
}

std::optional<FmsStatus> fmsFromName(std::string_view name) {
    for (FmsStatus s : kAllFmsStatuses) {
        if (fmsName(s) == name) {
            return s;
        }
    }
    return std::nullopt;
}

// Takes the zero-based enum position, not the number from fmsNumber: 0 is status 1, 5 is status 6,
// and -1 or 6 gives nullopt.
std::optional<FmsStatus> fmsFromIndex(long long index) {
    if (index < 0 || index >= static_cast<long long>(kAllFmsStatuses.size())) {
        return std::nullopt;
    }
    return kAllFmsStatuses[static_cast<size_t>(index)];
}

UnitStrength UnitStrength::fromMap(const Value& map) {
    fields::requireMap(map, "strength");
    return UnitStrength(int(fields::requireInt(map, "total")), int(fields::requireInt(map, "youth")),
                        int(fields::requireInt(map, "agt")));
}

Value UnitStrength::toMap() const {
    Value m = mapWithRoom(3);
    m["total"] = total_;
    m["youth"] = youth_;
    m["agt"] = agt_;
    return m;
}

std::string UnitStrength::formatted() const {
    return std::to_string(total_) + " (AGT: " + std::to_string(agt_) + ")";
}

Unit Unit::fromMap(const Value& map) {
    fields::requireMap(map, "Fahrzeug");
    Fields f;
    f.id = fields::requireString(map, "id");
    f.callsign = fields::requireString(map, "callsign");
    f.vehicleType = fields::requireString(map, "vehicleType");
    std::string status = fields::requireString(map, "currentStatus");
    auto fms = fmsFromName(status);
    if (!fms) {
        throw RecordError("Unbekannter FMS-Status: " + status);
    }
    f.currentStatus = *fms;
    // Without the key, the status counts as set at the moment of reading, so two reads of one such
    // map can give unequal units.
    if (map.contains("statusTimestamp")) {
        f.statusTimestamp = DateTime::parse(fields::requireString(map, "statusTimestamp"));
    } else {
        f.statusTimestamp = DateTime::now();
    }
    auto it = map.find("strength");
    // A missing key and a null get the same message, which names the field; the end check must
    // come first, since `it` may not be dereferenced there.
    if (it == map.end() || it->is_null()) {
        throw RecordError("Pflichtfeld \"strength\" fehlt");
    }
    f.strength = UnitStrength::fromMap(*it);
    f.assignedIncidentId = fields::optionalString(map, "assignedIncidentId");
    f.latitude = fields::optionalReal(map, "latitude");
    f.longitude = fields::optionalReal(map, "longitude");
    f.pagerLoop = fields::optionalString(map, "pagerLoop");
    return Unit(std::move(f));
}

Value Unit::toMap() const {
    // The local f_ hides the member of the same name and is the body itself, not the pointer to
    // it.
    const Fields& f_ = *this->f_;
    Value m = mapWithRoom(10);
    m["id"] = f_.id;
    m["callsign"] = f_.callsign;
    m["vehicleType"] = f_.vehicleType;
    m["currentStatus"] = fmsName(f_.currentStatus);
    m["statusTimestamp"] = f_.statusTimestamp.toIsoString();
    m["strength"] = f_.strength.toMap();
    // The optional fields keep their keys even when empty, so the map has the same ten keys for
    // every unit.
    m["assignedIncidentId"] = fields::orNull(f_.assignedIncidentId);
    m["latitude"] = fields::orNull(f_.latitude);
    m["longitude"] = fields::orNull(f_.longitude);
    m["pagerLoop"] = fields::orNull(f_.pagerLoop);
    return m;
}

Unit Unit::copy(const CopyArgs& args) const {
    Fields f = *f_;
    if (args.currentStatus) {
        // Setting status 3 on a unit already in status 3 keeps the time at which it first got
        // there.
        if (*args.currentStatus != f_->currentStatus) {
            f.statusTimestamp = DateTime::now();
        }
        f.currentStatus = *args.currentStatus;
    }
    // Clearing has its own flag because an empty assignedIncidentId means "leave the binding as it
    // is"; when both are given, clearing wins.
    if (args.clearAssignment) {
        f.assignedIncidentId.reset();
    } else if (args.assignedIncidentId) {
        f.assignedIncidentId = args.assignedIncidentId;
    }
    return Unit(std::move(f));
}

// Groups in a single pass, where boundUnitsOf would go through the whole list once per incident.
// An incident without units has no entry, so a lookup must allow for a missing key.
std::unordered_map<std::string, std::vector<Unit>> unitsByIncident(const std::vector<Unit>& units) {
    std::unordered_map<std::string, std::vector<Unit>> bound;
    for (const Unit& u : units) {
        if (u.assignedIncidentId()) {
            bound[*u.assignedIncidentId()].push_back(u);
        }
    }
    return bound;
}

std::vector<Unit> boundUnitsOf(const std::string& incidentId, const std::vector<Unit>& units) {
    std::vector<Unit> out;
    for (const Unit& u : units) {
        // An empty optional equals no string, so unbound units are left out even when incidentId
        // is empty.
        if (u.assignedIncidentId() == incidentId) {
            out.push_back(u);
        }
    }
    return out;
}

bool hasBoundUnits(const std::string& incidentId, const std::vector<Unit>& units) {
    return std::any_of(units.begin(), units.end(),
                       [&](const Unit& u) { return u.assignedIncidentId() == incidentId; });
}

std::vector<Unit> freeUnits(const std::vector<Unit>& units) {
    std::vector<Unit> out;
    for (const Unit& u : units) {
        // Both conditions are needed: a unit can be in status 1 or 2 and still be bound to an
        // incident.
        if (!u.assignedIncidentId() && (u.currentStatus() == FmsStatus::status1ReadyRadio ||
                                        u.currentStatus() == FmsStatus::status2ReadyStation)) {
            out.push_back(u);
        }
    }
    return out;
}

// Sorts its own copy of the list, so the caller's order stays. Byte order puts "10" before "9".
std::vector<Unit> unitsByCallsign(std::vector<Unit> units) {
    std::stable_sort(units.begin(), units.end(),
                     [](const Unit& a, const Unit& b) { return a.callsign() < b.callsign(); });
    return units;
}

} // namespace feldora
