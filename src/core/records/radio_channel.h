// A radio channel (talk group) that can be bound to one incident. Immutable value.
#pragma once

#include "platform/util/value.h"

#include <optional>
#include <string>

namespace feldora {

class RadioChannel {
public:
    RadioChannel(std::string id, std::string name, std::optional<std::string> assignedIncidentId)
        : id_(std::move(id)), name_(std::move(name)), assignedIncidentId_(std::move(assignedIncidentId)) {}
    static RadioChannel fromMap(const Value& map);
    Value toMap() const;

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::optional<std::string>& assignedIncidentId() const { return assignedIncidentId_; }

    bool operator==(const RadioChannel&) const = default;

private:
    std::string id_;
    std::string name_;
    std::optional<std::string> assignedIncidentId_;
};

} // namespace feldora
