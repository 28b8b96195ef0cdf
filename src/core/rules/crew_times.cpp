/*
 * Rebuilds what each unit did in a run by merging two sources, participation events and chronicle
 * release lines, into one list of steps sorted by time and replaying it. During the replay a unit
 * has at most one open part; later steps fill it in or close it. Durations are not stored but
 * computed on request from the recorded moments. The day functions pick runs with one shared test,
 * replay each picked run by itself and join the results in order of take-over.
 */
#include "core/rules/crew_times.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

namespace feldora::report {

namespace {

// Whole seconds as the reports show the moments (HH:mm:ss): a span is that of the shown times.
std::int64_t shownSecond(const DateTime& t) {
    const std::int64_t micros = t.micros();
    // Rounds down for moments before the epoch too, where plain division would round towards zero:
    // -1 micros gives second -1, not 0.
    return micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000);
}

std::optional<std::chrono::seconds> between(const std::optional<DateTime>& from,
                                            const std::optional<DateTime>& to) {
    // The order is tested on the full moments, before cutting to seconds. Equal moments are a
    // known span of zero.
    if (!from || !to || *to < *from) {
        return std::nullopt; // an end not recorded, or moments out of order: not known
    }
    // Cutting each end first makes 10:00:00.900 to 10:00:02.100 two seconds, as the shown times
    // suggest, though only 1.2 passed.
    return std::chrono::seconds(shownSecond(*to) - shownSecond(*from));
}

// One recorded moment of a unit in the run.
struct Step {
    enum class Kind { alarmed, status, released };
    DateTime time;
    Kind kind;
    std::string unitId;
    std::string callsign;
    // Carries meaning only for Kind::status; the other kinds leave the default.
    FmsStatus status = FmsStatus::status2ReadyStation;
};

bool isFree(FmsStatus s) {
    return s == FmsStatus::status1ReadyRadio || s == FmsStatus::status2ReadyStation;
}

// A unit that never reached the scene gets no leftScene, so its time on scene stays unknown while
// its end is still recorded.
void endPart(CrewTimes& part, const DateTime& at) {
    if (part.arrived && !part.leftScene) {
        part.leftScene = at;
    }
    part.free = at;
}

} // namespace

std::optional<std::chrono::seconds> CrewTimes::turnout() const {
    return between(alarmed, departed);
}
std::optional<std::chrono::seconds> CrewTimes::approach() const {
    return between(departed, arrived);
}
std::optional<std::chrono::seconds> CrewTimes::onScene() const {
    return between(arrived, leftScene);
}
std::optional<std::chrono::seconds> CrewTimes::whole() const {
    return between(alarmed, free);
}

std::vector<CrewTimes> crewTimesOfRun(const Incident& incident,
                                      const std::vector<ParticipationEvent>& history,
                                      const IncidentRun& run) {
    std::vector<Step> steps;
    // Call signs as the history names them, for the releases the chronicle tells by call sign.
    std::map<std::string, std::string> unitByCallsign;
    for (const ParticipationEvent& e : history) {
        if (e.incidentId() != incident.id() || e.kind() == ParticipationEvent::Kind::channel) {
            continue;
        }
        // Filled before the run limits are applied, so an event from another run of this incident
        // can still resolve a call sign. The first id seen for a call sign is kept.
        unitByCallsign.emplace(e.name(), e.subjectId());
        // The lower limit is exclusive and both upper limits are inclusive: an event exactly at
        // historyAfter is left out, one exactly at historyUntil or at the end counts.
        if ((run.historyAfter && !(e.timestamp() > *run.historyAfter)) ||
            (run.historyUntil && e.timestamp() > *run.historyUntil) ||
            (run.end && e.timestamp() > *run.end)) {
            continue; // another run's
        }
        if (e.kind() == ParticipationEvent::Kind::unit) {
            // Not checked against run.start, unlike the statuses below: an alarm given before the
            // take-over still begins the unit's part.
            steps.push_back({e.timestamp(), Step::Kind::alarmed, e.subjectId(), e.name()});
            continue;
        }
        const std::optional<FmsStatus> status = fmsFromName(e.detail());
        // A status set while the incident waited for its next take-over is no part of a run.
        if (!status || (run.start && e.timestamp() < *run.start)) {
            continue;
        }
        steps.push_back({e.timestamp(), Step::Kind::status, e.subjectId(), e.name(), *status});
    }
    for (const TimelineEntry& line : run.lines) {
        const std::string_view text = line.message();
        const std::string_view prefix = kUnitReleasedLine;
        if (text.substr(0, prefix.size()) != prefix || (run.end && line.timestamp() > *run.end)) {
            continue;
        }
        const std::string callsign(text.substr(prefix.size()));
        // A release whose call sign the history never names is dropped, as there is no unit id to
        // tie it to.
        if (auto unit = unitByCallsign.find(callsign); unit != unitByCallsign.end()) {
            steps.push_back({line.timestamp(), Step::Kind::released, unit->second, callsign});
        }
    }
    // Stability matters for equal times: history steps were added first, so a status comes before
    // a release of the same moment.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return a.time < b.time; });

    std::vector<CrewTimes> parts;
    // Holds indices rather than pointers, because parts may reallocate as it grows.
    std::map<std::string, size_t> open; // unit → its part under way
    for (const Step& step : steps) {
        auto at = open.find(step.unitId);
        switch (step.kind) {
        case Step::Kind::alarmed:
            // A repeated alarm during an open part is ignored, so the first alarm time stands.
            if (at == open.end()) {
                open[step.unitId] = parts.size();
                parts.push_back({step.unitId, step.callsign, step.time});
            }
            break;
        case Step::Kind::released:
            // A release closes the part even when the unit never moved out; its turnout is then
            // unknown, but alarm to release still counts as its whole time.
            if (at != open.end()) {
                endPart(parts[at->second], step.time);
                open.erase(at);
            }
            break;
        case Step::Kind::status: {
            if (at == open.end()) {
                // Moving out with no alarm recorded for it: a part whose alarm is not known.
                if (step.status != FmsStatus::status3Assigned && step.status != FmsStatus::status4OnScene) {
                    break;
                }
                at = open.emplace(step.unitId, parts.size()).first;
                parts.push_back({step.unitId, step.callsign, std::nullopt});
            }
            CrewTimes& part = parts[at->second];
            // Arrival alone counts as having moved out. Otherwise a status 3 following a status 4
            // with no earlier 3 would be stored as a departure later than the arrival.
            const bool movedOut = part.departed || part.arrived;
            // Only the first 3 and the first 4 count. With 3 at 10:04, 4 at 10:12, 3 again at
            // 10:30 and 1 at 10:40, the approach is 8 minutes and the time on scene 28, since the
            // second 3 changes nothing.
            if (step.status == FmsStatus::status3Assigned && !movedOut) {
                part.departed = step.time;
            } else if (step.status == FmsStatus::status4OnScene && !part.arrived) {
                part.arrived = step.time;
            } else if (isFree(step.status) && movedOut) {
                // Free before it moved out is a unit still at its station: its part goes on.
                endPart(part, step.time);
                // With the part no longer open, the unit's next status 3 or 4 begins a new one.
                open.erase(at);
            }
            break;
        }
        }
    }
    // Closing the run releases every unit still under way.
    if (run.end) {
        for (const auto& [unit, index] : open) {
            endPart(parts[index], *run.end);
        }
    }
    return parts;
}

