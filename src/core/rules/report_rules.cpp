#include "core/rules/report_rules.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace feldora::report {

std::optional<std::string> parseDay(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char rest = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) != 3 || m < 1 ||
        m > 12 || d < 1 || d > 31) {
        return std::nullopt;
    }
    // Round trip through the calendar: 2026-02-30 is no day.
    if (dayOf(DateTime::fromParts(y, m, d, 12, 0, 0)) != text) {
        return std::nullopt;
    }
    return text;
}

std::string dayOf(const DateTime& t) {
    return t.format("yyyy-MM-dd");
}

std::string germanDay(const std::string& day) {
    return day.substr(8, 2) + "." + day.substr(5, 2) + "." + day.substr(0, 4);
}

std::optional<DateTime> firstLine(const Incident& incident) {
    std::optional<DateTime> first;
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
    std::vector<std::pair<DateTime, Incident>> found;
    for (const Incident& i : incidents) {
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
    long long minutes = first && last ? (last->micros() - first->micros()) / 60'000'000 : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld h", minutes / 60, minutes % 60);
    return text;
}

std::vector<Unit> unitsOf(const Incident& incident, const std::vector<Unit>& units) {
    std::vector<Unit> bound = boundUnitsOf(incident.id(), units);
    // A record that was saved with its units keeps them even where the fleet no longer binds them.
    for (const Unit& u : incident.assignedUnits()) {
        if (std::none_of(bound.begin(), bound.end(), [&](const Unit& b) { return b.id() == u.id(); })) {
            bound.push_back(u);
        }
    }
    return bound;
}

std::vector<TimelineEntry> chronicleOldestFirst(const Incident& incident) {
    std::vector<TimelineEntry> lines(incident.timeline().begin(), incident.timeline().end());
    std::stable_sort(lines.begin(), lines.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
        return a.timestamp() < b.timestamp();
    });
    return lines;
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
            inTable = false;
        }
        double needed = b.height;
        // A heading goes only where the block after it fits too.
        if (b.kind == BlockKind::heading || b.kind == BlockKind::tableHeader) {
            if (i + 1 < blocks.size() && blocks[i + 1].kind != BlockKind::heading) {
                needed += blocks[i + 1].height;
            }
        }
        if (y > 0 && y + needed > pageHeight) {
            newPage();
        }
        if (y == 0 && b.kind == BlockKind::gap) {
            continue;
        }
        if (y == 0 && b.kind == BlockKind::tableRow && inTable) {
            pages.back().push_back({tableHeader, 0, true});
            y += blocks[tableHeader].height;
        }
        pages.back().push_back({i, y});
        y += b.height;
    }
    if (pages.size() > 1 && pages.back().empty()) {
        pages.pop_back();
    }
    return pages;
}

} // namespace feldora::report
