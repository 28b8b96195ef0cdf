#include "core/protocol/snapshot_cache.h"

#include "core/records/incident.h"

#include <glib.h>

#include <unordered_map>

namespace feldora {

namespace {

// Appends `text` as a JSON string exactly as the codec writes it. Most texts need no escapes and
// go over as they are; any other (quotes, backslashes, control characters, or bytes that are not
// UTF-8, which the codec refuses) is written by the codec itself.
void appendJsonText(std::string& out, const std::string& text) {
    bool plain = true;
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain && g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += Value(text).dump();
    }
}

// A chronicle line's text, as TimelineEntry::toMap().dump() writes it.
void appendTimelineEntry(std::string& out, const TimelineEntry& e) {
    out += "{\"id\":";
    appendJsonText(out, e.id());
    out += ",\"incidentId\":";
    appendJsonText(out, e.incidentId());
    out += ",\"timestamp\":";
    appendJsonText(out, e.timestamp().toIsoString());
    out += ",\"message\":";
    appendJsonText(out, e.message());
    out += '}';
}

// Maps a list of records into `list`, moving over the maps of records that were in `before`
// (same record, possibly at another place) and mapping only the others.
template <typename Record>
void remapList(Value& list, const std::vector<Record>& before, const std::vector<Record>& now) {
    Value::array_t& maps = list.get_ref<Value::array_t&>();
    constexpr size_t kNone = size_t(-1);
    constexpr size_t kFew = 32;
    // Where each record's map comes from. Most records keep their place (a write replaces a few
    // where they stand and moves one to the end): one walk of both lists pairs them; the records
    // after the walk are looked for among those it left over — by a scan when they are few, else
    // through an index of them.
    std::vector<size_t> from(now.size(), kNone);
    std::vector<size_t> left;
    size_t i = 0, j = 0;
    for (; i < before.size() && j < now.size(); ++i) {
        if (before[i].identity() == now[j].identity()) {
            from[j++] = i;
        } else if (before[i].id() == now[j].id()) {
            ++j; // replaced where it stands
        } else {
            left.push_back(i);
        }
    }
    for (; i < before.size(); ++i) {
        left.push_back(i);
    }
    std::unordered_map<const void*, size_t> leftPlace;
    if (left.size() > kFew) {
        leftPlace.reserve(left.size());
        for (size_t k : left) {
            leftPlace.emplace(before[k].identity(), k);
        }
    }
    for (; j < now.size(); ++j) {
        if (left.size() > kFew) {
            if (auto it = leftPlace.find(now[j].identity()); it != leftPlace.end()) {
                from[j] = it->second;
            }
        } else if (auto it =
                       std::find_if(left.begin(), left.end(),
                                    [&](size_t k) { return before[k].identity() == now[j].identity(); });
                   it != left.end()) {
            from[j] = *it;
        }
    }
    Value::array_t next;
    next.reserve(now.size());
    for (j = 0; j < now.size(); ++j) {
        const size_t k = from[j];
        if (k != kNone && k < maps.size() && !maps[k].is_discarded()) {
            next.push_back(std::move(maps[k]));
            maps[k] = Value(Value::value_t::discarded); // a record listed twice is mapped again
        } else {
            next.push_back(now[j].toMap());
        }
    }
    maps = std::move(next);
}

template <typename Record> Value mapAll(const std::vector<Record>& records) {
    Value list = Value::array();
    list.get_ref<Value::array_t&>().reserve(records.size());
    for (const Record& r : records) {
        list.push_back(r.toMap());
    }
    return list;
}

} // namespace

SnapshotMapCache::~SnapshotMapCache() {
    if (const Value* map = stateMap()) {
        forgetSnapshotMap(*map);
    }
}

SharedValue SnapshotMapCache::state(const StateSource& store) {
    takeBackLent();
    if (lent_ && version_ == store.stateVersion()) {
        // Lent to a window that is starting, and still the state of now: shared with it (a
        // tactical monitor asks right after its first frame, maybe while the next window starts).
        return SharedValue(lent_, &lent_->at("init_state"));
    }
    update(store);
    return map_;
}

