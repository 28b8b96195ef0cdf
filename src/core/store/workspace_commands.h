// The commands of the operation workspace in its two forms. A workspace window names its own
// incident in every message it sends to window 0; an embedded workspace calls its store without a
// target, so the store's active incident (or what the master resolves) is meant.
#pragma once

#include "core/records/unit.h"
#include "core/store/incident_provider.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"

#include <optional>
#include <string>
#include <vector>

namespace feldora {

class WorkspaceCommands {
public:
    // `incidentId`: the incident of a workspace window; none for an embedded workspace.
    WorkspaceCommands(IncidentProvider& store, WindowChannel channel, std::optional<std::string> incidentId)
        : store_(store), channel_(channel), incidentId_(std::move(incidentId)) {}

    bool windowed() const { return incidentId_.has_value(); }
    const std::optional<std::string>& incidentId() const { return incidentId_; }

    // "set_focused_incident" for the window's incident, not waited for; nothing when embedded.
    void _triggerWindowFocus();
    // A situation report: false (nothing sent) when the text is blank, true once it is stored. A
    // write that is not stored fails the task (with the reason).
    Task<bool> _submitLog(const std::string& text);
    // Radio status and release: not waited for.
    void setStatus(const std::string& unitId, FmsStatus status);
    void release(const std::string& unitId);
    // More units (in ticking order) and the chronicle line, each waited for. A failure to send
    // reaches the caller.
    Task<void> request(std::vector<std::string> unitIds, std::string logText);
    // True only when the master (window) or the store (embedded) answers exactly true. A failure
    // to send reaches the caller.
    Task<bool> close();

private:
    IncidentProvider& store_;
    WindowChannel channel_;
    std::optional<std::string> incidentId_;
};

} // namespace feldora
