// The alarm overlay's decisions, apart from its drawing: which incidents are newly alarmed, which
// cards are due, and the announcement text.
#pragma once

#include "core/records/incident.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

// "MM:SS" below one hour, "HH:MM:SS" from one hour on.
std::string _formatDuration(std::chrono::seconds duration);

// "Achtung . . . . Einsatz . . . . Es rücken aus . . <units>. Stichwort <keyword>. Einsatzort <address>."
std::string alarmAnnouncement(const Incident& incident, const std::vector<Unit>& boundUnits);

// Which alarm an announcement is for, the same in every window that shows it: the incident, the
// kind of event, and its latest activation (the id of its chronicle line, empty when it has none).
// Every window that sees an incident go active sees that line with it, and each activation
// writes a new one. A reinforcement is also known by the units bound at it (the set grows with
// every reinforcement, so the set is the reinforcement).
struct AlarmEvent {
    enum class Kind { activation, reinforcement };
    std::string incidentId;
    Kind kind = Kind::activation;
    std::string activation;
    std::vector<std::string> unitIds; // bound at the alarm, in unit-list order
};
// The id of the incident's latest activation line; empty when its chronicle holds none.
std::string latestActivation(const Incident& incident);

class AlarmCheck {
public:
    static constexpr unsigned kCardSeconds = 90;

    // Starts and cancels the one-shot dismiss timers (injectable for tests).
    struct Timers {
        std::function<void(const std::string& incidentId, std::function<void()> fire)> start;
        std::function<void(const std::string& incidentId)> cancel;
    };
    explicit AlarmCheck(Timers timers) : timers_(std::move(timers)) {}

    struct Result {
        bool redraw = false;
        std::optional<std::string> announcement; // text for "trigger_alarm_audio"
        std::optional<AlarmEvent> event;         // the alarm it announces
    };
    // Run on every new pair of lists (incidents, units sorted by call sign). Nothing runs at
    // creation: the first run is the overlay's first check, and every incident active then is a
    // new alarm.
    Result _checkForNewAlarms(const std::vector<Incident>& incidents, const std::vector<Unit>& units);
    // The cards due: active incidents among the alarmed ids, in incident-list order.
    std::vector<Incident> displayedAlarms(const std::vector<Incident>& incidents) const;
    const std::vector<std::string>& alarmedIds() const { return alarmedIds_; }
    // Called when a dismiss timer fires; true when the overlay should redraw.
    bool dismiss(const std::string& incidentId);
    std::function<void()> onDismissed; // the host redraws

private:
    Timers timers_;
    std::vector<std::string> alarmedIds_;
    std::map<std::string, size_t> unitCounts_;
    // For each incident ever alarmed here: its activation at its latest alarm.
    std::map<std::string, std::string> activations_;
};

} // namespace feldora
