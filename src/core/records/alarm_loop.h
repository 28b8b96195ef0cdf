// A named pager alarm loop that alarms a set of units together. Immutable value.
#pragma once

#include "platform/util/value.h"

#include <string>
#include <vector>

namespace feldora {

// All fields are private and set only by the constructor, so a changed loop has to be built as a
// new object.
class AlarmLoop {
public:
    AlarmLoop(std::string id, std::string name, std::string remarks, std::vector<std::string> targetUnitIds)
        : id_(std::move(id)), name_(std::move(name)), remarks_(std::move(remarks)),
          targetUnitIds_(std::move(targetUnitIds)) {}
    static AlarmLoop fromMap(const Value& map);
    Value toMap() const;

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::string& remarks() const { return remarks_; }
    // The reference is valid only as long as this loop.
    const std::vector<std::string>& targetUnitIds() const { return targetUnitIds_; }

    // Compares field by field; the same target units in another order make the loops unequal.
    bool operator==(const AlarmLoop&) const = default;

private:
    std::string id_;
    std::string name_;
    std::string remarks_;
    std::vector<std::string> targetUnitIds_;
};

} // namespace feldora
