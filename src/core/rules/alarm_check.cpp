/*
 * Turns successive snapshots of incidents and units into alarm cards, an announcement text and an
 * event naming the alarm. The state between runs is which cards are up, the unit count at each
 * incident's latest alarm, and the activation that alarm belonged to. A check raises cards and
 * starts their timers; a firing timer takes its card down through dismiss and then tells the host.
 * The count outlives the card, which is how a later run tells a reinforcement from an incident
 * already announced.
 */
#include "core/rules/alarm_check.h"

#include "core/records/text_limits.h"

#include <algorithm>
#include <cstdio>

namespace feldora {

// Splits by whole minutes: 3725 s gives h = 1, m = 62 - 60 = 2, s = 3725 - 60 * 62 = 5, so
// "01:02:05".
std::string _formatDuration(std::chrono::seconds duration) {
    long long total = duration.count();
    long long h = total / 3600;
    long long m = total / 60 - 60 * h;
    long long s = total - 60 * (total / 60);
    char buf[48];
    if (h < 1) {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", m, s);
    } else {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", h, m, s);
    }
    return buf;
}

std::string alarmAnnouncement(const Incident& incident, const std::vector<Unit>& boundUnits) {
    std::string units;
    for (const Unit& u : boundUnits) {
        units += (units.empty() ? "" : ", ") + u.callsign();
    }
    // With no unit bound the sentence still needs a subject, so a general phrase stands in for the
    // call signs.
    if (units.empty()) {
        units = "die alarmierten Kräfte";
    }
    return "Achtung . . . . Einsatz . . . . Es rücken aus . . " + units + ". Stichwort " +
           shownText(incident.keyword(), kMaxKeywordChars) + ". Einsatzort " +
           shownText(incident.address(), kMaxAddressChars) + ".";
}

std::string latestActivation(const Incident& incident) {
    const std::vector<TimelineEntry>& chronicle = incident.timeline();
    const TimelineEntry* latest = nullptr;
    for (const TimelineEntry& entry : chronicle) {
        // The chronicle need not be sorted. On equal timestamps >= lets the later entry in the
        // list win.
        if (entry.message() == kActivationLine && (!latest || entry.timestamp() >= latest->timestamp())) {
            latest = &entry;
        }
    }
    return latest ? latest->id() : std::string();
}

AlarmCheck::Result AlarmCheck::_checkForNewAlarms(const std::vector<Incident>& incidents,
                                                  const std::vector<Unit>& units) {
    Result result;
    const Incident* last = nullptr;
    AlarmEvent::Kind lastKind = AlarmEvent::Kind::activation;
    // An alarm of an activation this overlay has alarmed before adds units to it: a reinforcement,
    // whether its card is still shown or comes back.
    auto alarmed = [&](const Incident& incident) {
        std::string activation = latestActivation(incident);
        auto seen = activations_.find(incident.id());
        // The kind must be decided before the next statement overwrites the stored activation it
        // is compared with.
        lastKind = seen != activations_.end() && seen->second == activation ? AlarmEvent::Kind::reinforcement
                                                                            : AlarmEvent::Kind::activation;
        activations_[incident.id()] = std::move(activation);
        last = &incident;
    };
    for (const Incident& incident : incidents) {
        if (incident.status() != IncidentStatus::active) {
            continue;
        }
        const size_t n = boundUnitsOf(incident.id(), units).size();
        auto count = unitCounts_.find(incident.id());
        const bool shown =
            std::find(alarmedIds_.begin(), alarmedIds_.end(), incident.id()) != alarmedIds_.end();
        // An incident without a card alarms when it has no count yet or has gained units. Alarmed
        // with 2 units and dismissed, it stays quiet at 2 and returns at 3. A fall in units leaves
        // the stored count alone, so going from 3 to 2 and back raises nothing.
        if (!shown && (count == unitCounts_.end() || n > count->second)) {
            unitCounts_[incident.id()] = n;
            alarmedIds_.push_back(incident.id());
            timers_.cancel(incident.id());
            // The id is captured by value because the incident belongs to the caller's list, which
            // may be gone when the timer fires. The callback also uses this, so the object must
            // outlive its pending timers.
            timers_.start(incident.id(), [this, id = incident.id()] {
                if (dismiss(id) && onDismissed) {
                    onDismissed();
                }
            });
            alarmed(incident);
            result.redraw = true;
        } else if (shown && count != unitCounts_.end() && n > count->second) {
            count->second = n;
            alarmed(incident);
        }
    }
    // One run yields at most one announcement: when several incidents alarm together, the last in
    // list order supplies it, though each new one gets its card.
    if (last) {
        const std::vector<Unit> bound = boundUnitsOf(last->id(), units);
        result.announcement = alarmAnnouncement(*last, bound);
        AlarmEvent event{last->id(), lastKind, activations_[last->id()], {}};
        for (const Unit& u : bound) {
            event.unitIds.push_back(u.id());
        }
        result.event = std::move(event);
    }
    return result;
}

// Removes the card but keeps count and activation. A second call for the same id returns false,
// which spares the host a redraw.
bool AlarmCheck::dismiss(const std::string& incidentId) {
    auto it = std::find(alarmedIds_.begin(), alarmedIds_.end(), incidentId);
    if (it == alarmedIds_.end()) {
        return false;
    }
    alarmedIds_.erase(it);
    return true;
}

std::vector<Incident> AlarmCheck::displayedAlarms(const std::vector<Incident>& incidents) const {
    std::vector<Incident> out;
    for (const Incident& i : incidents) {
        // An incident that is closed early keeps its id until the timer fires; the status test
        // hides its card meanwhile.
        if (i.status() == IncidentStatus::active &&
            std::find(alarmedIds_.begin(), alarmedIds_.end(), i.id()) != alarmedIds_.end()) {
            out.push_back(i);
        }
    }
    return out;
}

} // namespace feldora
