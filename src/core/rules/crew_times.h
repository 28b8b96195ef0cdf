// How the crews did in a run, from what was stored while it ran: for each unit the time from its
// alarm to status 3 ("Ausrückzeit"), from status 3 to status 4 ("Anfahrtszeit"), its time on
// scene and its whole time in the run. Only recorded moments count: a time one of whose ends was
// not recorded is unknown, never filled in from a neighbouring one.
#pragma once

#include "core/records/incident.h"
#include "core/records/participation.h"
#include "core/rules/report_rules.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace feldora::report {

// The closing of a unit's part that only the chronicle tells (a unit released while it was free).
inline constexpr const char* kUnitReleasedLine = "Fahrzeug aus Einsatz entlassen: ";

// One unit's part in a run, from its alarm until it was free again. A unit that moves out once
// more after it was free (released and alarmed again, or sent on from the station) has a part of
// its own for that; the alarm of such a part is not recorded.
struct CrewTimes {
    std::string unitId;
    std::string callsign;
    std::optional<DateTime> alarmed = std::nullopt;  // the unit was alarmed or requested
    std::optional<DateTime> departed = std::nullopt; // first status 3 after the alarm
    std::optional<DateTime> arrived = std::nullopt;  // first status 4
    std::optional<DateTime> leftScene =
        std::nullopt; // after status 4: status 1 or 2, released, or the run's end
    std::optional<DateTime> free =
        std::nullopt; // after moving out: status 1 or 2, released, or the run's end

    // Alarm → status 3.
    std::optional<std::chrono::seconds> turnout() const;
    // Status 3 → status 4.
    std::optional<std::chrono::seconds> approach() const;
    // Status 4 until it left.
    std::optional<std::chrono::seconds> onScene() const;
    // Alarm until free.
    std::optional<std::chrono::seconds> whole() const;
};

// The parts of every unit in `run` of `incident`, in the order they began. `history`: the
// incident's participation (events of other incidents are passed over; the run's share is taken
// as the run's own history limits say); the run's chronicle lines give releases and its end.
std::vector<CrewTimes> crewTimesOfRun(const Incident& incident,
                                      const std::vector<ParticipationEvent>& history, const IncidentRun& run);

// One unit's part in a run of the day.
struct DayCrewTimes {
    std::string incidentId;
    std::string incidentNumber;
    size_t run = 1;       // 1-based
    size_t runs = 1;      // how many runs the incident has
    bool running = false; // the incident runs, and this is its run under way
    CrewTimes times;
};
// The parts of every run taken over on `day` ("yyyy-MM-dd") and of every run still under way,
// ordered by the take-over of their run, then as each run has them. `history`: the participation
// of those incidents (of others too; theirs is passed over).
std::vector<DayCrewTimes> crewTimesOfDay(const std::vector<Incident>& incidents,
                                         const std::vector<ParticipationEvent>& history,
                                         const std::string& day);
// The incidents crewTimesOfDay looks at: those with a run taken over on `day` or under way.
std::vector<Incident> incidentsWithRunsOn(const std::vector<Incident>& incidents, const std::string& day);

// "mm:ss" ("75:04" past the hour), "–" when unknown.
std::string minutesSeconds(std::optional<std::chrono::seconds> duration);
// "HH:mm:ss", "–" when unknown.
std::string clockTime(const std::optional<DateTime>& time);

} // namespace feldora::report
