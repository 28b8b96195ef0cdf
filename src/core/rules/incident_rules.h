// Rules of the incident screens that are no widgets: numbering, the dashboard's filter and order,
// and building a new incident from the creation form.
#pragma once

#include "core/records/alarm_loop.h"
#include "core/records/incident.h"

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// "<year>-<n+1>" with at least three digits, n the highest number of that year ("2025-013").
std::string _generateIncidentNumber(const std::vector<Incident>& incidents, int year);
int currentLocalYear();

enum class DashboardStatusFilter { all, dispatched, active, closed };

// The dashboard's list: status filter, then the search text (lower-cased, trimmed) over number,
// keyword, address, reporter, remarks and the call signs of bound units; running incidents first,
// then by number, descending.
std::vector<Incident> dashboardIncidents(const std::vector<Incident>& incidents,
                                         const std::vector<Unit>& units, DashboardStatusFilter filter,
                                         const std::string& search);

// Running incidents first; within each group by incident number as text, descending.
void orderActiveFirst(std::vector<Incident>& incidents);

// The creation form's input, as the user left it.
struct NewIncidentInput {
    std::string number;
    std::string keyword, address, reporter, remarks; // untrimmed
    IncidentPriority priority = IncidentPriority::medium;
    std::optional<std::string> radioChannelId;
    std::vector<std::string> selectedUnitIds; // in selection order
    std::vector<std::string> selectedLoopIds; // in selection order
};

// Builds the prepared incident: direct units first, then each loop's targets (an id only once),
// every unit bound to the new id. Vanished loops and units are logged and skipped.
Incident buildNewIncident(const NewIncidentInput& input, const std::string& newId,
                          const std::vector<Unit>& units, const std::vector<AlarmLoop>& loops);

} // namespace feldora
