// The sub-window form of every write: one named message to window 0. The master's answer is not
// used; a message that cannot be delivered, or a handler that fails, reaches the caller as
// MessageError, and is reported to the window so that its screen can say the change was not stored.
#include "core/protocol/messages.h"
#include "core/store/incident_operations.h"
#include "platform/util/log.h"

namespace feldora {

namespace {

class SubWindowOperations final : public IncidentOperations {
public:
    SubWindowOperations(WindowChannel channel, std::function<void(const std::string&)> reportFailure)
        : channel_(channel), reportFailure_(std::move(reportFailure)) {}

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
    Task<void> assignUnits(const std::vector<std::string>& unitIds, const std::string& incidentId) override {
        return send(msg::assignUnits, msg::assignUnitsArgument(incidentId, unitIds));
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
    Task<void> addLogEntry(const std::string& message,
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

    Task<void> wroteThroughOwnConnection() override {
        // The master re-reads the file at once, so its lists (and every later write made from
        // them) know of the change, and it broadcasts them to every window.
        try {
            co_await channel_.invokeMethod(0, msg::reloadDatabase, Value());
        } catch (...) {
            logLine("[Provider] Master konnte die Änderung nicht übernehmen: " + currentErrorText());
        }
    }

private:
    // The argument is taken by value: the message is sent before this returns, so nothing the
    // caller holds is read after that.
    Task<void> send(const char* method, Value argument) {
        try {
            co_await channel_.invokeMethod(0, method, std::move(argument));
        } catch (const MessageError& e) {
            logLine(std::string("[Provider] Änderung nicht gespeichert (") + method + "): " + e.what());
            if (reportFailure_) {
                reportFailure_(e.what());
            }
            throw;
        }
    }

    WindowChannel channel_;
    std::function<void(const std::string&)> reportFailure_;
};

} // namespace

std::unique_ptr<IncidentOperations>
makeSubWindowOperations(WindowChannel channel, std::function<void(const std::string&)> reportFailure) {
    return std::make_unique<SubWindowOperations>(channel, std::move(reportFailure));
}

} // namespace feldora
