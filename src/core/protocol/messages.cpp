#include "core/protocol/messages.h"

#include "core/constants/window_config.h"

namespace feldora::msg {

Value incidentIdArgument(const std::string& incidentId) {
    Value argument = Value::object();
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
    argument["init_state"] = std::move(initState);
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
    return windowArgument(std::string(WindowType::tacticMonitor), std::move(state));
}

} // namespace feldora::msg
