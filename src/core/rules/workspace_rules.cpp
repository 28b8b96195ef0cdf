/*
 * Works out what the operation workspace shows and logs, purely from the values passed in: panel
 * widths, the order of units, a log text and the window's incident.
 */
#include "core/rules/workspace_rules.h"

#include <algorithm>

namespace feldora {

PanelWeights PanelWeights::dragged(double dx) const {
    PanelWeights w = *this;
    // From 2.0 and 1.0, dx = 200 gives 3.0 and, held at kMin, 0.5 instead of 0, so the sum of the
    // two isn't kept at the limits.
    w.chronicle = std::clamp(chronicle + dx / 200.0, kMin, kMax);
    w.map = std::clamp(map - dx / 200.0, kMin, kMax);
    return w;
}

std::vector<Unit> workspaceUnits(const std::string& incidentId, const std::vector<Unit>& units) {
    std::vector<Unit> bound = boundUnitsOf(incidentId, units);
    std::stable_sort(bound.begin(), bound.end(), [](const Unit& a, const Unit& b) {
        return fmsNumber(a.currentStatus()) < fmsNumber(b.currentStatus());
    });
    return bound;
}

std::string requestLogText(const std::vector<Unit>& offered, const std::vector<std::string>& chosenIds) {
    std::string text = "Kräfte nachgefordert: ";
    bool first = true;
    for (const Unit& u : offered) {
        // Chosen ids that aren't in the offered list are skipped.
        if (std::find(chosenIds.begin(), chosenIds.end(), u.id()) != chosenIds.end()) {
            text += first ? u.callsign() : ", " + u.callsign();
            first = false;
        }
    }
    return text;
}

std::optional<std::string> workspaceIncidentId(const Value& windowArguments) {
    if (!windowArguments.is_object()) {
        return std::nullopt;
    }
    const Value* holder = &windowArguments;
    if (auto data = windowArguments.find("data"); data != windowArguments.end() && data->is_object()) {
        holder = &*data;
    }
    // Once "data" is a map, a top-level "incidentId" isn't consulted, even if "data" has none.
    auto id = holder->find("incidentId");
    if (id == holder->end() || !id->is_string()) {
        return std::nullopt;
    }
    return id->get<std::string>();
}

} // namespace feldora
