#include "core/records/incident.h"

namespace feldora {

namespace {
struct PriorityInfo {
    std::string_view name;
    std::string_view label;
    std::uint32_t color;
};
// Indexed by the numeric value of the priority, so the rows must stay in the order of the
// enumerators. The names are what maps carry and what `fromMap` matches.
constexpr std::array<PriorityInfo, 3> kPriorities = {{
    {"low", "Niedrig", 0xFF607D8B},
    {"medium", "Mittel", 0xFFFF9800},
    {"high", "Hoch", 0xFFF44336},
}};
// Indexed by the status value in the same way.
constexpr std::array<std::string_view, 3> kStatusNames = {"dispatched", "active", "closed"};

TimelineList emptyTimeline() {
    return std::make_shared<const std::vector<TimelineEntry>>();
}
UnitList emptyUnits() {
    return std::make_shared<const std::vector<Unit>>();
}
} // namespace

std::string_view priorityName(IncidentPriority p) {
    return kPriorities[size_t(p)].name;
}
std::string_view priorityLabel(IncidentPriority p) {
    return kPriorities[size_t(p)].label;
}
std::uint32_t priorityColor(IncidentPriority p) {
    return kPriorities[size_t(p)].color;
}
std::string_view statusName(IncidentStatus s) {
    return kStatusNames[size_t(s)];
}

TimelineEntry TimelineEntry::fromMap(const Value& map) {
    fields::requireMap(map, "Timeline-Eintrag");
    return TimelineEntry(fields::requireString(map, "id"), fields::requireString(map, "incidentId"),
                         DateTime::parse(fields::requireString(map, "timestamp")),
                         fields::requireString(map, "message"));
}

Value TimelineEntry::toMap() const {
    Value m = mapWithRoom(4);
    m["id"] = f_->id;
    m["incidentId"] = f_->incidentId;
    m["timestamp"] = f_->timestamp.toIsoString();
    m["message"] = f_->message;
    return m;
}

// Replaces missing lists by empty ones before the block becomes constant; later code dereferences
// both without checking.
Incident::Incident(Fields f) {
    if (!f.timeline) {
        f.timeline = emptyTimeline();
    }
    if (!f.assignedUnits) {
        f.assignedUnits = emptyUnits();
    }
    f_ = std::make_shared<const Fields>(std::move(f));
}

Incident Incident::fromMap(const Value& map, TimelineList loadedTimeline, UnitList loadedUnits) {
    fields::requireMap(map, "Einsatz");
    Fields f;
    std::string priority = fields::requireString(map, "priority");
    f.priority = IncidentPriority::medium;
    for (IncidentPriority p : kAllPriorities) {
        if (priorityName(p) == priority) {
            f.priority = p;
        }
    }
    std::string status = fields::requireString(map, "status");
    f.status = IncidentStatus::dispatched;
    for (IncidentStatus s : kAllIncidentStatuses) {
        if (statusName(s) == status) {
            f.status = s;
        }
    }
    if (const Value* list = fields::optionalList(map, "timeline")) {
        auto entries = std::make_shared<std::vector<TimelineEntry>>();
        entries->reserve(list->size());
        for (const Value& e : *list) {
            entries->push_back(TimelineEntry::fromMap(e));
        }
        f.timeline = std::move(entries);
    } else {
        f.timeline = loadedTimeline ? std::move(loadedTimeline) : emptyTimeline();
    }
    if (const Value* list = fields::optionalList(map, "assignedUnits")) {
        auto units = std::make_shared<std::vector<Unit>>();
        units->reserve(list->size());
        for (const Value& u : *list) {
            units->push_back(Unit::fromMap(u));
        }
        f.assignedUnits = std::move(units);
    } else {
        f.assignedUnits = loadedUnits ? std::move(loadedUnits) : emptyUnits();
    }
    f.id = fields::requireString(map, "id");
    f.incidentNumber = fields::requireString(map, "incidentNumber");
    f.keyword = fields::requireString(map, "keyword");
    f.address = fields::requireString(map, "address");
    f.reporter = fields::requireString(map, "reporter");
    f.remarks = fields::requireString(map, "remarks");
    f.radioChannelId = fields::optionalString(map, "radioChannelId");
    f.weatherWindDir = fields::optionalString(map, "weatherWindDir");
    f.weatherCondition = fields::optionalString(map, "weatherCondition");
    f.weatherTemp = fields::optionalReal(map, "weatherTemp");
    f.weatherWindSpeed = fields::optionalReal(map, "weatherWindSpeed");
    if (auto it = map.find("position"); it != map.end() && it->is_object()) {
        std::optional<double> latitude = fields::optionalReal(*it, "latitude");
        std::optional<double> longitude = fields::optionalReal(*it, "longitude");
        std::optional<std::string> address = fields::optionalString(*it, "address");
        if (latitude && longitude && address && *latitude >= -90 && *latitude <= 90 && *longitude >= -180 &&
            *longitude <= 180) {
            f.position = IncidentPosition{*latitude, *longitude, *address};
        }
    }
    if (auto it = map.find("plannedAlarm"); it != map.end() && it->is_object()) {
        f.plannedAlarm = plannedAlarmFromMap(*it);
    }
    return Incident(std::move(f));
}

Value plannedAlarmToMap(const PlannedAlarm& plan) {
    Value units = Value::array();
    for (const std::string& id : plan.unitIds) {
        units.push_back(id);
    }
    return Value{{"alarmAt", plan.alarmAt.toIsoString()}, {"unitIds", std::move(units)}};
}

PlannedAlarm plannedAlarmFromMap(const Value& map) {
    fields::requireMap(map, "Zeitalarm");
    PlannedAlarm plan;
    plan.alarmAt = DateTime::parse(fields::requireString(map, "alarmAt"));
    if (const Value* list = fields::optionalList(map, "unitIds")) {
        for (const Value& id : *list) {
            if (!id.is_string()) {
                throw RecordError("Zeitalarm: \"unitIds\" enthält etwas anderes als Texte");
            }
            plan.unitIds.push_back(id.get<std::string>());
        }
    }
    return plan;
}

namespace {
void writeHead(Value& m, const Incident::Fields& f) {
    m["id"] = f.id;
    m["incidentNumber"] = f.incidentNumber;
    m["keyword"] = f.keyword;
    m["address"] = f.address;
    m["priority"] = priorityName(f.priority);
    m["reporter"] = f.reporter;
    m["remarks"] = f.remarks;
    m["status"] = statusName(f.status);
    m["radioChannelId"] = fields::orNull(f.radioChannelId);
}
void writeWeather(Value& m, const Incident::Fields& f) {
    m["weatherTemp"] = fields::orNull(f.weatherTemp);
    m["weatherWindSpeed"] = fields::orNull(f.weatherWindSpeed);
    m["weatherWindDir"] = fields::orNull(f.weatherWindDir);
    m["weatherCondition"] = fields::orNull(f.weatherCondition);
    if (f.position) {
        m["position"] = Value{{"latitude", f.position->latitude},
                              {"longitude", f.position->longitude},
                              {"address", f.position->address}};
    }
    if (f.plannedAlarm) {
        m["plannedAlarm"] = plannedAlarmToMap(*f.plannedAlarm);
    }
}
} // namespace

// Leaves out the timeline and the assigned units; `fromMap` can take those separately through its
// other two arguments.
Value Incident::toRowMap() const {
    Value m = Value::object();
    writeHead(m, *f_);
    writeWeather(m, *f_);
    return m;
}

Value Incident::toMap() const {
    Value m = mapWithRoom(17);
    writeHead(m, *f_);
    Value timeline = Value::array();
    timeline.get_ref<Value::array_t&>().reserve(f_->timeline->size());
    for (const TimelineEntry& e : *f_->timeline) {
        timeline.push_back(e.toMap());
    }
    m["timeline"] = std::move(timeline);
    Value units = Value::array();
    for (const Unit& u : *f_->assignedUnits) {
        units.push_back(u.toMap());
    }
    m["assignedUnits"] = std::move(units);
    writeWeather(m, *f_);
    return m;
}

// Starts from all current fields and overwrites those given. The timeline is shared with the
// original, not duplicated, and so are the units unless a new list is passed.
Incident Incident::copy(const CopyArgs& a) const {
    Fields f = *f_;
    if (a.keyword)
        f.keyword = *a.keyword;
    if (a.address)
        f.address = *a.address;
    if (a.priority)
        f.priority = *a.priority;
    if (a.reporter)
        f.reporter = *a.reporter;
    if (a.remarks)
        f.remarks = *a.remarks;
    if (a.status)
        f.status = *a.status;
    // An empty `radioChannelId` means "keep", so removing the channel needs its own flag, which
    // wins if both are set.
    if (a.clearRadioChannel) {
        f.radioChannelId.reset();
    } else if (a.radioChannelId) {
        f.radioChannelId = a.radioChannelId;
    }
    if (a.assignedUnits)
        f.assignedUnits = a.assignedUnits;
    return Incident(std::move(f));
}

// The stored position counts only while its address equals the incident's. After `copy` with a new
// address this returns nothing, although the position is still stored and still written by
// `toMap`; restoring the old address makes it visible again.
std::optional<IncidentPosition> Incident::position() const {
    if (f_->position && f_->position->address == f_->address) {
        return f_->position;
    }
    return std::nullopt;
}

bool Incident::operator==(const Incident& o) const {
    if (f_ == o.f_) {
        return true;
    }
    const Fields& a = *f_;
    const Fields& b = *o.f_;
    return a.id == b.id && a.incidentNumber == b.incidentNumber && a.keyword == b.keyword &&
           a.address == b.address && a.priority == b.priority && a.reporter == b.reporter &&
           a.remarks == b.remarks && a.status == b.status && a.radioChannelId == b.radioChannelId &&
           *a.timeline == *b.timeline && *a.assignedUnits == *b.assignedUnits &&
           a.weatherTemp == b.weatherTemp && a.weatherWindSpeed == b.weatherWindSpeed &&
           a.weatherWindDir == b.weatherWindDir && a.weatherCondition == b.weatherCondition &&
           a.position == b.position && a.plannedAlarm == b.plannedAlarm;
}

} // namespace feldora
