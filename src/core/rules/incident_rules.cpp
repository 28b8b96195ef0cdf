/*
 * Holds the rules for numbering, listing and creating incidents, as functions that work on the
 * lists passed in and keep no state of their own. A new number continues the highest counter found
 * for its year. The dashboard list is filtered by status, then by search text, and finally sorted
 * by the same ordering function that is offered separately. Creating an incident resolves the
 * chosen units and alarm loops into unit copies that already carry the new incident's id; ids that
 * cannot be resolved are logged and skipped, and the incident is still built.
 */
#include "core/rules/incident_rules.h"

#include "platform/util/log.h"
#include "platform/util/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

namespace feldora {

namespace {
// Accepts the text only if the number fills it completely: "007" gives 7, while "12a", an empty
// text or a value too large for long long gives nothing.
std::optional<long long> asInteger(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}
} // namespace

// Uses local time, so the year turns at local midnight. tm_year counts from 1900, hence the
// addition.
int currentLocalYear() {
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Numbers have the form year-counter. With "2024-007" and "2024-012" stored, the year 2024 yields
// "2024-013"; gaps are not refilled. A year without numbers starts at 001.
std::string _generateIncidentNumber(const std::vector<Incident>& incidents, int year) {
    long long highest = 0;
    for (const Incident& i : incidents) {
        const std::string& n = i.incidentNumber();
        size_t dash = n.find('-');
        // Exactly one dash is required; numbers of another shape are ignored, not treated as
        // errors.
        if (dash == std::string::npos || n.find('-', dash + 1) != std::string::npos) {
            continue;
        }
        auto y = asInteger(std::string_view(n).substr(0, dash));
        auto k = asInteger(std::string_view(n).substr(dash + 1));
        if (y && *y == year && k) {
            highest = std::max(highest, *k);
        }
    }
    std::string counter = std::to_string(highest + 1);
    // Pads to at least three digits. A counter of 1000 or more keeps its full length, and the
    // subtraction cannot wrap because it runs only for shorter texts.
    if (counter.size() < 3) {
        counter.insert(0, 3 - counter.size(), '0');
    }
    return std::to_string(year) + "-" + counter;
}

std::vector<Incident> dashboardIncidents(const std::vector<Incident>& incidents,
                                         const std::vector<Unit>& units, DashboardStatusFilter filter,
                                         const std::string& search) {
    const std::string needle = lowerCase(trimmed(search));
    auto contains = [&](const std::string& field) {
        return lowerCase(field).find(needle) != std::string::npos;
    };
    std::vector<Incident> out;
    for (const Incident& i : incidents) {
        bool statusMatches =
            filter == DashboardStatusFilter::all ||
            (filter == DashboardStatusFilter::dispatched && i.status() == IncidentStatus::dispatched) ||
            (filter == DashboardStatusFilter::active && i.status() == IncidentStatus::active) ||
            (filter == DashboardStatusFilter::closed && i.status() == IncidentStatus::closed);
        if (!statusMatches) {
            continue;
        }
        // An empty needle, also one left from a search of blanks, skips the text test and keeps
        // each incident that passed the status filter.
        if (!needle.empty()) {
            bool hit = contains(i.incidentNumber()) || contains(i.keyword()) || contains(i.address()) ||
                       contains(i.reporter()) || contains(i.remarks());
            for (const Unit& u : units) {
                // Stopping at the first hit is needed for correctness too: the assignment below
                // would otherwise overwrite it with the next unit's result.
                if (hit) {
                    break;
                }
                hit = u.assignedIncidentId() == i.id() && contains(u.callsign());
            }
            if (!hit) {
                continue;
            }
        }
        out.push_back(i);
    }
    orderActiveFirst(out);
    return out;
}

void orderActiveFirst(std::vector<Incident>& incidents) {
    // Status is compared before the number, so an active incident precedes a non-active one
    // whatever their numbers. The stable sort keeps the input order of incidents with equal
    // numbers.
    std::stable_sort(incidents.begin(), incidents.end(), [](const Incident& a, const Incident& b) {
        bool aActive = a.status() == IncidentStatus::active;
        bool bActive = b.status() == IncidentStatus::active;
        if (aActive != bActive) {
            return aActive;
        }
        return a.incidentNumber() > b.incidentNumber();
    });
}

Incident buildNewIncident(const NewIncidentInput& input, const std::string& newId,
                          const std::vector<Unit>& units, const std::vector<AlarmLoop>& loops) {
    // Hand-picked units come first, followed by the loops' targets in loop order. With a picked
    // and loops {a, b} and {b, c}, the result is a, b, c.
    std::vector<std::string> unitIds = input.selectedUnitIds;
    auto addOnce = [&](const std::string& id) {
        if (std::find(unitIds.begin(), unitIds.end(), id) == unitIds.end()) {
            unitIds.push_back(id);
        }
    };
    for (const std::string& loopId : input.selectedLoopIds) {
        auto loop =
            std::find_if(loops.begin(), loops.end(), [&](const AlarmLoop& l) { return l.id() == loopId; });
        if (loop == loops.end()) {
            logLine("Konnte Alarmschleife mit ID " + loopId + " nicht finden.");
            continue;
        }
        for (const std::string& target : loop->targetUnitIds()) {
            addOnce(target);
        }
    }
    auto assigned = std::make_shared<std::vector<Unit>>();
    for (const std::string& unitId : unitIds) {
        auto unit = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.id() == unitId; });
        if (unit == units.end()) {
            logLine("Konnte Fahrzeug mit ID " + unitId + " für Zuweisung nicht finden.");
            continue;
        }
        // The assignment is made on a copy; the caller's unit list stays as it was.
        assigned->push_back(unit->copy({.assignedIncidentId = newId}));
    }
    Incident::Fields f;
    f.id = newId;
    f.incidentNumber = input.number;
    f.keyword = trimmed(input.keyword);
    f.address = trimmed(input.address);
    f.priority = input.priority;
    f.reporter = trimmed(input.reporter);
    f.remarks = trimmed(input.remarks);
    // A new incident starts as dispatched, not active, so the alarm check passes over it until its
    // status changes.
    f.status = IncidentStatus::dispatched;
    f.radioChannelId = input.radioChannelId;
    f.assignedUnits = std::move(assigned);
    return Incident(std::move(f));
}

} // namespace feldora
