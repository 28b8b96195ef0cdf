/*
 * Works out what a report says about incidents, from the days they fall on to the units, channels
 * and times involved, and lays finished blocks out on pages. An incident counts for the day of its
 * earliest chronicle line. For a report by runs, runsOf comes first: it gives each run a window of
 * history, by which unitsTakingPartInRun picks the events it hands on to unitsTakingPart. paginate
 * stands apart and looks only at the kind and height of blocks. No function keeps state or changes
 * the lists it is given.
 */
#include "core/rules/report_rules.h"

#include "core/rules/master_card_rules.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace feldora::report {

std::optional<std::string> parseDay(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char rest = 0;
    // The length check refuses short forms such as "2026-1-5", which sscanf alone would accept.
    // The closing %c catches text after the day: it would make four conversions instead of three.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) != 3 || m < 1 ||
        m > 12 || d < 1 || d > 31) {
        return std::nullopt;
    }
    // Round trip through the calendar: 2026-02-30 is no day.
    if (dayOf(DateTime::fromParts(y, m, d, 12, 0, 0)) != text) {
        // Comparing with the typed text also refuses spellings that sscanf lets through, such as
        // "2026- 3-05" with a blank in place of the zero.
        return std::nullopt;
    }
    return text;
}

std::string dayOf(const DateTime& t) {
    return t.format("yyyy-MM-dd");
}

std::string germanDay(const std::string& day) {
    // Cuts at fixed positions, so it needs the form dayOf gives: "2026-03-09" becomes
    // "09.03.2026".
    return day.substr(8, 2) + "." + day.substr(5, 2) + "." + day.substr(0, 4);
}

std::optional<DateTime> firstLine(const Incident& incident) {
    std::optional<DateTime> first;
    // All lines are looked at, so the chronicle may be in any order; without lines the result
    // stays empty.
    for (const TimelineEntry& e : incident.timeline()) {
        if (!first || e.timestamp() < *first) {
            first = e.timestamp();
        }
    }
    return first;
}

std::optional<DateTime> lastLine(const Incident& incident) {
    std::optional<DateTime> last;
    for (const TimelineEntry& e : incident.timeline()) {
        if (!last || e.timestamp() > *last) {
            last = e.timestamp();
        }
    }
    return last;
}

