#include "core/protocol/change_set.h"

#include "core/database/database_helper.h"
#include "platform/util/log.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace feldora {

namespace {

// Records with a shared body are the same record when they share it; the others compare by value.
bool sameRecord(const Incident& a, const Incident& b) {
    return a.identity() == b.identity() || a == b;
}
bool sameRecord(const Unit& a, const Unit& b) {
    return a == b; // compares the bodies' addresses first
}
bool sameRecord(const RadioChannel& a, const RadioChannel& b) {
    return a == b;
}
bool sameRecord(const AlarmLoop& a, const AlarmLoop& b) {
    return a == b;
}

Value unitMaps(const std::vector<Unit>& units) {
    Value list = Value::array();
    for (const Unit& u : units) {
        list.push_back(u.toMap());
    }
    return list;
}

// An incident as a change set carries it: whole, or, when only lines were added to its chronicle,
// its fields with the added lines.
Value incidentPut(const Incident& now, const Incident* before) {
    if (before) {
        const std::vector<TimelineEntry>& old = before->timeline();
        const std::vector<TimelineEntry>& lines = now.timeline();
        bool grew = lines.size() >= old.size();
        for (size_t i = 0; grew && i < old.size(); ++i) {
            grew = old[i].identity() == lines[i].identity() || old[i] == lines[i];
        }
        if (grew) {
            Value map = now.toRowMap();
            map["assignedUnits"] = unitMaps(now.assignedUnits());
            map["timeline_base"] = old.size();
            Value added = Value::array();
            for (size_t i = old.size(); i < lines.size(); ++i) {
                added.push_back(lines[i].toMap());
            }
            map["timeline_added"] = std::move(added);
            return map;
        }
    }
    return now.toMap();
}

template <typename Record> Value plainPut(const Record& now, const Record*) {
    return now.toMap();
}

// The database tables by the names a change set gives them.
const std::pair<unsigned, const char*> kTableNames[] = {
    {DatabaseHelper::kUnits, "units"},         {DatabaseHelper::kTimeline, "timeline"},
    {DatabaseHelper::kIncidents, "incidents"}, {DatabaseHelper::kChannels, "radio_channels"},
    {DatabaseHelper::kLoops, "alarm_loops"},   {DatabaseHelper::kSettings, "settings"},
};

// Up to this many records named by a list's change are found by scanning the list, not through an
// index of it (an index of thousands of records costs more than a display frame's share).
constexpr size_t kScannedChanges = 32;

// A list's change from its parts, or null when it has none.
Value listChange(Value put, Value remove, Value tail) {
    if (put.empty() && remove.empty() && tail.empty()) {
        return Value();
    }
    Value changes = Value::object();
    if (!put.empty()) {
        changes["put"] = std::move(put);
    }
    if (!remove.empty()) {
        changes["remove"] = std::move(remove);
    }
    if (!tail.empty()) {
        changes["tail"] = std::move(tail);
    }
    return changes;
}

// The change of one list, or null when it has none.
template <typename Record, typename MapPut>
Value diffList(const std::vector<Record>& before, const std::vector<Record>& now, MapPut mapPut) {
    Value put = Value::array();
    // The common change: the same records in the same places, some of them replaced.
    if (before.size() == now.size()) {
        bool samePlaces = true;
        for (size_t i = 0; i < now.size() && samePlaces; ++i) {
            if (sameRecord(before[i], now[i])) {
                continue;
            }
            if (before[i].id() != now[i].id()) {
                samePlaces = false;
            } else {
                put.push_back(mapPut(now[i], &before[i]));
            }
        }
        if (samePlaces) {
            if (put.empty()) {
                return Value();
            }
            Value changes = Value::object();
            changes["put"] = std::move(put);
            return changes;
        }
        put = Value::array();
    }
    // Moves go to the end (a row stored again goes behind all others), and removals are few: the
    // records that kept their order are found by one walk of both lists, and the few records left
    // over on either side make the change.
    {
        size_t kept = 0;
        std::vector<size_t> left; // places in `before` of records not at their place in `now`
        for (size_t i = 0; i < before.size() && left.size() <= kScannedChanges; ++i) {
            if (kept < now.size() && now[kept].id() == before[i].id()) {
                if (!sameRecord(before[i], now[kept])) {
                    put.push_back(mapPut(now[kept], &before[i]));
                }
                ++kept;
            } else {
                left.push_back(i);
            }
        }
        if (left.size() <= kScannedChanges && now.size() - kept <= kScannedChanges) {
            Value tail = Value::array();
            std::vector<bool> moved(left.size(), false);
            for (size_t j = kept; j < now.size(); ++j) {
                const Record& r = now[j];
                tail.push_back(r.id());
                const Record* old = nullptr;
                for (size_t k = 0; k < left.size(); ++k) {
                    if (before[left[k]].id() == r.id()) {
                        old = &before[left[k]];
                        moved[k] = true;
                        break;
                    }
                }
                if (!old || !sameRecord(*old, r)) {
                    put.push_back(mapPut(r, old));
                }
            }
            Value remove = Value::array();
            for (size_t k = 0; k < left.size(); ++k) {
                if (!moved[k]) {
                    remove.push_back(before[left[k]].id());
                }
            }
            return listChange(std::move(put), std::move(remove), std::move(tail));
        }
        put = Value::array();
    }
    std::unordered_map<std::string_view, size_t> oldPlace;
    oldPlace.reserve(before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        oldPlace.emplace(before[i].id(), i);
    }
    std::unordered_set<std::string_view> nowIds;
    nowIds.reserve(now.size());
    for (const Record& r : now) {
        nowIds.insert(r.id());
        auto it = oldPlace.find(r.id());
        if (it == oldPlace.end()) {
            put.push_back(mapPut(r, nullptr));
        } else if (!sameRecord(before[it->second], r)) {
            put.push_back(mapPut(r, &before[it->second]));
        }
    }
    Value remove = Value::array();
    for (const Record& r : before) {
        if (!nowIds.count(r.id())) {
            remove.push_back(r.id());
        }
    }
    // The records that kept their order stay where they are; the first one out of order and
    // everything after it goes to the end ("tail"), where new records come too. Moves go to the
    // end (a row stored again goes behind all others), so the tail is short.
    size_t kept = 0;
    for (const Record& r : before) {
        if (nowIds.count(r.id()) && kept < now.size() && now[kept].id() == r.id()) {
            ++kept;
        }
    }
    Value tail = Value::array();
    for (size_t i = kept; i < now.size(); ++i) {
        tail.push_back(now[i].id());
    }
    return listChange(std::move(put), std::move(remove), std::move(tail));
}

std::vector<std::string> idList(const Value& changes, const char* key) {
    std::vector<std::string> ids;
    auto it = changes.find(key);
    if (it == changes.end()) {
        return ids;
    }
    if (!it->is_array()) {
        throw RecordError(std::string("\"") + key + "\" ist keine Liste");
    }
    for (const Value& id : *it) {
        if (!id.is_string()) {
            throw RecordError(std::string("\"") + key + "\" enthält eine Nicht-Text-Id");
        }
        ids.push_back(id.get<std::string>());
    }
    return ids;
}

// A list's change: records replaced where they stand, or the list made anew.
template <typename Record> struct ListChange {
    std::vector<std::pair<size_t, Record>> replaced;
    std::optional<std::vector<Record>> rebuilt;

    void applyTo(std::vector<Record>& list) {
        if (rebuilt) {
            list = std::move(*rebuilt);
        }
        for (auto& [at, record] : replaced) {
            list[at] = std::move(record);
        }
    }
};

// The change of one list; none when it does not fit the list.
template <typename Record, typename Decode>
std::optional<ListChange<Record>> changeOf(const std::vector<Record>& current, const Value& changes,
                                           const char* key, Decode decode) {
    ListChange<Record> result;
    auto it = changes.find(key);
    if (it == changes.end() || it->is_null()) {
        return result;
    }
    const Value& change = fields::requireMap(*it, key);
    const std::vector<std::string> removed = idList(change, "remove");
    const std::vector<std::string> tail = idList(change, "tail");
    const Value* putMaps = fields::optionalList(change, "put");
    if (removed.empty() && tail.empty()) {
        // The common change: a few records replaced where they stand. They are found by a scan of
        // the ids from the end, where the records of today are, not by an index of thousands; the
        // list itself is neither copied nor rebuilt.
        if (putMaps) {
            for (const Value& map : *putMaps) {
                const std::string id = fields::requireString(map, "id");
                auto at = std::find_if(current.rbegin(), current.rend(),
                                       [&](const Record& r) { return r.id() == id; });
                if (at == current.rend()) {
                    return std::nullopt; // a new record the change set does not place
                }
                std::optional<Record> record = decode(map, &*at);
                if (!record) {
                    return std::nullopt;
                }
                result.replaced.emplace_back(size_t(current.rend() - at - 1), std::move(*record));
            }
        }
        return result;
    }
    // Records removed or moved to the end, and records put. A few (a launch moves one incident to
    // the end) are found by a scan from the end, like the common change above, and the list is
    // copied around them; many go through an index of the list.
    const size_t named = removed.size() + tail.size() + (putMaps ? putMaps->size() : 0);
    std::function<const Record*(const std::string&)> find;
    std::unordered_map<std::string_view, const Record*> byId;
    if (named <= kScannedChanges) {
        find = [&](const std::string& id) -> const Record* {
            auto at =
                std::find_if(current.rbegin(), current.rend(), [&](const Record& r) { return r.id() == id; });
            return at == current.rend() ? nullptr : &*at;
        };
    } else {
        byId.reserve(current.size());
        for (const Record& r : current) {
            byId.emplace(r.id(), &r);
        }
        find = [&](const std::string& id) -> const Record* {
            auto e = byId.find(id);
            return e == byId.end() ? nullptr : e->second;
        };
    }
    std::unordered_map<std::string, Record> puts;
    if (putMaps) {
        for (const Value& map : *putMaps) {
            const std::string id = fields::requireString(map, "id");
            std::optional<Record> record = decode(map, find(id));
            if (!record) {
                return std::nullopt;
            }
            puts.insert_or_assign(id, std::move(*record));
        }
    }
    const std::unordered_set<std::string> gone(removed.begin(), removed.end());
    // What happens at a place of the list: the record leaves it (removed or to the end), or a put
    // takes its place.
    std::vector<std::pair<size_t, const Record*>> places;
    auto mark = [&](const std::string& id, const Record* replacement) {
        if (const Record* r = find(id)) {
            places.emplace_back(size_t(r - current.data()), replacement);
        }
    };
    for (const std::string& id : removed) {
        mark(id, nullptr);
    }
    for (const std::string& id : tail) {
        mark(id, nullptr);
    }
    size_t used = 0;
    for (const auto& [id, record] : puts) {
        if (!gone.count(id) && std::find(tail.begin(), tail.end(), id) == tail.end() && find(id)) {
            mark(id, &record);
            ++used;
        }
    }
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Record> out;
    out.reserve(current.size() + tail.size());
    size_t from = 0;
    for (const auto& [at, replacement] : places) {
        if (at < from) {
            continue; // named twice
        }
        out.insert(out.end(), current.begin() + long(from), current.begin() + long(at));
        if (replacement) {
            out.push_back(*replacement);
        }
        from = at + 1;
    }
    out.insert(out.end(), current.begin() + long(from), current.end());
    for (const std::string& id : tail) {
        if (auto p = puts.find(id); p != puts.end()) {
            out.push_back(p->second);
            ++used;
        } else if (const Record* e = find(id); e && !gone.count(id)) {
            out.push_back(*e);
        } else {
            return std::nullopt; // a record to move that this window does not have
        }
    }
    // A new record the change set does not place: the lists differ from the master's.
    if (used != puts.size()) {
        return std::nullopt;
    }
    result.rebuilt = std::move(out);
    return result;
}

std::optional<Incident> decodeIncident(const Value& map, const Incident* existing) {
    auto base = map.find("timeline_base");
    if (base == map.end()) {
        return Incident::fromMap(map);
    }
    // Only lines were added: they go after the lines this window has.
    if (!existing || !base->is_number_unsigned()) {
        return std::nullopt;
    }
    const size_t before = base->get<size_t>();
    const Value* addedMaps = fields::optionalList(map, "timeline_added");
    std::vector<TimelineEntry> added;
    if (addedMaps) {
        for (const Value& e : *addedMaps) {
            added.push_back(TimelineEntry::fromMap(e));
        }
    }
    const std::vector<TimelineEntry>& have = existing->timeline();
    TimelineList timeline;
    if (have.size() == before) {
        if (added.empty()) {
            timeline = existing->timelineList();
        } else {
            auto lines = std::make_shared<std::vector<TimelineEntry>>(have);
            lines->insert(lines->end(), added.begin(), added.end());
            timeline = std::move(lines);
        }
    } else if (have.size() == before + added.size() && !added.empty() &&
               have.back().id() == added.back().id()) {
        timeline = existing->timelineList(); // this window has them already (a full state was newer)
    } else {
        return std::nullopt;
    }
    return Incident::fromMap(map, std::move(timeline));
}

} // namespace

