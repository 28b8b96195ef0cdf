/*
 * Builds the maps that go out as message arguments, and turns an alarm request back into a key
 * that equal requests share. The larger builders stand on the smaller ones: position, unit and
 * workspace arguments start from the plain incident id map, and the tactical monitor's first state
 * is wrapped by windowArgument. alarmAudioArgument writes the fields that alarmEventKey reads, so
 * their key names and alarm words have to change together. No function here keeps state between
 * calls.
 */
#include "core/protocol/messages.h"

#include "core/constants/window_config.h"
#include "core/rules/alarm_check.h"

#include <algorithm>

namespace feldora::msg {

Value incidentIdArgument(const std::string& incidentId) {
    Value argument = Value::object();
    argument["incidentId"] = incidentId;
    return argument;
}

Value incidentPositionArgument(const std::string& incidentId, const IncidentPosition& position) {
    Value argument = incidentIdArgument(incidentId);
    argument["latitude"] = position.latitude;
    argument["longitude"] = position.longitude;
    argument["address"] = position.address;
    return argument;
}

Value plannedAlarmArgument(const std::string& incidentId, const PlannedAlarm& plan) {
    // The id is written after the plan's own entries, so the id given here wins should the plan's
    // map hold that key too.
    Value argument = plannedAlarmToMap(plan);
    argument["incidentId"] = incidentId;
    return argument;
}

Value assignUnitsArgument(const std::string& incidentId, const std::vector<std::string>& unitIds) {
    Value argument = incidentIdArgument(incidentId);
    argument["unitIds"] = unitIds;
    return argument;
}

Value workspaceWindowArgument(const std::string& incidentId) {
    Value argument = Value::object();
    argument["type"] = std::string(WindowType::incidentWorkspace);
    argument["data"] = incidentIdArgument(incidentId);
    return argument;
}

Value windowArgument(const std::string& type, Value initState, std::optional<unsigned long long> stateSeq) {
    Value argument = Value::object();
    argument["type"] = type;
    if (!initState.is_null()) {
        argument["init_state"] = std::move(initState);
    }
    // Tests whether a number was given, not its value: change set 0 is written as 0.
    if (stateSeq) {
        argument["state_seq"] = *stateSeq;
    }
    return argument;
}

Value tacticMonitorWindowArgument(const std::vector<Incident>& incidents, const std::vector<Unit>& units,
                                  const std::optional<std::string>& focus) {
    Value incidentMaps = Value::array();
    for (const Incident& i : incidents) {
        incidentMaps.push_back(i.toMap());
    }
    Value unitMaps = Value::array();
    for (const Unit& u : units) {
        unitMaps.push_back(u.toMap());
    }
    Value state = Value::object();
    if (focus) {
        state["focused_incident_id"] = *focus;
    }
    state["incidents"] = std::move(incidentMaps);
    state["units"] = std::move(unitMaps);
    // No change set number is passed on, so this argument carries no "state_seq".
    return windowArgument(std::string(WindowType::tacticMonitor), std::move(state));
}

Value alarmAudioArgument(const std::string& text, const AlarmEvent& event) {
    Value argument = Value::object();
    argument["text"] = text;
    argument["incidentId"] = event.incidentId;
    argument["alarm"] = event.kind == AlarmEvent::Kind::activation ? "activation" : "reinforcement";
    argument["activation"] = event.activation;
    argument["unitIds"] = event.unitIds;
    return argument;
}

std::optional<std::string> alarmEventKey(const Value& argument) {
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = argument.find(key);
        if (it == argument.end() || !it->is_string()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    if (!argument.is_object()) {
        return std::nullopt;
    }
    const std::optional<std::string> incidentId = text("incidentId");
    const std::optional<std::string> alarm = text("alarm");
    const std::optional<std::string> activation = text("activation");
    // A missing alarm word compares unequal to both texts and so ends here, which the dereferences
    // below rely on. An empty activation passes, since it stands for an incident without that
    // line; only a missing one is refused.
    if (!incidentId || incidentId->empty() || !activation ||
        (alarm != "activation" && alarm != "reinforcement")) {
        return std::nullopt;
    }
    // A reinforcement is known by its units; so is an activation without its line, as the best
    // there is (the windows then agree as long as they saw the same units at it).
    std::vector<std::string> units;
    if (*alarm == "reinforcement" || activation->empty()) {
        if (auto it = argument.find("unitIds"); it != argument.end() && it->is_array()) {
            for (const Value& id : *it) {
                if (id.is_string()) {
                    units.push_back(id.get<std::string>());
                }
            }
        }
        // Order must not matter, but repeats do: u2, u1 gives the same key as u1, u2, while u1, u1
        // differs from a single u1.
        std::sort(units.begin(), units.end());
    }
    // Written as a JSON list, so that no id can run into the next part (a text that is no UTF-8
    // is written with replacement characters rather than refused).
    return Value::array({*incidentId, *alarm, *activation, units})
        .dump(-1, ' ', false, Value::error_handler_t::replace);
}

} // namespace feldora::msg
