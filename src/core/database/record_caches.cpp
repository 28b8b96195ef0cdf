/*
 * Keeps the chronicle and the incidents in memory and renews them with as few new records as
 * possible. The chronicle is held as a flat list and as one time-sorted shared list per incident;
 * an incident record is built from its row, that list and the units bound to it. A changed
 * chronicle list gets a new pointer, which is how the incident side notices the change, so the
 * chronicle must be current before `rebuild` or `update` runs. `incidents_` and `rowOf_` run in
 * parallel: entry i of the second is the address of the row that incident i was built from.
 */
#include "core/database/record_caches.h"

#include <algorithm>

namespace feldora {

// Null means no entries; recordOf puts a shared empty list in its place.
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
        // The stable sort keeps entries of equal time in the order of `entries_`, which `append`
        // matches.
        std::stable_sort(list.begin(), list.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
            return a.timestamp() < b.timestamp();
        });
        auto old = byIncident_.find(id);
        // Equal content keeps the old pointer. With a new one, recordOf would take the list as
        // changed and build the incident again.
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
    // Incident records may share the present list, so it is copied and the copy grows. The first
    // entry of an incident finds a null pointer and starts from an empty list.
    auto grown = std::make_shared<std::vector<TimelineEntry>>(list ? *list : std::vector<TimelineEntry>());
    // Finds the place behind entries of equal time: with 10:00, 10:05, 10:05 a new 10:05 goes to
    // index 3, a new 10:02 to index 1.
    auto place =
        std::upper_bound(grown->begin(), grown->end(), entry.timestamp(),
                         [](const DateTime& t, const TimelineEntry& x) { return t < x.timestamp(); });
    grown->insert(place, entry);
    list = std::move(grown);
}

// The new row goes to the end, where `update` looks for it under `moved`. A null row only removes.
// `rowOf_` still holds the old address until `update` or `rebuild` has run.
void IncidentCache::replaceRow(const std::string& incidentId, IncidentRow row) {
    std::erase_if(rows_, [&](const IncidentRow& r) {
        auto id = r->find("id");
        return id != r->end() && id->is_string() && id->get_ref<const std::string&>() == incidentId;
    });
    if (row) {
        rows_.push_back(std::move(row));
    }
}

// Gives back the previous record, a new one, or nothing for a row that does not fit. It moves the
// units out of `boundUnits`, so one map serves only one call per incident.
std::optional<Incident>
IncidentCache::recordOf(const Value& row, size_t rowNo, const ChronicleCache& chronicle,
                        std::unordered_map<std::string, std::vector<Unit>>& boundUnits,
                        const Incident* previous) const {
    // One shared empty list gives incidents without entries the same pointer each time, so the
    // comparison below can succeed for them.
    static const TimelineList kNoEntries = std::make_shared<const std::vector<TimelineEntry>>();
    static const UnitList kNoUnits = std::make_shared<const std::vector<Unit>>();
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
        // The row itself is not compared: callers pass `previous` only if it came from this very
        // row. The timeline is compared by pointer, the units by value.
        if (previous && previous->timelineList() == timeline && previous->assignedUnits() == *bound) {
            return *previous;
        }
        return Incident::fromMap(row, std::move(timeline), std::move(bound));
    } catch (const std::exception& e) {
        // The id is looked up again because it may be what failed. The index counts from zero, so
        // index 0 is logged as row 1.
        auto idIt = row.find("id");
        std::string id = idIt != row.end() && idIt->is_string() ? idIt->get<std::string>() : "null";
        logSkippedRow("[Database-Fehler] Fehler beim Parsen von Einsatz-ID " + id + ": " + e.what(),
                      "incidents", rowNo + 1);
        return std::nullopt;
    }
}

