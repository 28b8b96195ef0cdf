#include "core/store/workspace_commands.h"

#include "core/protocol/messages.h"
#include "platform/util/log.h"
#include "platform/util/text.h"

namespace feldora {

// In a workspace window the store is a sub-window's, so its operations with the incident named
// are exactly the messages the window sends. An embedded workspace names its incident the same way:
// its store may be a sub-window's too, and the master's selection is no target.

void WorkspaceCommands::_triggerWindowFocus() {
    if (form_ != Form::window || !incidentId_) {
        return;
    }
    channel_.invokeMethod(0, msg::setFocusedIncident, msg::incidentIdArgument(*incidentId_)).detach();
    logLine("[Workspace] Fokus-Signal gesendet für Einsatz-ID: " + *incidentId_);
}

Task<bool> WorkspaceCommands::_submitLog(const std::string& text) {
    const std::string message = trimmed(text);
    if (message.empty() || !incidentId_) {
        co_return false;
    }
    co_await store_.addManualLogEntry(message, incidentId_);
    co_return true;
}

void WorkspaceCommands::setStatus(const std::string& unitId, FmsStatus status) {
    if (incidentId_) {
        store_.updateUnitFmsStatus(unitId, status, incidentId_).detach();
    }
}

void WorkspaceCommands::release(const std::string& unitId) {
    if (incidentId_) {
        store_.unassignUnit(unitId, incidentId_).detach();
    }
}

Task<void> WorkspaceCommands::request(std::vector<std::string> unitIds, std::string logText) {
    // Everything is held by this frame: the commands' owner may be gone after the first wait.
    IncidentProvider& store = store_;
    const std::optional<std::string> incidentId = incidentId_;
    if (!incidentId) {
        co_return;
    }
    co_await store.assignAdditionalUnits(unitIds, incidentId);
    co_await store.addManualLogEntry(logText, incidentId);
}

Task<bool> WorkspaceCommands::close() {
    if (!incidentId_) {
        co_return false;
    }
    const std::string id = *incidentId_;
    if (form_ == Form::window) {
        Value argument = msg::incidentIdArgument(id);
        Value answer = co_await channel_.invokeMethod(0, msg::closeIncident, std::move(argument));
        co_return answer.is_boolean() && answer.get<bool>();
    }
    co_return co_await store_.closeIncident(id);
}

} // namespace feldora
