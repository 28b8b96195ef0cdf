#include "core/database/record_caches.h"

#include <algorithm>

namespace feldora {

TimelineList ChronicleCache::of(const std::string& incidentId) const {
    auto it = byIncident_.find(incidentId);
    return it == byIncident_.end() ? nullptr : it->second;
}

void ChronicleCache::replace(std::vector<TimelineEntry> entries) {
    entries_ = std::move(entries);
    std::unordered_map<std::string, std::vector<TimelineEntry>> byIncident;
    for (const TimelineEntry& e : entries_) {
        byIncident[e.incidentId()].push_back(e);
    }
    std::unordered_map<std::string, TimelineList> grouped;
    for (auto& [id, list] : byIncident) {
        std::stable_sort(list.begin(), list.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
            return a.timestamp() < b.timestamp();
        });
        auto old = byIncident_.find(id);
        if (old != byIncident_.end() && *old->second == list) {
            grouped.emplace(id, old->second);
        } else {
            grouped.emplace(id, std::make_shared<const std::vector<TimelineEntry>>(std::move(list)));
        }
    }
    byIncident_ = std::move(grouped);
}

void ChronicleCache::append(const TimelineEntry& entry) {
    entries_.push_back(entry);
    TimelineList& list = byIncident_[entry.incidentId()];
    auto grown = std::make_shared<std::vector<TimelineEntry>>(list ? *list : std::vector<TimelineEntry>());
    auto place =
        std::upper_bound(grown->begin(), grown->end(), entry.timestamp(),
                         [](const DateTime& t, const TimelineEntry& x) { return t < x.timestamp(); });
    grown->insert(place, entry);
    list = std::move(grown);
}

void IncidentCache::replaceRow(const std::string& incidentId, IncidentRow row) {
    std::erase_if(rows_, [&](const IncidentRow& r) {
        auto id = r->find("id");
        return id != r->end() && id->is_string() && id->get_ref<const std::string&>() == incidentId;
    });
    if (row) {
        rows_.push_back(std::move(row));
    }
}

void IncidentCache::rebuild(const ChronicleCache& chronicle, const std::vector<Unit>& units) {
    std::unordered_map<const Value*, const Incident*> previousByRow;
    previousByRow.reserve(incidents_.size());
    for (size_t i = 0; i < incidents_.size() && i < rowOf_.size(); ++i) {
        previousByRow.emplace(rowOf_[i], &incidents_[i]);
    }
    static const TimelineList kNoEntries = std::make_shared<const std::vector<TimelineEntry>>();
    static const UnitList kNoUnits = std::make_shared<const std::vector<Unit>>();
    auto boundUnits = unitsByIncident(units);
    std::vector<Incident> incidents;
    incidents.reserve(rows_.size());
    std::vector<const Value*> rowOf;
    rowOf.reserve(rows_.size());
    for (size_t rowNo = 0; rowNo < rows_.size(); ++rowNo) {
        const Value& row = *rows_[rowNo];
        try {
            // Most rows are unchanged: their record is taken over without a copy of the id or an
            // allocation.
            auto idField = row.find("id");
            if (idField == row.end() || !idField->is_string()) {
                fields::requireString(row, "id"); // throws the row's error
            }
            const std::string& id = idField->get_ref<const std::string&>();
            TimelineList timeline = chronicle.of(id);
            if (!timeline) {
                timeline = kNoEntries;
            }
            UnitList bound = kNoUnits;
            if (auto it = boundUnits.find(id); it != boundUnits.end()) {
                bound = std::make_shared<const std::vector<Unit>>(std::move(it->second));
            }
            auto previous = previousByRow.find(&row);
            if (previous != previousByRow.end() && previous->second->timelineList() == timeline &&
                previous->second->assignedUnits() == *bound) {
                incidents.push_back(*previous->second);
            } else {
                incidents.push_back(Incident::fromMap(row, std::move(timeline), std::move(bound)));
            }
            rowOf.push_back(&row);
        } catch (const std::exception& e) {
            auto idIt = row.find("id");
            std::string id = idIt != row.end() && idIt->is_string() ? idIt->get<std::string>() : "null";
            logSkippedRow("[Database-Fehler] Fehler beim Parsen von Einsatz-ID " + id + ": " + e.what(),
                          "incidents", rowNo + 1);
        }
    }
    incidents_ = std::move(incidents);
    rowOf_ = std::move(rowOf);
}

} // namespace feldora