SharedValue SnapshotMapCache::windowArgument(const StateSource& store, const std::string& type) {
    update(store, true);
    auto argument = std::make_shared<Value>(mapWithRoom(3));
    (*argument)["type"] = type;
    // Moving a map keeps its contents where they are: the window's store still knows it.
    (*argument)["init_state"] = std::move(*map_);
    if (std::optional<unsigned long long> seq = store.stateSeq()) {
        (*argument)["state_seq"] = *seq;
    }
    lent_ = argument;
    return argument;
}

const Value* SnapshotMapCache::stateMap() const {
    if (lent_) {
        return &lent_->at("init_state");
    }
    return map_.get();
}

void SnapshotMapCache::takeBackLent() {
    if (lent_ && lent_.use_count() == 1) {
        *map_ = std::move(lent_->at("init_state"));
        lent_.reset();
    }
}

void SnapshotMapCache::update(const StateSource& store, bool toLend) {
    takeBackLent();
    const bool held = map_ && map_.use_count() > 1;
    if (map_ && !lent_ && version_ == store.stateVersion() && !(toLend && held)) {
        return;
    }
    if (!map_ || lent_ || held) {
        // First use, or a window still holds the last map (or is starting from it): that one stays
        // as it was.
        lent_.reset();
        map_ = std::make_shared<Value>(_collectFullState(store));
    } else {
        Value& state = *map_;
        forgetSnapshotMap(state); // known again below, with the records it then holds
        state["focused_incident_id"] = fields::orNull(store.focusedIncidentId());
        remapList(state["incidents"], mapped_->incidents, store.incidents());
        remapList(state["units"], mapped_->units, store.units());
        state["radio_channels"] = mapAll(store.radioChannels());
        state["alarm_loops"] = mapAll(store.alarmLoops());
    }
    version_ = store.stateVersion();
    auto lists = std::make_shared<StateLists>();
    lists->focusedIncidentId = store.focusedIncidentId();
    lists->incidents = store.incidents();
    lists->units = store.units();
    lists->radioChannels = channelsByName(store.radioChannels());
    lists->alarmLoops = store.alarmLoops();
    mapped_ = lists;
    knowSnapshotMap(*map_, std::move(lists));
}

Value _collectFullState(const StateSource& store) {
    // Room for all five entries up front: a map's entries are copied, not moved, when it grows.
    Value snapshot = mapWithRoom(5);
    snapshot["focused_incident_id"] = fields::orNull(store.focusedIncidentId());
    snapshot["incidents"] = mapAll(store.incidents());
    snapshot["units"] = mapAll(store.units());
    snapshot["radio_channels"] = mapAll(store.radioChannels());
    snapshot["alarm_loops"] = mapAll(store.alarmLoops());
    return snapshot;
}

namespace {

bool sameHead(const Incident& a, const Incident& b) {
    const Incident::Fields& x = a.fields();
    const Incident::Fields& y = b.fields();
    return x.id == y.id && x.incidentNumber == y.incidentNumber && x.keyword == y.keyword &&
           x.address == y.address && x.priority == y.priority && x.reporter == y.reporter &&
           x.remarks == y.remarks && x.status == y.status && x.radioChannelId == y.radioChannelId &&
           x.weatherTemp == y.weatherTemp && x.weatherWindSpeed == y.weatherWindSpeed &&
           x.weatherWindDir == y.weatherWindDir && x.weatherCondition == y.weatherCondition &&
           x.position == y.position && x.plannedAlarm == y.plannedAlarm;
}

// Appends the items' texts to `out`, separated by commas.
template <typename List, typename AppendOne>
void appendJoined(std::string& out, const List& items, AppendOne&& appendOne) {
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out += ',';
        }
        first = false;
        appendOne(item);
    }
}

bool sameEntries(const std::vector<TimelineEntry>& a, const std::vector<TimelineEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].identity() != b[i].identity()) {
            return false;
        }
    }
    return true;
}

} // namespace

const std::string& SnapshotTextWriter::unitText(const Unit& unit) {
    auto [it, added] = units_.try_emplace(unit.identity(), UnitText{unit, {}, 0});
    if (added) {
        it->second.text = unit.toMap().dump();
    }
    it->second.generation = generation_;
    return it->second.text;
}

