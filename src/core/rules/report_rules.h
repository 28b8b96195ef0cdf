// What the printed reports hold and how their lines fall onto pages, without any drawing: which
// incidents belong to a day, their times and durations, and the page breaks of a list of measured
// blocks (a block is never cut; a table row on a new page gets the table's header again).
#pragma once

#include "core/records/incident.h"
#include "core/records/participation.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace feldora::report {

// A calendar day as "yyyy-MM-dd".
std::optional<std::string> parseDay(const std::string& text);
std::string dayOf(const DateTime& t);
// "16.05.2026"
std::string germanDay(const std::string& day);

// First and last chronicle line of an incident (none without lines).
std::optional<DateTime> firstLine(const Incident& incident);
std::optional<DateTime> lastLine(const Incident& incident);

// The incidents whose first chronicle line falls on `day`, ordered by that time.
std::vector<Incident> incidentsOfDay(const std::vector<Incident>& incidents, const std::string& day);
// Every day on which an incident had its first chronicle line, newest first.
std::vector<std::string> daysWithIncidents(const std::vector<Incident>& incidents);

// From the first to the last chronicle line, as "h:mm h" ("0:00 h" for one line).
std::string durationText(const Incident& incident);

// The units that belong to the incident, with their last known status: those bound to it now.
std::vector<Unit> unitsOf(const Incident& incident, const std::vector<Unit>& units);

// A unit that took part in an incident, with what happened to it in order ("alarmiert 10:02:11",
// "Status 3 10:03:05", …). A unit bound now without any history (a file of an older version, an
// incident in preparation) shows its present status ("Status 3 – Einsatz übernommen").
struct UnitTakingPart {
    std::string callsign;
    std::string vehicleType;
    std::vector<std::string> steps;
};
// Every unit alarmed or requested while the incident ran (from its history, any order of events
// of several incidents), in the order they came, then those bound now without history.
std::vector<UnitTakingPart> unitsTakingPart(const Incident& incident, const std::vector<Unit>& units,
                                            const std::vector<ParticipationEvent>& history);
// The channel bound now and every channel the incident used before, by name; "Keiner" for none.
std::string channelsUsed(const Incident& incident, const std::vector<RadioChannel>& channels,
                         const std::vector<ParticipationEvent>& history);
// "1 Einsatz", "2 Einsätze".
std::string incidentCountText(size_t count);

// The chronicle oldest first.
std::vector<TimelineEntry> chronicleOldestFirst(const Incident& incident);

// One run of an incident: an incident used again is taken over anew and runs once more. A run
// begins with the take-over line and ends with the closing line; its lines are those from the
// line after the previous run's closing line (the first line for the first run) up to its own
// closing line (kActivationLine and kClosingLine, incident.h), and the chronicle before the first
// take-over belongs to the first run.
struct IncidentRun {
    std::optional<DateTime> start; // the take-over; none for an incident never taken over
    std::optional<DateTime> end;   // the closing; none while it runs
    std::vector<TimelineEntry> lines;
    // The history of the run: events after the last line of the run before (all for the first),
    // up to and with the run's last line (and after it, for the last run).
    std::optional<DateTime> historyAfter;
    std::optional<DateTime> historyUntil;
};
// Every run, oldest first; one run at least (for an incident without lines too).
std::vector<IncidentRun> runsOf(const Incident& incident);
// The units that took part in one run: as unitsTakingPart, from the run's history; the units bound
// now only in the last run.
std::vector<UnitTakingPart> unitsTakingPartInRun(const Incident& incident, const std::vector<Unit>& units,
                                                 const std::vector<ParticipationEvent>& history,
                                                 const IncidentRun& run, bool lastRun);
// "10:02:11 – 10:45:00 (0:42 h)", "seit 10:02:11" while it runs, "nicht übernommen" without a start.
std::string runTimesText(const IncidentRun& run);

// ---- pages ----------------------------------------------------------------------------------

enum class BlockKind { heading, tableHeader, tableRow, line, gap };

struct Block {
    BlockKind kind;
    double height;
};

struct PlacedBlock {
    size_t index; // into the blocks; for a repeated header: the table's header block
    double y;     // from the top of the page's writing area
    bool repeatedHeader = false;
};

using Page = std::vector<PlacedBlock>;

// Puts blocks onto pages of `pageHeight` in order. A block never straddles pages; a heading is
// kept with the block after it; a table row that starts a page is preceded by its table's header
// again; a gap at the top of a page is dropped. A block taller than a page gets a page of its own.
std::vector<Page> paginate(const std::vector<Block>& blocks, double pageHeight);

} // namespace feldora::report
