/*
 * Converts an alarm loop from and to its map form; both directions use the same four keys, so a
 * written map can be read back.
 */
#include "core/records/alarm_loop.h"

namespace feldora {

AlarmLoop AlarmLoop::fromMap(const Value& map) {
    fields::requireMap(map, "Alarmschleife");
    std::vector<std::string> targets;
    if (const Value* list = fields::optionalList(map, "targetUnitIds")) {
        for (const Value& v : *list) {
            // A single element that is not a text rejects the whole loop instead of being dropped.
            if (!v.is_string()) {
                throw RecordError("Feld \"targetUnitIds\" enthält keinen Text");
            }
            targets.push_back(v.get<std::string>());
        }
    }
    return AlarmLoop(fields::requireString(map, "id"), fields::requireString(map, "name"),
                     fields::requireString(map, "remarks"), std::move(targets));
}

Value AlarmLoop::toMap() const {
    Value m = Value::object();
    m["id"] = id_;
    m["name"] = name_;
    m["remarks"] = remarks_;
    m["targetUnitIds"] = targetUnitIds_;
    return m;
}

} // namespace feldora
