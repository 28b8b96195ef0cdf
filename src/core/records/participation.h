// One step of an incident's history, written when it happens and kept after the incident is
// closed (closing releases its units and its channel): a unit alarmed or requested for it while it
// ran, a status change of such a unit, a radio channel it used. Immutable value; what the reports
// name as the units that took part.
#pragma once

#include "platform/util/date_time.h"

#include <optional>
#include <string>
#include <string_view>

namespace feldora {

class ParticipationEvent {
public:
    enum class Kind { unit, status, channel };

    // unit: subject = unit id, name = call sign, detail = vehicle type;
    // status: subject = unit id, name = call sign, detail = the status's value name;
    // channel: subject = channel id, name = channel name, detail empty.
    ParticipationEvent(std::string incidentId, Kind kind, std::string subjectId, std::string name,
                       std::string detail, DateTime timestamp)
        : incidentId_(std::move(incidentId)), kind_(kind), subjectId_(std::move(subjectId)),
          name_(std::move(name)), detail_(std::move(detail)), timestamp_(timestamp) {}

    const std::string& incidentId() const { return incidentId_; }
    Kind kind() const { return kind_; }
    const std::string& subjectId() const { return subjectId_; }
    const std::string& name() const { return name_; }
    const std::string& detail() const { return detail_; }
    const DateTime& timestamp() const { return timestamp_; }

    // The stored form of a kind ("unit", "status", "channel").
    static const char* kindName(Kind kind) {
        switch (kind) {
        case Kind::unit:
            return "unit";
        case Kind::status:
            return "status";
        case Kind::channel:
            return "channel";
        }
        return "unit";
    }
    static std::optional<Kind> kindFromName(std::string_view name) {
        for (Kind kind : {Kind::unit, Kind::status, Kind::channel}) {
            if (name == kindName(kind)) {
                return kind;
            }
        }
        return std::nullopt;
    }
    bool operator==(const ParticipationEvent&) const = default;

private:
    std::string incidentId_;
    Kind kind_;
    std::string subjectId_;
    std::string name_;
    std::string detail_;
    DateTime timestamp_;
};

} // namespace feldora