// Finds the former record by the address of its row, so a row object that was kept keeps its
// record. The map points into `incidents_`, which is therefore replaced only at the end.
void IncidentCache::rebuild(const ChronicleCache& chronicle, const std::vector<Unit>& units) {
    std::unordered_map<const Value*, const Incident*> previousByRow;
    previousByRow.reserve(incidents_.size());
    for (size_t i = 0; i < incidents_.size() && i < rowOf_.size(); ++i) {
        previousByRow.emplace(rowOf_[i], &incidents_[i]);
    }
    auto boundUnits = unitsByIncident(units);
    std::vector<Incident> incidents;
    incidents.reserve(rows_.size());
    std::vector<const Value*> rowOf;
    rowOf.reserve(rows_.size());
    for (size_t rowNo = 0; rowNo < rows_.size(); ++rowNo) {
        const Value& row = *rows_[rowNo];
        auto previous = previousByRow.find(&row);
        std::optional<Incident> record = recordOf(
            row, rowNo, chronicle, boundUnits, previous == previousByRow.end() ? nullptr : previous->second);
        // Skipped rows shift the positions: if row 1 of 0, 1, 2 fails, incidents 0 and 1 come from
        // rows 0 and 2. Hence `rowOf_`.
        if (record) {
            incidents.push_back(std::move(*record));
            rowOf.push_back(&row);
        }
    }
    incidents_ = std::move(incidents);
    rowOf_ = std::move(rowOf);
}

// Renews only the named incidents. `moved` is one whose row was replaced or removed by replaceRow;
// `changedIds` are those whose row is the same but whose units or chronicle may differ.
void IncidentCache::update(const ChronicleCache& chronicle, const std::vector<Unit>& units,
                           const std::vector<std::string>& changedIds,
                           const std::optional<std::string>& moved) {
    auto boundUnits = unitsByIncident(units);
    // Records of today stand at the end: they are found by a scan from there.
    auto placeOf = [&](const std::string& id) -> std::optional<size_t> {
        // Testing before decrementing keeps the unsigned index valid: size 3 visits 2, 1, 0, and
        // an empty list visits nothing.
        for (size_t i = incidents_.size(); i-- > 0;) {
            if (incidents_[i].id() == id) {
                return i;
            }
        }
        return std::nullopt;
    };
    auto rowNoOf = [&](const Value* row) {
        auto it =
            std::find_if(rows_.begin(), rows_.end(), [&](const IncidentRow& r) { return r.get() == row; });
        return size_t(it - rows_.begin());
    };
    if (moved) {
        if (std::optional<size_t> at = placeOf(*moved)) {
            incidents_.erase(incidents_.begin() + long(*at));
            rowOf_.erase(rowOf_.begin() + long(*at));
        }
        const Value* last = rows_.empty() ? nullptr : rows_.back().get();
        auto id = last ? last->find("id") : Value::const_iterator();
        // After a deletion the last row belongs to another incident, so nothing is added back.
        if (last && id != last->end() && id->is_string() && id->get_ref<const std::string&>() == *moved) {
            if (std::optional<Incident> record =
                    recordOf(*last, rows_.size() - 1, chronicle, boundUnits, nullptr)) {
                incidents_.push_back(std::move(*record));
                rowOf_.push_back(last);
            }
        }
    }
    for (const std::string& id : changedIds) {
        // Already built above from its new row, which also used up its units in `boundUnits`.
        if (moved && id == *moved) {
            continue;
        }
        std::optional<size_t> at = placeOf(id);
        if (!at) {
            continue; // a row that did not fit and still does not
        }
        const Value* row = rowOf_[*at];
        if (std::optional<Incident> record =
                recordOf(*row, rowNoOf(row), chronicle, boundUnits, &incidents_[*at])) {
            incidents_[*at] = std::move(*record);
        } else {
            // Both lists lose the same position, or later incidents would be paired with the wrong
            // rows.
            incidents_.erase(incidents_.begin() + long(*at));
            rowOf_.erase(rowOf_.begin() + long(*at));
        }
    }
}

} // namespace feldora
