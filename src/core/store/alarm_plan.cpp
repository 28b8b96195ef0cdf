#include "core/store/alarm_plan.h"

#include "core/rules/plan_rules.h"
#include "core/store/incident_commands.h"
#include "platform/util/log.h"

#include <algorithm>

namespace feldora {

namespace {
// The timeout is armed again at least this often, so that a wall clock set forward or back (or a
// clock of a test) is followed.
constexpr std::int64_t kLongestWaitMs = 30'000;

bool isFree(const Unit& unit, const std::string& incidentId) {
    if (unit.assignedIncidentId()) {
        return *unit.assignedIncidentId() == incidentId;
    }
    return unit.currentStatus() == FmsStatus::status1ReadyRadio ||
           unit.currentStatus() == FmsStatus::status2ReadyStation;
}
} // namespace

AlarmPlanScheduler::AlarmPlanScheduler(IncidentProvider& store, WindowChannel channel,
                                       std::shared_ptr<WallClock> clock)
    : store_(store), channel_(channel), clock_(clock ? std::move(clock) : systemWallClock()) {}

AlarmPlanScheduler::~AlarmPlanScheduler() {
    changed_.disconnect();
    if (timer_) {
        clock_->cancel(timer_);
    }
}

void AlarmPlanScheduler::start() {
    if (started_) {
        return;
    }
    started_ = true;
    const DateTime now = clock_->now();
    for (const Incident& incident : plannedIncidents(store_.incidents())) {
        if (incident.plannedAlarm()->alarmAt <= now) {
            missed_[incident.id()] = incident.plannedAlarm()->alarmAt;
            logLine(
                "[Zeitalarm] Die Alarmzeit von Einsatz " + incident.incidentNumber() + " (" +
                incident.plannedAlarm()->alarmAt.format("dd.MM.yyyy HH:mm") +
                ") ist verstrichen, während Feldora geschlossen war. Es wird nicht von selbst alarmiert.");
        }
    }
    changed_ = store_.signalChanged().connect([this] { check(); });
    check();
    if (!missed_.empty()) {
        missedChanged_.emit();
    }
}

std::vector<std::string> AlarmPlanScheduler::missedIncidentIds() const {
    std::vector<std::string> ids;
    for (const Incident& incident : plannedIncidents(store_.incidents())) {
        if (missed_.contains(incident.id())) {
            ids.push_back(incident.id());
        }
    }
    return ids;
}

void AlarmPlanScheduler::check() {
    if (!started_) {
        return;
    }
    const DateTime now = clock_->now();
    const std::vector<Incident> planned = plannedIncidents(store_.incidents());
    // A missed one that has a new time, was launched by hand, cancelled or deleted is asked about no
    // more.
    bool missedChanged = false;
    for (auto it = missed_.begin(); it != missed_.end();) {
        auto plan = std::find_if(planned.begin(), planned.end(),
                                 [&](const Incident& i) { return i.id() == it->first; });
        if (plan == planned.end() || plan->plannedAlarm()->alarmAt != it->second) {
            it = missed_.erase(it);
            missedChanged = true;
        } else {
            ++it;
        }
    }
    std::optional<DateTime> next;
    for (const Incident& incident : planned) {
        if (missed_.contains(incident.id()) || firing_.contains(incident.id())) {
            continue;
        }
        const DateTime& at = incident.plannedAlarm()->alarmAt;
        if (at <= now) {
            // One launch at a time, in the order of their times: the next starts when this one ends.
            if (firing_.empty()) {
                fire(incident).detach();
            }
        } else if (!next || at < *next) {
            next = at;
        }
    }
    if (next) {
        arm(*next);
    } else if (timer_) {
        clock_->cancel(timer_);
        timer_ = 0;
    }
    if (missedChanged) {
        missedChanged_.emit();
    }
}

void AlarmPlanScheduler::arm(const DateTime& next) {
    if (timer_ && armedFor_ == next) {
        return;
    }
    if (timer_) {
        clock_->cancel(timer_);
    }
    const std::int64_t waitMicros = next.micros() - clock_->now().micros();
    // Rounded up: the timeout never comes before the time.
    const std::int64_t waitMs = std::clamp<std::int64_t>((waitMicros + 999) / 1000, 0, kLongestWaitMs);
    armedFor_ = next;
    timer_ = clock_->schedule(unsigned(waitMs), [this] {
        timer_ = 0;
        check();
    });
}

Task<void> AlarmPlanScheduler::launchNow(const std::string& incidentId) {
    const Incident* incident = store_.findIncident(incidentId);
    if (!incident || !incident->plannedAlarm() || incident->status() != IncidentStatus::dispatched) {
        throw std::runtime_error("Für diesen Einsatz ist kein Zeitalarm mehr geplant.");
    }
    missed_.erase(incidentId);
    missedChanged_.emit();
    co_await fire(*incident);
}

Task<void> AlarmPlanScheduler::fire(Incident incident) {
    auto watch = alive_.watch();
    const std::string id = incident.id();
    firing_.insert(id);
    firingSignal_.emit();
    const PlannedAlarm plan = *incident.plannedAlarm();
    logLine("[Zeitalarm] Alarmzeit erreicht (" + plan.alarmAt.format("HH:mm:ss") + "): Einsatz " +
            incident.incidentNumber() + " wird alarmiert.");
    // The units as they are now: those not free are left out, and the chronicle says so.
    std::vector<std::string> free;
    std::vector<std::string> skipped;
    for (const std::string& unitId : plan.unitIds) {
        const Unit* unit = store_.findUnit(unitId);
        if (!unit) {
            skipped.push_back("Zeitalarm: Das geplante Fahrzeug (ID " + unitId +
                              ") gibt es nicht mehr; es wurde nicht alarmiert.");
        } else if (!isFree(*unit, id)) {
            skipped.push_back("Zeitalarm: " + unit->callsign() + " war zur Alarmzeit nicht frei (Status " +
                              std::to_string(fmsNumber(unit->currentStatus())) +
                              (unit->assignedIncidentId() ? ", in einem anderen Einsatz" : "") +
                              ") und wurde nicht alarmiert.");
        } else if (!unit->assignedIncidentId()) {
            free.push_back(unitId);
        }
    }
    bool launched = false;
    // The store lives as long as the scheduler: after each wait, only while the scheduler does.
    try {
        co_await assignFirstUnits(channel_, id, free);
        if (!watch) {
            co_return;
        }
        co_await launchIncident(store_, channel_, incident);
        launched = true;
        for (const std::string& line : skipped) {
            if (!watch) {
                co_return;
            }
            logLine("[Zeitalarm] " + line);
            co_await store_.addManualLogEntry(line, id);
        }
        if (!watch) {
            co_return;
        }
        // Removed with the launch already; a plan written meanwhile is not left behind either.
        co_await store_.cancelPlannedAlarm(id);
        logLine("[Zeitalarm] Einsatz " + incident.incidentNumber() + " alarmiert.");
    } catch (...) {
        logLine("[Zeitalarm] Einsatz " + incident.incidentNumber() +
                " konnte nicht alarmiert werden: " + currentErrorText());
        if (watch && !launched) {
            // Asked about instead of tried again at every change.
            missed_[id] = plan.alarmAt;
        }
    }
    if (!watch) {
        co_return;
    }
    firing_.erase(id);
    launched_.emit(id, launched);
    if (!launched) {
        missedChanged_.emit();
    }
    check();
}

} // namespace feldora