std::vector<Incident> incidentsOfDay(const std::vector<Incident>& incidents, const std::string& day) {
    // The first line's time is kept beside each incident so that sorting need not search the
    // chronicle again at every comparison.
    std::vector<std::pair<DateTime, Incident>> found;
    for (const Incident& i : incidents) {
        // An incident that runs past midnight is listed only under the day it began, and one
        // without lines under no day.
        if (auto first = firstLine(i); first && dayOf(*first) == day) {
            found.emplace_back(*first, i);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Incident> result;
    result.reserve(found.size());
    for (auto& [time, incident] : found) {
        result.push_back(std::move(incident));
    }
    return result;
}

std::vector<std::string> daysWithIncidents(const std::vector<Incident>& incidents) {
    std::set<std::string> days;
    for (const Incident& i : incidents) {
        if (auto first = firstLine(i)) {
            days.insert(dayOf(*first));
        }
    }
    return {days.rbegin(), days.rend()};
}

std::string durationText(const Incident& incident) {
    auto first = firstLine(incident);
    auto last = lastLine(incident);
    // Minutes are cut, not rounded: 95 min 40 s reads "1:35 h". The span goes from first to last
    // line, pauses between runs included, and is "0:00 h" without lines.
    long long minutes = first && last ? (last->micros() - first->micros()) / 60'000'000 : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld h", minutes / 60, minutes % 60);
    return text;
}

std::vector<Unit> unitsOf(const Incident& incident, const std::vector<Unit>& units) {
    std::vector<Unit> bound = boundUnitsOf(incident.id(), units);
    // A record that was saved with its units keeps them even where the fleet no longer binds them.
    for (const Unit& u : incident.assignedUnits()) {
        // The fleet's units are already in the list, so for a unit found in both places the
        // fleet's record wins over the saved copy.
        if (std::none_of(bound.begin(), bound.end(), [&](const Unit& b) { return b.id() == u.id(); })) {
            bound.push_back(u);
        }
    }
    return bound;
}

std::vector<UnitTakingPart> unitsTakingPart(const Incident& incident, const std::vector<Unit>& units,
                                            const std::vector<ParticipationEvent>& history) {
    std::vector<UnitTakingPart> out;
    // `ids` and `out` grow together, so a position in one is valid in the other. indexOf returns
    // ids.size() for an unknown unit.
    std::vector<std::string> ids;
    auto indexOf = [&](const std::string& id) {
        return size_t(std::find(ids.begin(), ids.end(), id) - ids.begin());
    };
    // Steps are written in the order of `history`; nothing is sorted here, so the caller's order
    // is the one shown.
    for (const ParticipationEvent& e : history) {
        if (e.incidentId() != incident.id()) {
            continue;
        }
        const std::string time = e.timestamp().format("HH:mm:ss");
        // Only a unit's first alarm opens an entry; a repeated one adds neither an entry nor a
        // step.
        if (e.kind() == ParticipationEvent::Kind::unit && indexOf(e.subjectId()) == ids.size()) {
            ids.push_back(e.subjectId());
            out.push_back({e.name(), e.detail(), {"alarmiert " + time}});
        } else if (e.kind() == ParticipationEvent::Kind::status) {
            const size_t at = indexOf(e.subjectId());
            // A status recorded before the unit's first alarm for this incident has no entry to go
            // to and is left out.
            if (at == ids.size()) {
                continue;
            }
            const std::optional<FmsStatus> status = fmsFromName(e.detail());
            // A detail that is no known status name is shown as it stands.
            out[at].steps.push_back((status ? "Status " + std::to_string(fmsNumber(*status)) : e.detail()) +
                                    " " + time);
        }
    }
    // Units still bound: their present status, where the history does not end with it (a file of
    // an older version, a status written before it was recorded).
    std::vector<std::optional<FmsStatus>> lastRecorded(ids.size());
    for (const ParticipationEvent& e : history) {
        if (e.incidentId() == incident.id() && e.kind() == ParticipationEvent::Kind::status) {
            if (const size_t at = indexOf(e.subjectId()); at < ids.size()) {
                lastRecorded[at] = fmsFromName(e.detail());
            }
        }
    }
    for (const Unit& u : unitsOf(incident, units)) {
        const std::string now = "Status " + std::to_string(fmsNumber(u.currentStatus())) + " – " +
                                std::string(fmsLabel(u.currentStatus()));
        if (const size_t at = indexOf(u.id()); at < ids.size()) {
            // The recorded status is empty if there was none or its name is unknown. Empty differs
            // from every status, so the present one is then added.
            if (lastRecorded[at] != u.currentStatus()) {
                out[at].steps.push_back("jetzt " + now);
            }
            continue;
        }
        // A bound unit the history does not name still gets an entry, with its present status as
        // the only step.
        ids.push_back(u.id());
        out.push_back({u.callsign(), u.vehicleType(), {now}});
    }
    return out;
}

std::string channelsUsed(const Incident& incident, const std::vector<RadioChannel>& channels,
                         const std::vector<ParticipationEvent>& history) {
    std::vector<std::string> names;
    // The incident's present channel leads the list; the history then adds names not yet in it, in
    // its own order.
    if (incident.radioChannelId()) {
        names.push_back(_getChannelName(incident.radioChannelId(), channels));
    }
    for (const ParticipationEvent& e : history) {
        if (e.incidentId() == incident.id() && e.kind() == ParticipationEvent::Kind::channel &&
            std::find(names.begin(), names.end(), e.name()) == names.end()) {
            names.push_back(e.name());
        }
    }
    if (names.empty()) {
        return "Keiner";
    }
    std::string text;
    for (const std::string& n : names) {
        text += (text.empty() ? "" : ", ") + n;
    }
    return text;
}

std::string incidentCountText(size_t count) {
    return std::to_string(count) + (count == 1 ? " Einsatz" : " Einsätze");
}

std::vector<TimelineEntry> chronicleOldestFirst(const Incident& incident) {
    std::vector<TimelineEntry> lines(incident.timeline().begin(), incident.timeline().end());
    // Stable, so lines with the same time keep their stored order.
    std::stable_sort(lines.begin(), lines.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
        return a.timestamp() < b.timestamp();
    });
    return lines;
}

std::vector<IncidentRun> runsOf(const Incident& incident) {
    const std::vector<TimelineEntry> lines = chronicleOldestFirst(incident);
    // Starting with one run keeps the result from ever being empty: a chronicle without a
    // take-over gives a single run without a start.
    std::vector<IncidentRun> runs(1);
    for (const TimelineEntry& e : lines) {
        IncidentRun* run = &runs.back();
        if (e.message() == kActivationLine && run->start) {
            // Taken over once more: a new run (its lines after the last closing line are its own).
            if (!run->end) {
                runs.emplace_back();
            }
            run = &runs.back();
        } else if (run->end) {
            runs.emplace_back(); // the lines of a reuse, before the next take-over
            // Adding a run can move the others in memory, so the pointer has to be fetched again.
            run = &runs.back();
        }
        if (e.message() == kActivationLine && !run->start) {
            run->start = e.timestamp();
        } else if (e.message() == kClosingLine && run->start && !run->end) {
            run->end = e.timestamp();
        }
        run->lines.push_back(e);
    }
    // Lines after the last closing without a new take-over (a reuse in preparation) stay with the
    // run they follow.
    if (runs.size() > 1 && !runs.back().start) {
        // An incident that was never taken over has just one run and does not get here, so there
        // is always a run before the tail to receive its lines.
        IncidentRun tail = std::move(runs.back());
        runs.pop_back();
        runs.back().lines.insert(runs.back().lines.end(), tail.lines.begin(), tail.lines.end());
    }
    // This must follow the joining of the tail, which changes the last run and its last line. The
    // first run's window stays open at the start and the last run's at the end, so events outside
    // the chronicle's span still belong to a run.
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i > 0 && !runs[i - 1].lines.empty()) {
            runs[i].historyAfter = runs[i - 1].lines.back().timestamp();
        }
        if (i + 1 < runs.size() && !runs[i].lines.empty()) {
            runs[i].historyUntil = runs[i].lines.back().timestamp();
        }
    }
    return runs;
}