std::string writeChangeSet(const StateSnapshot* before, const StateSnapshot& now) {
    static const StateLists kEmpty;
    const StateLists& last = before ? *before->lists() : kEmpty;
    const StateSource::StateVersion version = now.stateVersion();
    Value changes = mapWithRoom(8);
    changes["seq"] = now.seq();
    changes["version"] = Value{{"refresh", version.refresh}, {"focus", version.focus}};
    changes["focused_incident_id"] = fields::orNull(now.focusedIncidentId());
    auto add = [&](const char* key, Value list) {
        if (!list.is_null()) {
            changes[key] = std::move(list);
        }
    };
    add("incidents", diffList(last.incidents, now.incidents(), incidentPut));
    add("units", diffList(last.units, now.units(), plainPut<Unit>));
    add("radio_channels", diffList(last.radioChannels, now.radioChannels(), plainPut<RadioChannel>));
    add("alarm_loops", diffList(last.alarmLoops, now.alarmLoops(), plainPut<AlarmLoop>));
    // Also a change set without records: the database changed (a setting, a table outside the
    // lists), and the windows re-read what they hold of it.
    const unsigned tables =
        before && before->seq() + 1 == now.seq() ? now.changedTables() : DatabaseHelper::kAllTables;
    Value names = Value::array();
    for (const auto& [bit, name] : kTableNames) {
        if (tables & bit) {
            names.push_back(name);
        }
    }
    changes["tables"] = std::move(names);
    return changes.dump();
}

