/*
 * Decides what an incident's form offers and displays, and turns the saved form back into a
 * record. Nothing here keeps state: the functions read the lists passed in and return copies or
 * texts. Saving takes two steps in order, _missingFields and then _editedIncident, because the
 * second does not check for blank fields itself.
 */
#include "core/rules/master_card_rules.h"

#include "platform/util/log.h"
#include "platform/util/text.h"

#include <algorithm>

namespace feldora {

std::string _getChannelName(const std::optional<std::string>& channelId,
                            const std::vector<RadioChannel>& channels) {
    if (!channelId) {
        return "Keiner";
    }
    for (const RadioChannel& c : channels) {
        if (c.id() == *channelId) {
            return c.name();
        }
    }
    return "Unbekannt";
}

std::vector<RadioChannel> offeredChannels(const std::vector<RadioChannel>& channels,
                                          const std::string& incidentId) {
    std::vector<RadioChannel> out;
    for (const RadioChannel& c : channels) {
        // The test for no assignment comes first because the comparison dereferences the optional.
        // Keeping the incident's own channel lets an already stored choice stay selectable.
        if (!c.assignedIncidentId() || *c.assignedIncidentId() == incidentId) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<Unit> selectableUnits(const std::vector<Unit>& units, const std::string& incidentId) {
    std::vector<Unit> out;
    for (const Unit& u : units) {
        if (!u.assignedIncidentId() || *u.assignedIncidentId() == incidentId) {
            out.push_back(u);
        }
    }
    return out;
}

std::string vehicleSummary(size_t count) {
    return count == 0 ? "Keine Fahrzeuge zugewiesen" : std::to_string(count) + " Fahrzeug(e) ausgewählt";
}

StatusChip statusChip(IncidentStatus status) {
    switch (status) {
    case IncidentStatus::active:
        return {"AKTIV", 0xFFE74C3C, 1.0};
    case IncidentStatus::dispatched:
        return {"IN VORBEREITUNG", 0xFF3498DB, 1.0};
    // A closed incident leaves the switch and shares the final return with values outside the
    // enum, so every path yields a chip.
    case IncidentStatus::closed:
        break;
    }
    return {"BEENDET", 0xFFB0B0B0, 0.4};
}

TitleColours titleColours(IncidentPriority priority) {
    switch (priority) {
    case IncidentPriority::high:
        return {0xFFF44336, 0xFFFFFFFF, 0xFFFFFFFF};
    case IncidentPriority::medium:
        return {0xFFFF9800, 0xFF1E1E1E};
    case IncidentPriority::low:
        break;
    }
    return {0xFF607D8B, 0xFFFFFFFF};
}

std::vector<std::string> _missingFields(const MasterDataForm& form) {
    std::vector<std::string> missing;
    // Trimming first makes a field of nothing but blanks count as missing. Remarks are not checked
    // and may stay empty.
    if (trimmed(form.keyword).empty()) {
        missing.push_back("keyword");
    }
    if (trimmed(form.address).empty()) {
        missing.push_back("address");
    }
    if (trimmed(form.reporter).empty()) {
        missing.push_back("reporter");
    }
    return missing;
}

Incident _editedIncident(const Incident& record, const MasterDataForm& form, const std::vector<Unit>& units) {
    auto bound = std::make_shared<std::vector<Unit>>();
    for (const std::string& id : form.unitIds) {
        auto it = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.id() == id; });
        if (it == units.end()) {
            logLine("Fahrzeug mit ID " + id + " für Aktualisierung nicht gefunden.");
            continue;
        }
        // The bound copy goes into the new record only; the entry in `units` keeps its old
        // assignment. An id chosen twice would be added twice.
        bound->push_back(it->copy({.assignedIncidentId = record.id()}));
    }
    Incident::CopyArgs args;
    args.keyword = trimmed(form.keyword);
    args.address = trimmed(form.address);
    args.reporter = trimmed(form.reporter);
    args.remarks = trimmed(form.remarks);
    args.priority = form.priority;
    args.radioChannelId = form.channelId;
    // Set exactly when no channel is chosen, so removing the channel is requested explicitly and
    // not just by an empty channelId.
    args.clearRadioChannel = !form.channelId;
    args.assignedUnits = std::move(bound);
    return record.copy(args);
}

} // namespace feldora
