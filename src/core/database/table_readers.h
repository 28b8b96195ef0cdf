// One reader per table: each reads all rows of its table into records. A row that does not fit
// its record is skipped with a log line ("[Database-Fehler] …" and the place where it was read);
// an SQL error passes to the caller.
#pragma once

#include "core/records/alarm_loop.h"
#include "core/records/incident.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"
#include "platform/util/value.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace feldora {

namespace sql {
class Connection;
}

// Units in stored order. A row equal to the unit at the same place of `previous` keeps that
// record, so that everything built from it is kept too.
std::vector<Unit> readUnits(sql::Connection& db, const std::vector<Unit>& previous);

// Chronicle entries in stored order; a row equal to the entry at its place in `previous` reuses it
// (the chronicle is the largest table).
std::vector<TimelineEntry> readTimelineEntries(sql::Connection& db,
                                               const std::vector<TimelineEntry>& previous);

// Incident rows as maps of their columns, in stored order; the records are built from them with
// their chronicle and units (IncidentCache).
using IncidentRow = std::shared_ptr<const Value>;
// A row equal to the one at its place in `previous` keeps that row.
std::vector<IncidentRow> readIncidentRows(sql::Connection& db, const std::vector<IncidentRow>& previous);
// The row of one incident; null when there is none.
IncidentRow readIncidentRow(sql::Connection& db, const std::string& incidentId);

std::vector<RadioChannel> readRadioChannels(sql::Connection& db);
// Targets are stored as a JSON list, or leniently read as ids joined by commas.
std::vector<AlarmLoop> readAlarmLoops(sql::Connection& db);
std::map<std::string, std::string> readSettings(sql::Connection& db);

// Logs a skipped row: the error line, then where it was read.
void logSkippedRow(const std::string& line, const std::string& table, size_t rowNumber);

} // namespace feldora