const SnapshotTextWriter::IncidentText& SnapshotTextWriter::incidentText(const Incident& incident) {
    // Same keys, order and number formatting as Incident::toMap().dump().
    IncidentText& cached = incidents_[incident.id()];
    if (!cached.incident || !sameHead(*cached.incident, incident)) {
        const Value row = incident.toRowMap();
        cached.head.assign(1, '{'); // (not = "{": g++ 12 warns falsely on it)
        for (const char* key : {"id", "incidentNumber", "keyword", "address", "priority", "reporter",
                                "remarks", "status", "radioChannelId"}) {
            cached.head += '"';
            cached.head += key;
            cached.head += "\":";
            cached.head += row[key].dump();
            cached.head += ',';
        }
        cached.weather.clear();
        for (const char* key : {"weatherTemp", "weatherWindSpeed", "weatherWindDir", "weatherCondition"}) {
            cached.weather += cached.weather.empty() ? "\"" : ",\"";
            cached.weather += key;
            cached.weather += "\":";
            cached.weather += row[key].dump();
        }
        if (auto position = row.find("position"); position != row.end()) {
            cached.weather += ",\"position\":";
            cached.weather += position->dump();
        }
        if (auto plan = row.find("plannedAlarm"); plan != row.end()) {
            cached.weather += ",\"plannedAlarm\":";
            cached.weather += plan->dump();
        }
        cached.weather += '}';
    }
    if (!cached.timeline ||
        (cached.timeline != incident.timelineList() && !sameEntries(*cached.timeline, incident.timeline()))) {
        cached.timelineText.assign(1, '[');
        appendJoined(cached.timelineText, incident.timeline(),
                     [&](const TimelineEntry& e) { appendTimelineEntry(cached.timelineText, e); });
        cached.timelineText += ']';
    }
    cached.timeline = incident.timelineList();
    cached.incident = incident;
    cached.generation = generation_;
    return cached;
}

void SnapshotTextWriter::appendIncident(std::string& out, const Incident& incident,
                                        const IncidentText& cached) {
    out += cached.head;
    out += "\"timeline\":";
    out += cached.timelineText;
    out += ",\"assignedUnits\":[";
    appendJoined(out, incident.assignedUnits(), [&](const Unit& u) { out += unitText(u); });
    out += "],";
    out += cached.weather;
}

std::string SnapshotTextWriter::write(const StateSource& store) {
    ++generation_;
    // Every piece's text first, then the whole text made at its size at once: growing a text of
    // an archive's size copies it over and over.
    const std::vector<Incident>& incidents = store.incidents();
    std::vector<const IncidentText*> texts;
    texts.reserve(incidents.size());
    size_t size = 256;
    for (const Incident& incident : incidents) {
        const IncidentText& text = incidentText(incident);
        texts.push_back(&text);
        size += text.head.size() + text.timelineText.size() + text.weather.size() + 48;
        for (const Unit& u : incident.assignedUnits()) {
            size += unitText(u).size() + 1;
        }
    }
    for (const Unit& u : store.units()) {
        size += unitText(u).size() + 1;
    }
    std::vector<std::string> channels;
    for (const RadioChannel& c : store.radioChannels()) {
        channels.push_back(c.toMap().dump());
        size += channels.back().size() + 1;
    }
    std::vector<std::string> loops;
    for (const AlarmLoop& l : store.alarmLoops()) {
        loops.push_back(l.toMap().dump());
        size += loops.back().size() + 1;
    }
    std::string out;
    out.reserve(size);
    out += "{\"focused_incident_id\":";
    out += fields::orNull(store.focusedIncidentId()).dump();
    out += ",\"incidents\":[";
    for (size_t i = 0; i < incidents.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendIncident(out, incidents[i], *texts[i]);
    }
    out += "],\"units\":[";
    appendJoined(out, store.units(), [&](const Unit& u) { out += unitText(u); });
    out += "],\"radio_channels\":[";
    appendJoined(out, channels, [&](const std::string& c) { out += c; });
    out += "],\"alarm_loops\":[";
    appendJoined(out, loops, [&](const std::string& l) { out += l; });
    out += "]}";
    // Forget what this snapshot did not use.
    std::erase_if(incidents_, [&](const auto& e) { return e.second.generation != generation_; });
    std::erase_if(units_, [&](const auto& e) { return e.second.generation != generation_; });
    return out;
}

} // namespace feldora
