/*
 * Rebuilds the lists that were on show at a moment of a stored day. The constructor does the
 * sorting once: it turns each incident's lines of the day into runs and files each unit's status
 * changes and alarms by time, with alarms pointing to incidents by position. at() only reads that
 * index; it places the units first and the incidents second, because an incident carries copies of
 * the units bound to it. Both steps ask runningAt whether an incident runs. alarmsShownAt works
 * apart from the index, on a list of incidents such as at() returns.
 */
#include "core/rules/playback_rules.h"

#include "core/rules/alarm_check.h"
#include "core/rules/report_rules.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace feldora::playback {

namespace {

// Reads fixed positions and checks nothing, so the caller must pass "yyyy-MM-dd"; other text can
// make substr or stoi throw.
DateTime midnightOf(const std::string& day) {
    const int y = std::stoi(day.substr(0, 4));
    const int m = std::stoi(day.substr(5, 2));
    const int d = std::stoi(day.substr(8, 2));
    return DateTime::fromParts(y, m, d, 0, 0, 0);
}

} // namespace

std::vector<std::string> daysWithLines(const std::vector<Incident>& incidents) {
    std::set<std::string> days;
    for (const Incident& incident : incidents) {
        for (const TimelineEntry& line : incident.timeline()) {
            days.insert(report::dayOf(line.timestamp()));
        }
    }
    // In this text form alphabetical order is date order, so reading the set backwards gives the
    // newest day first.
    return {days.rbegin(), days.rend()};
}

PlaybackDay::PlaybackDay(const std::string& day, const std::vector<Incident>& incidents,
                         const std::vector<Unit>& units, const std::vector<ParticipationEvent>& history)
    : day_(day) {
    const DateTime dayStart = midnightOf(day);
    // The end is exclusive: a line written at exactly the next midnight belongs to the next day.
    const DateTime dayEnd = DateTime::fromMicros(dayStart.micros() + 24LL * 3600 * 1'000'000);
    std::unordered_map<std::string, size_t> incidentIndex;
    std::optional<DateTime> first, last;
    for (const Incident& incident : incidents) {
        std::vector<TimelineEntry> lines;
        for (const TimelineEntry& line : incident.timeline()) {
            if (line.timestamp() >= dayStart && line.timestamp() < dayEnd) {
                lines.push_back(line);
            }
        }
        // An incident without a line on the day gets no index entry, so alarms for it find nothing
        // further down and are dropped as well.
        if (lines.empty()) {
            continue;
        }
        std::stable_sort(lines.begin(), lines.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
            return a.timestamp() < b.timestamp();
        });
        // The sort has to come first, since front() must be the day's earliest line. `lines` is
        // copied, not moved, because the loop below still reads it.
        IndexedIncident indexed{incident, lines, {}, lines.front().timestamp()};
        for (const TimelineEntry& line : lines) {
            if (line.message() == kActivationLine) {
                // A take-over line inside an open run changes nothing, and a closing line counts
                // only for an open run. Take-over 10:00, take-over 10:05, closing 10:30 and
                // take-over 11:00 give two runs: 10:00 to 10:30, and 11:00 without an end. The
                // runs are thus in time order and do not overlap, which runningAt relies on.
                if (indexed.runs.empty() || indexed.runs.back().end) {
                    indexed.runs.push_back(Run{line.timestamp(), std::nullopt});
                }
            } else if (line.message() == kClosingLine && !indexed.runs.empty() && !indexed.runs.back().end) {
                indexed.runs.back().end = line.timestamp();
            }
        }
        first = first ? std::min(*first, lines.front().timestamp()) : lines.front().timestamp();
        last = last ? std::max(*last, lines.back().timestamp()) : lines.back().timestamp();
        // Taken before the push, the size is the position this incident is about to get.
        incidentIndex[incident.id()] = incidents_.size();
        incidents_.push_back(std::move(indexed));
    }
    begin_ = first.value_or(dayStart);
    end_ = last.value_or(dayStart);

    std::unordered_map<std::string, size_t> unitIndex;
    for (const Unit& unit : units) {
        unitIndex[unit.id()] = units_.size();
        units_.push_back(IndexedUnit{unit, {}, {}});
    }
    for (const ParticipationEvent& event : history) {
        if (event.timestamp() >= dayEnd) {
            continue;
        }
        auto u = unitIndex.find(event.subjectId());
        if (u == unitIndex.end()) {
            continue;
        }
        IndexedUnit& unit = units_[u->second];
        // Status changes from before the day are kept, so a unit can enter it with its last known
        // status; alarms count only from the day's start. A status name that fmsFromName does not
        // know is left out, and the one before it goes on holding.
        if (event.kind() == ParticipationEvent::Kind::status) {
            if (auto status = fmsFromName(event.detail())) {
                unit.statuses.push_back(StatusStep{event.timestamp(), *status});
            }
        } else if (event.kind() == ParticipationEvent::Kind::unit && event.timestamp() >= dayStart) {
            if (auto i = incidentIndex.find(event.incidentId()); i != incidentIndex.end()) {
                unit.alarms.push_back(Alarm{event.timestamp(), i->second});
            }
        }
    }
    // The binary searches in at() need both lists in time order. The sort is stable, so of two
    // entries with the same time the one later in `history` wins.
    for (IndexedUnit& unit : units_) {
        std::stable_sort(unit.statuses.begin(), unit.statuses.end(),
                         [](const StatusStep& a, const StatusStep& b) { return a.at < b.at; });
        std::stable_sort(unit.alarms.begin(), unit.alarms.end(),
                         [](const Alarm& a, const Alarm& b) { return a.at < b.at; });
    }
}

