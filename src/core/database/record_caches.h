// The database caches that are rebuilt from more than one table, keeping every record whose
// source is unchanged: the same shared record, so that everything built from it further on
// (snapshot texts, snapshot maps, screens) is recognised as unchanged by its identity.
#pragma once

#include "core/database/table_readers.h"
#include "core/records/incident.h"
#include "core/records/unit.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace feldora {

// The chronicle: all entries in stored order, and per incident its entries sorted by time.
class ChronicleCache {
public:
    const std::vector<TimelineEntry>& entries() const { return entries_; }
    // The incident's chronicle; null when it has none.
    TimelineList of(const std::string& incidentId) const;

    // All entries as read; an incident whose chronicle is unchanged keeps its list.
    void replace(std::vector<TimelineEntry> entries);
    // One entry this connection has just inserted: it is read back last (rows come in stored
    // order and a new row is stored after all others), so it goes to the end, and only its
    // incident's list changes.
    void append(const TimelineEntry& entry);

private:
    std::vector<TimelineEntry> entries_;
    std::unordered_map<std::string, TimelineList> byIncident_;
};

// The incidents, built from their rows with their chronicle and bound units.
class IncidentCache {
public:
    const std::vector<Incident>& incidents() const { return incidents_; }

    // All rows as read.
    void replaceRows(std::vector<IncidentRow> rows) { rows_ = std::move(rows); }
    // One incident's row stored again by this connection: "INSERT OR REPLACE" gives it a new place
    // after all others, where a full read would find it. Null when the row is gone.
    void replaceRow(const std::string& incidentId, IncidentRow row);
    const std::vector<IncidentRow>& rows() const { return rows_; }

    // Builds the records from the rows; an incident whose row, chronicle list and bound units
    // are all unchanged keeps its record. A row that does not fit is skipped with its log line.
    void rebuild(const ChronicleCache& chronicle, const std::vector<Unit>& units);
    // The same after a write of this connection that changed only the incidents named: their
    // chronicle, their bound units, or (`moved`) their row, stored again (replaceRow) and now
    // standing last. Every other record stays as and where it is: a rebuild walks thousands of
    // rows, this finds a few.
    void update(const ChronicleCache& chronicle, const std::vector<Unit>& units,
                const std::vector<std::string>& changedIds, const std::optional<std::string>& moved);

private:
    // The record of `row` (the row at rowNo of rows_), or none when the row does not fit (logged).
    // `previous`, when built from the same row with the same chronicle and units, is kept.
    std::optional<Incident> recordOf(const Value& row, size_t rowNo, const ChronicleCache& chronicle,
                                     std::unordered_map<std::string, std::vector<Unit>>& boundUnits,
                                     const Incident* previous) const;

    std::vector<IncidentRow> rows_;
    std::vector<Incident> incidents_;
    // rowOf_[i] is the row incidents_[i] was built from.
    std::vector<const Value*> rowOf_;
};

} // namespace feldora
