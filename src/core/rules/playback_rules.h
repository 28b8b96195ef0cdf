// The day played back: what the board, the cards and the map showed at any moment of a stored day,
// made again from what is stored — the incidents with their chronicle, the units, and who took
// part (participation records). A day is indexed once; a moment is then a few binary searches per
// incident and unit, so seeking anywhere in the day is cheap.
#pragma once

#include "core/records/alarm_loop.h"
#include "core/records/incident.h"
#include "core/records/participation.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"

#include <optional>
#include <string>
#include <vector>

namespace feldora::playback {

// The lists of a played moment, in the order a snapshot carries them.
struct PlayedLists {
    std::optional<std::string> focusedIncidentId;
    std::vector<Incident> incidents;
    std::vector<Unit> units;
};

// Every day on which a chronicle line was written, newest first ("yyyy-MM-dd").
std::vector<std::string> daysWithLines(const std::vector<Incident>& incidents);

class PlaybackDay {
public:
    // Indexes `day` ("yyyy-MM-dd"): the incidents with a chronicle line on it, each unit's status
    // changes and alarms. `history` may hold every stored event (other days are left out or, for
    // a unit's status before the day, used). Nothing of the arguments is kept but records.
    PlaybackDay(const std::string& day, const std::vector<Incident>& incidents,
                const std::vector<Unit>& units, const std::vector<ParticipationEvent>& history);

    const std::string& day() const { return day_; }
    // The played span: the day's first to its last chronicle line (both the day's midnight when
    // it has none).
    DateTime begin() const { return begin_; }
    DateTime end() const { return end_; }
    bool empty() const { return incidents_.empty(); }
    size_t incidentCount() const { return incidents_.size(); }

    // The moment `at` (clamped to the span):
    // - an incident shows once its first line of the day is written; it runs (active) from a
    //   take-over line until its closing line, is closed after that and in preparation
    //   (dispatched) before its first take-over; its chronicle holds the lines up to `at`;
    // - a unit has the last status it was given up to `at` (before any, status 2 at the start of
    //   the day), with that time as its status time; it is bound to the incident it was last
    //   alarmed or requested for while that incident still runs;
    // - the focus is the running incident taken over last.
    PlayedLists at(DateTime at) const;

private:
    struct Run {
        DateTime start;
        std::optional<DateTime> end;
    };
    struct IndexedIncident {
        Incident record; // as stored, its chronicle oldest first
        std::vector<TimelineEntry> lines;
        std::vector<Run> runs;
        DateTime shownFrom;
    };
    struct StatusStep {
        DateTime at;
        FmsStatus status;
    };
    struct Alarm {
        DateTime at;
        size_t incident; // into incidents_
    };
    struct IndexedUnit {
        Unit record;
        std::vector<StatusStep> statuses;
        std::vector<Alarm> alarms;
    };
    // The run of incident `index` that holds `at`, if it runs then.
    const Run* runningAt(size_t index, DateTime at) const;

    std::string day_;
    DateTime begin_;
    DateTime end_;
    std::vector<IndexedIncident> incidents_;
    std::vector<IndexedUnit> units_;
};

// The cards of a played moment: the running incidents taken over within the alarm card's time
// before `at` (kCardSeconds), in list order — as the monitors showed them then.
std::vector<Incident> alarmsShownAt(const std::vector<Incident>& incidents, DateTime at,
                                    unsigned cardSeconds);

// "10:15:32"
std::string clockText(DateTime at);

} // namespace feldora::playback
