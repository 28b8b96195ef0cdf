// An incident ("Einsatz") with its chronicle and bound units, and a chronicle line. Immutable values.
#pragma once

#include "core/records/unit.h"
#include "platform/util/date_time.h"
#include "platform/util/value.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

// The chronicle lines of an incident's run: the take-over (written with the activation, in the same
// write as the status) and the closing. Reports split an incident's runs at them.
inline constexpr char kActivationLine[] = "Einsatz übernommen / gestartet.";
inline constexpr char kClosingLine[] = "Einsatz abgeschlossen.";

enum class IncidentPriority { low, medium, high };
enum class IncidentStatus { dispatched, active, closed };

inline constexpr std::array<IncidentPriority, 3> kAllPriorities = {
    IncidentPriority::low, IncidentPriority::medium, IncidentPriority::high};
inline constexpr std::array<IncidentStatus, 3> kAllIncidentStatuses = {
    IncidentStatus::dispatched, IncidentStatus::active, IncidentStatus::closed};

std::string_view priorityName(IncidentPriority p);
std::string_view priorityLabel(IncidentPriority p);
std::uint32_t priorityColor(IncidentPriority p); // ARGB
std::string_view statusName(IncidentStatus s);

class TimelineEntry {
public:
    TimelineEntry(std::string id, std::string incidentId, DateTime timestamp, std::string message)
        : f_(std::make_shared<const Body>(
              Body{std::move(id), std::move(incidentId), timestamp, std::move(message)})) {}
    static TimelineEntry fromMap(const Value& map);
    Value toMap() const;

    const std::string& id() const { return f_->id; }
    const std::string& incidentId() const { return f_->incidentId; }
    const DateTime& timestamp() const { return f_->timestamp; }
    const std::string& message() const { return f_->message; }
    // The shared body: equal for copies of one record.
    const void* identity() const { return f_.get(); }

    bool operator==(const TimelineEntry& o) const { return f_ == o.f_ || *f_ == *o.f_; }

private:
    struct Body {
        std::string id;
        std::string incidentId;
        DateTime timestamp;
        std::string message;
        bool operator==(const Body&) const = default;
    };
    // Copies share the one immutable body.
    std::shared_ptr<const Body> f_;
};

// Lists inside a record are shared between copies and never changed.
using TimelineList = std::shared_ptr<const std::vector<TimelineEntry>>;
using UnitList = std::shared_ptr<const std::vector<Unit>>;

// Where an incident's address was found on the map, with the address text it was found for: a
// position found for an earlier text of the address is no position of the incident any more.
struct IncidentPosition {
    double latitude = 0;
    double longitude = 0;
    std::string address;
    bool operator==(const IncidentPosition&) const = default;
};

// A timed alarm prepared for an incident: at `alarmAt` (local wall-clock time) the master launches
// it with these units, as the overview's launch with those first units would.
struct PlannedAlarm {
    DateTime alarmAt;
    std::vector<std::string> unitIds;
    bool operator==(const PlannedAlarm&) const = default;
};
// Map form {"alarmAt": ISO text, "unitIds": [ids]}; fromMap throws RecordError on a bad one.
Value plannedAlarmToMap(const PlannedAlarm& plan);
PlannedAlarm plannedAlarmFromMap(const Value& map);

class Incident {
public:
    struct Fields {
        std::string id;
        std::string incidentNumber;
        std::string keyword;
        std::string address;
        IncidentPriority priority = IncidentPriority::medium;
        std::string reporter;
        std::string remarks;
        IncidentStatus status = IncidentStatus::dispatched;
        std::optional<std::string> radioChannelId;
        TimelineList timeline;
        UnitList assignedUnits;
        std::optional<double> weatherTemp;
        std::optional<double> weatherWindSpeed;
        std::optional<std::string> weatherWindDir;
        std::optional<std::string> weatherCondition;
        // Stored once a window has found the address (map key "position", only when there is one).
        std::optional<IncidentPosition> position;
        // Its timed alarm while one is planned (map key "plannedAlarm", only when there is one).
        std::optional<PlannedAlarm> plannedAlarm;
    };

    explicit Incident(Fields f);
    // loadedTimeline / loadedUnits stand in when the map has no list of its own.
    static Incident fromMap(const Value& map, TimelineList loadedTimeline = nullptr,
                            UnitList loadedUnits = nullptr);
    Value toMap() const;
    // The row form: the map form without "timeline" and "assignedUnits".
    Value toRowMap() const;

    struct CopyArgs {
        std::optional<std::string> keyword{};
        std::optional<std::string> address{};
        std::optional<IncidentPriority> priority{};
        std::optional<std::string> reporter{};
        std::optional<std::string> remarks{};
        std::optional<IncidentStatus> status{};
        std::optional<std::string> radioChannelId{};
        bool clearRadioChannel = false;
        UnitList assignedUnits{};
    };
    Incident copy(const CopyArgs& args) const;

    const std::string& id() const { return f_->id; }
    const std::string& incidentNumber() const { return f_->incidentNumber; }
    const std::string& keyword() const { return f_->keyword; }
    const std::string& address() const { return f_->address; }
    IncidentPriority priority() const { return f_->priority; }
    const std::string& reporter() const { return f_->reporter; }
    const std::string& remarks() const { return f_->remarks; }
    IncidentStatus status() const { return f_->status; }
    const std::optional<std::string>& radioChannelId() const { return f_->radioChannelId; }
    const std::vector<TimelineEntry>& timeline() const { return *f_->timeline; }
    const std::vector<Unit>& assignedUnits() const { return *f_->assignedUnits; }
    const TimelineList& timelineList() const { return f_->timeline; }
    const UnitList& assignedUnitList() const { return f_->assignedUnits; }
    const std::optional<double>& weatherTemp() const { return f_->weatherTemp; }
    const std::optional<double>& weatherWindSpeed() const { return f_->weatherWindSpeed; }
    const std::optional<std::string>& weatherWindDir() const { return f_->weatherWindDir; }
    const std::optional<std::string>& weatherCondition() const { return f_->weatherCondition; }
    const std::optional<IncidentPosition>& storedPosition() const { return f_->position; }
    const std::optional<PlannedAlarm>& plannedAlarm() const { return f_->plannedAlarm; }
    // The stored position when it was found for the address the incident has now.
    std::optional<IncidentPosition> position() const;
    const Fields& fields() const { return *f_; }
    // The shared body: equal for copies of one record.
    const void* identity() const { return f_.get(); }

    // Equal field by field, lists compared by content.
    bool operator==(const Incident& o) const;

private:
    // Copies share the one immutable body.
    std::shared_ptr<const Fields> f_;
};

} // namespace feldora