bool applyChangeSet(StateLists& lists, const Value& changes) {
    try {
        fields::requireMap(changes, "Änderung");
        // Every list's change is worked out first; the lists change only when all of them fit.
        auto incidents = changeOf(lists.incidents, changes, "incidents", decodeIncident);
        auto units = changeOf(lists.units, changes, "units", [](const Value& m, const Unit*) {
            return std::optional<Unit>(Unit::fromMap(m));
        });
        auto channels =
            changeOf(lists.radioChannels, changes, "radio_channels", [](const Value& m, const RadioChannel*) {
                return std::optional<RadioChannel>(RadioChannel::fromMap(m));
            });
        auto loops = changeOf(lists.alarmLoops, changes, "alarm_loops", [](const Value& m, const AlarmLoop*) {
            return std::optional<AlarmLoop>(AlarmLoop::fromMap(m));
        });
        std::optional<std::string> focus = fields::optionalString(changes, "focused_incident_id");
        if (!incidents || !units || !channels || !loops) {
            return false;
        }
        incidents->applyTo(lists.incidents);
        units->applyTo(lists.units);
        channels->applyTo(lists.radioChannels);
        loops->applyTo(lists.alarmLoops);
        lists.focusedIncidentId = std::move(focus);
        return true;
    } catch (...) {
        logLine("[IPC-SubWindow] Änderung nicht anwendbar: " + currentErrorText());
        return false;
    }
}

unsigned changedTablesOf(const Value& changes) {
    auto it = changes.find("tables");
    if (it == changes.end() || !it->is_array()) {
        return DatabaseHelper::kAllTables;
    }
    unsigned tables = 0;
    for (const Value& name : *it) {
        const auto known = std::find_if(std::begin(kTableNames), std::end(kTableNames), [&](const auto& t) {
            return name.is_string() && name.get_ref<const std::string&>() == t.second;
        });
        if (known == std::end(kTableNames)) {
            return DatabaseHelper::kAllTables;
        }
        tables |= known->first;
    }
    return tables;
}

} // namespace feldora
