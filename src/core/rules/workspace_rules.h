// The operation workspace's rules, apart from its widgets.
#pragma once

#include "core/records/unit.h"
#include "platform/util/value.h"

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// The widths of the chronicle and the map panel: shares are the whole-number part of weight × 10.
struct PanelWeights {
    static constexpr double kMin = 0.5;
    static constexpr double kMax = 5.0;
    double chronicle = 2.0;
    double map = 1.0;

    // A drag of the handle by dx pixels: dx / 200 more for the chronicle, as much less for the map,
    // each kept within kMin … kMax on its own.
    PanelWeights dragged(double dx) const;
    int chronicleShare() const { return int(chronicle * 10); }
    int mapShare() const { return int(map * 10); }
};

// The units of the workspace: bound to the incident, by status number (list order within one).
std::vector<Unit> workspaceUnits(const std::string& incidentId, const std::vector<Unit>& units);

// "Kräfte nachgefordert: " and the call signs of the chosen units in the order of the offered list.
std::string requestLogText(const std::vector<Unit>& offered, const std::vector<std::string>& chosenIds);

// The incident of a workspace window: "data"."incidentId", or a top-level "incidentId" when
// "data" is not a map; none when missing or not text.
std::optional<std::string> workspaceIncidentId(const Value& windowArguments);

} // namespace feldora
