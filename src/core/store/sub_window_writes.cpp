// The sub-window form of every write: one named message to window 0. A message that cannot be
// delivered, a handler that fails, or an answer that says the write was not made (false, or a map
// with "success" false) fails the write with MessageError carrying the master's reason; the store
// tells this window's screens.
#include "core/store/sub_window_writes.h"

#include "core/protocol/messages.h"
#include "platform/util/log.h"

namespace feldora {

namespace {

// False, or a map whose "success" is false: the master did not make the write.
bool refused(const Value& answer) {
    if (answer.is_object()) {
        auto success = answer.find("success");
        return success != answer.end() && *success == Value(false);
    }
    return answer == Value(false);
}

std::string refusalReason(const Value& answer) {
    if (answer.is_object()) {
        auto error = answer.find("error");
        if (error != answer.end() && error->is_string() && !error->get_ref<const std::string&>().empty()) {
            return error->get<std::string>();
        }
    }
    return "Das Hauptfenster hat die Änderung nicht übernommen.";
}

class SubWindowWrites final : public StoreWrites {
public:
    explicit SubWindowWrites(WindowChannel channel) : channel_(channel) {}

    Task<void> saveRadioChannel(const RadioChannel& channel) override {
        return send(msg::saveRadioChannel, channel.toMap());
    }
    Task<void> deleteRadioChannel(const std::string& id) override {
        return send(msg::deleteRadioChannel, id);
    }
    Task<void> saveSetting(const std::string& key, const std::string& value) override {
        Value argument = Value::object();
        argument["key"] = key;
        argument["value"] = value;
        return send(msg::saveSetting, std::move(argument));
    }
    Task<void> saveAlarmLoop(const AlarmLoop& loop) override {
        return send(msg::saveAlarmLoop, loop.toMap());
    }
    Task<void> deleteAlarmLoop(const std::string& id) override { return send(msg::deleteAlarmLoop, id); }

    Task<void> activateIncident(const std::string& id) override {
        return send(msg::activateIncident, msg::incidentIdArgument(id));
    }
    Task<void> saveIncident(const Incident& incident) override {
        return send(msg::saveIncident, incident.toMap());
    }
    Task<void> deleteIncident(const std::string& id) override { return send(msg::deleteIncident, id); }
    Task<void> reactivateIncident(const std::string& id) override {
        return send(msg::reactivateIncidentDraft, id);
    }
    Task<void> saveIncidentPosition(const std::string& incidentId,
                                    const IncidentPosition& position) override {
        return send(msg::saveIncidentPosition, msg::incidentPositionArgument(incidentId, position));
    }
    Task<void> setPlannedAlarm(const std::string& incidentId, const PlannedAlarm& plan) override {
        return send(msg::setPlannedAlarm, msg::plannedAlarmArgument(incidentId, plan));
    }
    Task<void> cancelPlannedAlarm(const std::string& incidentId) override {
        return send(msg::cancelPlannedAlarm, msg::incidentIdArgument(incidentId));
    }
    Task<void> assignAdditionalUnits(const std::vector<std::string>& unitIds,
                                     const std::optional<std::string>& incidentId) override {
        if (!incidentId) {
            return readyTask(); // no incident named: nothing to bind to
        }
        return send(msg::assignUnits, msg::assignUnitsArgument(*incidentId, unitIds));
    }
    Task<void> unassignUnit(const std::string& unitId,
                            const std::optional<std::string>& incidentId) override {
        Value argument = Value::object();
        argument["unitId"] = unitId;
        if (incidentId) {
            argument["incidentId"] = *incidentId;
        }
        return send(msg::unassignUnit, std::move(argument));
    }
    Task<void> updateUnitFmsStatus(const std::string& unitId, FmsStatus status,
                                   const std::optional<std::string>& incidentId) override {
        Value argument = Value::object();
        argument["unitId"] = unitId;
        argument["statusIndex"] = fmsIndex(status);
        if (incidentId) {
            argument["incidentId"] = *incidentId;
        }
        return send(msg::updateUnitStatus, std::move(argument));
    }
    Task<void> addManualLogEntry(const std::string& message,
                                 const std::optional<std::string>& incidentId) override {
        if (!incidentId) {
            return readyTask(); // no incident named: nothing to store
        }
        Value argument = Value::object();
        argument["message"] = message;
        // The line's incident is named: the master writes there or refuses.
        argument["remoteIncidentId"] = *incidentId;
        return send(msg::addLogEntry, std::move(argument));
    }

private:
    // The argument is taken by value: the message is sent before this returns, so nothing the
    // caller holds is read after that.
    Task<void> send(const char* method, Value argument) {
        try {
            Value answer = co_await channel_.invokeMethod(0, method, std::move(argument));
            if (refused(answer)) {
                throw MessageError(refusalReason(answer));
            }
        } catch (const MessageError& e) {
            logLine(std::string("[Provider] Änderung nicht gespeichert (") + method + "): " + e.what());
            throw;
        }
    }

    WindowChannel channel_;
};

} // namespace

std::unique_ptr<StoreWrites> makeSubWindowWrites(WindowChannel channel) {
    return std::make_unique<SubWindowWrites>(channel);
}

Task<void> askMasterToReread(WindowChannel channel) {
    // The master re-reads the file at once, so its lists (and every later write made from them)
    // know of the change, and it broadcasts them to every window.
    try {
        co_await channel.invokeMethod(0, msg::reloadDatabase, Value());
    } catch (...) {
        logLine("[Provider] Master konnte die Änderung nicht übernehmen: " + currentErrorText());
    }
}

} // namespace feldora
