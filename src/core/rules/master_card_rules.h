// The incident master card's rules, apart from its widgets.
#pragma once

#include "core/records/incident.h"
#include "core/records/radio_channel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

// "Keiner" without a channel id, the channel's name, or "Unbekannt" for an id no channel has.
std::string _getChannelName(const std::optional<std::string>& channelId,
                            const std::vector<RadioChannel>& channels);
// The channels the form offers: free ones and the incident's own, in the given order.
std::vector<RadioChannel> offeredChannels(const std::vector<RadioChannel>& channels,
                                          const std::string& incidentId);
// The units the vehicle selection offers: free ones and the incident's own, in the given order.
std::vector<Unit> selectableUnits(const std::vector<Unit>& units, const std::string& incidentId);
// "Keine Fahrzeuge zugewiesen" or "<n> Fahrzeug(e) ausgewählt".
std::string vehicleSummary(size_t count);

struct StatusChip {
    std::string text;
    std::uint32_t colour; // ARGB
    double opacity;
};
StatusChip statusChip(IncidentStatus status);

// Title bar colours by priority: background and title/icon colour (ARGB), and the delete icon's:
// red, but the title's colour on a red bar, where red would not be seen.
struct TitleColours {
    std::uint32_t background;
    std::uint32_t foreground;
    std::uint32_t deleteIcon = 0xFFE74C3C;
};
TitleColours titleColours(IncidentPriority priority);

// What the form holds when it is saved.
struct MasterDataForm {
    std::string keyword, address, reporter, remarks; // as typed
    IncidentPriority priority = IncidentPriority::medium;
    std::optional<std::string> channelId;
    std::vector<std::string> unitIds; // in the order chosen
};
// The fields that fail the form's check ("Pflichtfeld"): "keyword", "address", "reporter".
std::vector<std::string> _missingFields(const MasterDataForm& form);
// The record to store: the trimmed texts, priority, channel (none clears it) and exactly the chosen
// units that still exist (an id without a unit is skipped with its log line); everything else as
// in `record`.
Incident _editedIncident(const Incident& record, const MasterDataForm& form, const std::vector<Unit>& units);

} // namespace feldora
