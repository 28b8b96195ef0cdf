/*
 * Converts a radio channel to and from its map form; both directions must agree on the three keys,
 * and an unbound channel still writes "assignedIncidentId".
 */
#include "core/records/radio_channel.h"

namespace feldora {

RadioChannel RadioChannel::fromMap(const Value& map) {
    fields::requireMap(map, "Funkkanal");
    return RadioChannel(fields::requireString(map, "id"), fields::requireString(map, "name"),
                        fields::optionalString(map, "assignedIncidentId"));
}

Value RadioChannel::toMap() const {
    Value m = Value::object();
    m["id"] = id_;
    m["name"] = name_;
    m["assignedIncidentId"] = fields::orNull(assignedIncidentId_);
    return m;
}

} // namespace feldora