namespace {

bool runOfDay(const Incident& incident, const IncidentRun& run, bool lastRun, const std::string& day) {
    if (!run.start) {
        return false; // never taken over: nobody moved out
    }
    // A run under way matches whatever day is asked for. Only the last run can be under way; an
    // earlier one without an end is judged by its start day.
    const bool running = lastRun && !run.end && incident.status() == IncidentStatus::active;
    return running || dayOf(*run.start) == day;
}

} // namespace

std::vector<Incident> incidentsWithRunsOn(const std::vector<Incident>& incidents, const std::string& day) {
    std::vector<Incident> out;
    for (const Incident& incident : incidents) {
        const std::vector<IncidentRun> runs = runsOf(incident);
        for (size_t r = 0; r < runs.size(); ++r) {
            if (runOfDay(incident, runs[r], r + 1 == runs.size(), day)) {
                out.push_back(incident);
                // One matching run is enough; going on would list the incident twice.
                break;
            }
        }
    }
    return out;
}

std::vector<DayCrewTimes> crewTimesOfDay(const std::vector<Incident>& incidents,
                                         const std::vector<ParticipationEvent>& history,
                                         const std::string& day) {
    // Keeps a run's parts together, so that sorting by take-over moves whole runs and leaves the
    // order within each untouched.
    struct RunOfDay {
        DateTime start;
        std::vector<DayCrewTimes> parts;
    };
    std::vector<RunOfDay> found;
    for (const Incident& incident : incidents) {
        const std::vector<IncidentRun> runs = runsOf(incident);
        for (size_t r = 0; r < runs.size(); ++r) {
            const bool lastRun = r + 1 == runs.size();
            if (!runOfDay(incident, runs[r], lastRun, day)) {
                continue;
            }
            // The start can be dereferenced here because runOfDay rejects runs without one.
            RunOfDay run{*runs[r].start, {}};
            for (CrewTimes& part : crewTimesOfRun(incident, history, runs[r])) {
                run.parts.push_back({incident.id(), incident.incidentNumber(), r + 1, runs.size(),
                                     lastRun && !runs[r].end && incident.status() == IncidentStatus::active,
                                     std::move(part)});
            }
            found.push_back(std::move(run));
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const RunOfDay& a, const RunOfDay& b) { return a.start < b.start; });
    std::vector<DayCrewTimes> out;
    for (RunOfDay& run : found) {
        std::move(run.parts.begin(), run.parts.end(), std::back_inserter(out));
    }
    return out;
}

std::string minutesSeconds(std::optional<std::chrono::seconds> duration) {
    if (!duration) {
        return "–";
    }
    const long long total = duration->count();
    char text[32];
    // Minutes are not carried into hours: 4504 seconds give 4504 / 60 = 75 and a rest of 4.
    std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
    return text;
}

std::string clockTime(const std::optional<DateTime>& time) {
    return time ? time->format("HH:mm:ss") : "–";
}

} // namespace feldora::report
