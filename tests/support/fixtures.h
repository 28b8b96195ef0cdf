// Small record fixtures shared by the tests.
#pragma once

#include "core/records/alarm_loop.h"
#include "core/records/incident.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"

#include <string>
#include <vector>

namespace feldora::test {

// Every field a test leaves out gets a fixed value, the status time included (14:03:09.120 on 17
// May 2025), so nothing in the fixture depends on the clock and two calls with equal arguments
// fill equal fields.
inline Unit makeUnit(const std::string& id, const std::string& callsign,
                     FmsStatus status = FmsStatus::status2ReadyStation,
                     std::optional<std::string> incident = std::nullopt,
                     DateTime statusSince = DateTime::fromParts(2025, 5, 17, 14, 3, 9, 120000)) {
    Unit::Fields f;
    f.id = id;
    f.callsign = callsign;
    f.vehicleType = "HLF 20";
    f.currentStatus = status;
    f.strength = UnitStrength(9, 0, 4);
    f.statusTimestamp = statusSince;
    f.assignedIncidentId = std::move(incident);
    f.pagerLoop = "Schleife 1";
    return Unit(std::move(f));
}

// Only id and number are required. The remaining fields are constant, so a test that checks them
// can rely on the literals below.
inline Incident makeIncident(const std::string& id, const std::string& number,
                             IncidentStatus status = IncidentStatus::dispatched, std::vector<Unit> units = {},
                             std::optional<std::string> channel = std::nullopt) {
    Incident::Fields f;
    f.id = id;
    f.incidentNumber = number;
    f.keyword = "B3 Wohnungsbrand";
    f.address = "Hauptstraße 1, Musterstadt";
    f.priority = IncidentPriority::high;
    f.reporter = "Nachbar";
    f.remarks = "";
    f.status = status;
    f.radioChannelId = std::move(channel);
    // With no units passed this is still a pointer to an empty list, not null. The list is const,
    // so whoever holds the pointer can read it but not change it.
    f.assignedUnits = std::make_shared<const std::vector<Unit>>(std::move(units));
    return Incident(std::move(f));
}

} // namespace feldora::test