// upper_bound finds the first run that starts after `at`; the run before it is the only candidate,
// as runs do not overlap. The start is inclusive and the end exclusive: a run from 10:00 to 10:30
// holds 10:00:00 but not 10:30:00. The pointer leads into incidents_ and is not owned by the
// caller.
const PlaybackDay::Run* PlaybackDay::runningAt(size_t index, DateTime at) const {
    const std::vector<Run>& runs = incidents_[index].runs;
    auto after = std::upper_bound(runs.begin(), runs.end(), at,
                                  [](DateTime t, const Run& run) { return t < run.start; });
    if (after == runs.begin()) {
        return nullptr;
    }
    const Run& run = *std::prev(after);
    return (!run.end || at < *run.end) ? &run : nullptr;
}

PlayedLists PlaybackDay::at(DateTime at) const {
    // clamp needs begin_ <= end_. That holds because they are the earliest and latest line of the
    // day, or both its midnight.
    at = std::clamp(at, begin_, end_);
    PlayedLists played;

    // Units first: the incidents carry the units bound to them.
    std::vector<std::optional<size_t>> boundTo(units_.size());
    played.units.reserve(units_.size());
    for (size_t u = 0; u < units_.size(); ++u) {
        const IndexedUnit& unit = units_[u];
        Unit::Fields fields = unit.record.fields();
        auto status = std::upper_bound(unit.statuses.begin(), unit.statuses.end(), at,
                                       [](DateTime t, const StatusStep& s) { return t < s.at; });
        if (status == unit.statuses.begin()) {
            fields.currentStatus = FmsStatus::status2ReadyStation;
            fields.statusTimestamp = begin_;
        } else {
            fields.currentStatus = std::prev(status)->status;
            fields.statusTimestamp = std::prev(status)->at;
        }
        // The stored binding says nothing about the played moment, so it is cleared and set again
        // only from the alarms.
        fields.assignedIncidentId.reset();
        auto alarm = std::upper_bound(unit.alarms.begin(), unit.alarms.end(), at,
                                      [](DateTime t, const Alarm& a) { return t < a.at; });
        if (alarm != unit.alarms.begin()) {
            const Alarm& latest = *std::prev(alarm);
            // Bound while the incident's run that it was alarmed in still runs.
            const Run* run = runningAt(latest.incident, at);
            // An alarm older than the run belongs to an earlier one. A unit alarmed at 10:05 in a
            // run from 10:00 to 10:30 is not bound again by a take-over at 11:00 until it is
            // alarmed anew.
            if (run && run->start <= latest.at) {
                fields.assignedIncidentId = incidents_[latest.incident].record.id();
                boundTo[u] = latest.incident;
            }
        }
        // Exactly one unit is added per pass, so played.units[u] matches units_[u]; the incident
        // loop below depends on that.
        played.units.emplace_back(std::move(fields));
    }

    std::optional<DateTime> focusStart;
    for (size_t i = 0; i < incidents_.size(); ++i) {
        const IndexedIncident& incident = incidents_[i];
        if (incident.shownFrom > at) {
            continue;
        }
        Incident::Fields fields = incident.record.fields();
        auto timeline = std::make_shared<std::vector<TimelineEntry>>();
        // This walks the whole stored chronicle, not just the day's lines, so lines from earlier
        // days show too.
        for (const TimelineEntry& line : incident.record.timeline()) {
            if (line.timestamp() <= at) {
                timeline->push_back(line);
            }
        }
        fields.timeline = std::move(timeline);
        auto bound = std::make_shared<std::vector<Unit>>();
        for (size_t u = 0; u < units_.size(); ++u) {
            // An unbound unit holds no value here, which equals no index.
            if (boundTo[u] == i) {
                bound->push_back(played.units[u]);
            }
        }
        fields.assignedUnits = std::move(bound);
        if (const Run* run = runningAt(i, at)) {
            fields.status = IncidentStatus::active;
            // With equal start times the incident later in the list takes the focus.
            if (!focusStart || run->start >= *focusStart) {
                focusStart = run->start;
                played.focusedIncidentId = fields.id;
            }
        } else if (!incident.runs.empty() && incident.runs.front().start <= at) {
            // This also covers the time between two runs: after 10:00 to 10:30 and before a
            // take-over at 11:00, the incident is closed at 10:45.
            fields.status = IncidentStatus::closed;
        } else {
            fields.status = IncidentStatus::dispatched;
        }
        // Only a run's own channel: a closed incident has released it.
        if (fields.status == IncidentStatus::closed) {
            fields.radioChannelId.reset();
        }
        played.incidents.emplace_back(std::move(fields));
    }
    return played;
}

std::vector<Incident> alarmsShownAt(const std::vector<Incident>& incidents, DateTime at,
                                    unsigned cardSeconds) {
    std::vector<Incident> shown;
    // Widened before multiplying: in 32 bits the product would wrap from 4295 seconds on.
    const std::int64_t window = std::int64_t(cardSeconds) * 1'000'000;
    for (const Incident& incident : incidents) {
        if (incident.status() != IncidentStatus::active) {
            continue;
        }
        std::optional<DateTime> launched;
        // The latest take-over up to `at` is searched for, so the order of the chronicle does not
        // matter and later take-overs are ignored.
        for (const TimelineEntry& line : incident.timeline()) {
            if (line.message() == kActivationLine && line.timestamp() <= at &&
                (!launched || line.timestamp() > *launched)) {
                launched = line.timestamp();
            }
        }
        // The window's end is exclusive: with 30 seconds, a take-over at 10:00:00 still shows at
        // 10:00:29 and is gone at 10:00:30.
        if (launched && at.micros() - launched->micros() < window) {
            shown.push_back(incident);
        }
    }
    return shown;
}

std::string clockText(DateTime at) {
    return at.format("HH:mm:ss");
}

} // namespace feldora::playback
