// A vehicle with its radio call sign, FMS radio status and crew strength. Immutable value.
#pragma once

#include "platform/util/date_time.h"
#include "platform/util/value.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace feldora {

enum class FmsStatus {
    status1ReadyRadio,
    status2ReadyStation,
    status3Assigned,
    status4OnScene,
    status5RequestSpeak,
    status6OutOfService,
};

inline constexpr std::array<FmsStatus, 6> kAllFmsStatuses = {
    FmsStatus::status1ReadyRadio, FmsStatus::status2ReadyStation, FmsStatus::status3Assigned,
    FmsStatus::status4OnScene,    FmsStatus::status5RequestSpeak, FmsStatus::status6OutOfService,
};

std::string_view fmsName(FmsStatus s);
std::string_view fmsLabel(FmsStatus s);
std::uint32_t fmsColor(FmsStatus s); // ARGB
inline int fmsIndex(FmsStatus s) {
    return static_cast<int>(s);
}
inline int fmsNumber(FmsStatus s) {
    return fmsIndex(s) + 1;
}
// The status with exactly this value name.
std::optional<FmsStatus> fmsFromName(std::string_view name);
std::optional<FmsStatus> fmsFromIndex(long long index);

class UnitStrength {
public:
    UnitStrength() = default;
    UnitStrength(int total, int youth, int agt) : total_(total), youth_(youth), agt_(agt) {}
    static UnitStrength fromMap(const Value& map);
    Value toMap() const;

    int total() const { return total_; }
    int youth() const { return youth_; }
    int agt() const { return agt_; }
    // "9 (AGT: 4)"
    std::string formatted() const;

    bool operator==(const UnitStrength&) const = default;

private:
    int total_ = 0;
    int youth_ = 0;
    int agt_ = 0;
};

class Unit {
public:
    struct Fields {
        std::string id;
        std::string callsign;
        std::string vehicleType;
        FmsStatus currentStatus = FmsStatus::status2ReadyStation;
        UnitStrength strength;
        DateTime statusTimestamp;
        std::optional<std::string> assignedIncidentId;
        std::optional<double> latitude;
        std::optional<double> longitude;
        std::optional<std::string> pagerLoop;
        bool operator==(const Fields&) const = default;
    };

    explicit Unit(Fields f) : f_(std::make_shared<const Fields>(std::move(f))) {}
    static Unit fromMap(const Value& map);
    Value toMap() const;

    struct CopyArgs {
        std::optional<FmsStatus> currentStatus{};
        std::optional<std::string> assignedIncidentId{};
        bool clearAssignment = false;
    };
    // Changes status and/or binding; the status timestamp moves only when the status changes.
    Unit copy(const CopyArgs& args) const;

    const std::string& id() const { return f_->id; }
    const std::string& callsign() const { return f_->callsign; }
    const std::string& vehicleType() const { return f_->vehicleType; }
    FmsStatus currentStatus() const { return f_->currentStatus; }
    const UnitStrength& strength() const { return f_->strength; }
    const DateTime& statusTimestamp() const { return f_->statusTimestamp; }
    const std::optional<std::string>& assignedIncidentId() const { return f_->assignedIncidentId; }
    const std::optional<double>& latitude() const { return f_->latitude; }
    const std::optional<double>& longitude() const { return f_->longitude; }
    const std::optional<std::string>& pagerLoop() const { return f_->pagerLoop; }
    const Fields& fields() const { return *f_; }
    // The shared body: equal for copies of one record.
    const void* identity() const { return f_.get(); }

    bool operator==(const Unit& o) const { return f_ == o.f_ || *f_ == *o.f_; }

private:
    // Copies share the one immutable body.
    std::shared_ptr<const Fields> f_;
};

// Selectors over a unit list, each keeping the order of `units`.
// The units bound to each incident, by incident id.
std::unordered_map<std::string, std::vector<Unit>> unitsByIncident(const std::vector<Unit>& units);
// The units bound to one incident.
std::vector<Unit> boundUnitsOf(const std::string& incidentId, const std::vector<Unit>& units);
bool hasBoundUnits(const std::string& incidentId, const std::vector<Unit>& units);
// The units that may be alarmed: bound to no incident and in status 1 or 2.
std::vector<Unit> freeUnits(const std::vector<Unit>& units);
// Sorted by call sign (byte order), equal call signs in list order.
std::vector<Unit> unitsByCallsign(std::vector<Unit> units);

} // namespace feldora
