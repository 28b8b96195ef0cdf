// The commands of the operation workspace in its two forms, a workspace window and one embedded in
// another screen. Both name the incident they show in every command they give, so the master
// writes to that incident or refuses; whatever is selected or focused elsewhere is never meant.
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
    enum class Form { window, embedded };
    // `incidentId`: the incident the workspace shows (none: a window started without one, whose
    // commands then do nothing).
    WorkspaceCommands(IncidentProvider& store, WindowChannel channel, Form form,
                      std::optional<std::string> incidentId)
        : store_(store), channel_(channel), form_(form), incidentId_(std::move(incidentId)) {}

    bool windowed() const { return form_ == Form::window; }
    const std::optional<std::string>& incidentId() const { return incidentId_; }

    // "set_focused_incident" for the window's incident, not waited for; nothing when embedded.
    void _triggerWindowFocus();
    // A situation report for the incident shown: false (nothing sent) when the text is blank,
    // true once it is stored. A write that is not stored fails the task (with the reason).
    Task<bool> _submitLog(const std::string& text);
    // Radio status and release of one of the incident's units: not waited for.
    void setStatus(const std::string& unitId, FmsStatus status);
    void release(const std::string& unitId);
    // More units (in ticking order) and the chronicle line, each waited for. A failure to send
    // reaches the caller.
    Task<void> request(std::vector<std::string> unitIds, std::string logText);
    // Closes the incident shown. True only when the master (window) or the store (embedded)
    // answers exactly true. A failure to send reaches the caller.
    Task<bool> close();

private:
    IncidentProvider& store_;
    WindowChannel channel_;
    Form form_;
    std::optional<std::string> incidentId_;
};

} // namespace feldora