std::vector<UnitTakingPart> unitsTakingPartInRun(const Incident& incident, const std::vector<Unit>& units,
                                                 const std::vector<ParticipationEvent>& history,
                                                 const IncidentRun& run, bool lastRun) {
    std::vector<ParticipationEvent> inRun;
    for (const ParticipationEvent& e : history) {
        // The lower bound is exclusive and the upper inclusive, so no event falls into two runs.
        // If a run's last line is at 10:30:00, an event at that moment is its own and one at
        // 10:30:01 goes to the next run.
        if ((!run.historyAfter || e.timestamp() > *run.historyAfter) &&
            (!run.historyUntil || !(e.timestamp() > *run.historyUntil))) {
            inRun.push_back(e);
        }
    }
    // Present bindings and the "jetzt" status describe today, so only the last run may use them.
    if (lastRun) {
        return unitsTakingPart(incident, units, inRun);
    }
    // For earlier runs the saved units are emptied and no fleet is passed, which leaves
    // unitsTakingPart with the events alone.
    const Incident without = incident.copy({.assignedUnits = std::make_shared<std::vector<Unit>>()});
    return unitsTakingPart(without, {}, inRun);
}

std::string runTimesText(const IncidentRun& run) {
    if (!run.start) {
        return "nicht übernommen";
    }
    const std::string from = run.start->format("HH:mm:ss");
    if (!run.end) {
        return "seit " + from;
    }
    // Whole minutes only: 10:00:00 to 10:59:59 gives "0:59 h".
    const long long minutes = (run.end->micros() - run.start->micros()) / 60'000'000;
    char duration[32];
    std::snprintf(duration, sizeof duration, "%lld:%02lld h", minutes / 60, minutes % 60);
    return from + " – " + run.end->format("HH:mm:ss") + " (" + duration + ")";
}

std::vector<Page> paginate(const std::vector<Block>& blocks, double pageHeight) {
    std::vector<Page> pages(1);
    double y = 0;
    // The header of the table we are in (none outside a table).
    size_t tableHeader = 0;
    bool inTable = false;
    auto newPage = [&] {
        pages.emplace_back();
        y = 0;
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (b.kind == BlockKind::tableHeader) {
            tableHeader = i;
            inTable = true;
        } else if (b.kind != BlockKind::tableRow) {
            // Any block other than a row ends the table, so its header is not repeated for what
            // follows.
            inTable = false;
        }
        double needed = b.height;
        // A heading goes only where the block after it fits too.
        if (b.kind == BlockKind::heading || b.kind == BlockKind::tableHeader) {
            // On a page of 100 with 80 used, a heading of 10 before a block of 15 needs 25 and
            // moves on, though it would fit alone. Before another heading only its own height
            // counts.
            if (i + 1 < blocks.size() && blocks[i + 1].kind != BlockKind::heading) {
                needed += blocks[i + 1].height;
            }
        }
        // The check for y > 0 puts a block taller than the page on an empty page instead of
        // leaving a blank one before it.
        if (y > 0 && y + needed > pageHeight) {
            newPage();
        }
        // A gap at the top of a page is dropped and y stays 0, so the next block still counts as
        // the page's first.
        if (y == 0 && b.kind == BlockKind::gap) {
            continue;
        }
        // A row that opens a page gets its table's header again: the entry points to the same
        // header block, and with a header of 12 the row starts at 12.
        if (y == 0 && b.kind == BlockKind::tableRow && inTable) {
            pages.back().push_back({tableHeader, 0, true});
            y += blocks[tableHeader].height;
        }
        pages.back().push_back({i, y});
        y += b.height;
    }
    // A closing gap can open a page and then be dropped, leaving that page empty. The size check
    // keeps the one page that even an empty list of blocks yields.
    if (pages.size() > 1 && pages.back().empty()) {
        pages.pop_back();
    }
    return pages;
}

} // namespace feldora::report
