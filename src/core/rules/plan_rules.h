// The plan of timed alarms as screens show it: the prepared incidents that have one, in the order
// they go off, with a countdown; and the time a trainer types for one.
#pragma once

#include "core/records/incident.h"
#include "platform/util/date_time.h"

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// The prepared incidents with a timed alarm, earliest first (equal times by incident number).
std::vector<Incident> plannedIncidents(const std::vector<Incident>& incidents);

// "in 12:34 min" (minutes and seconds) below an hour, "in 2 h 05 min" from an hour on, "fällig"
// once the time has come.
std::string countdownText(const DateTime& alarmAt, const DateTime& now);

// The plan's one line: "10:15 Uhr · 2027-004 B3 Wohnungsbrand · in 12:34 min".
std::string planLine(const Incident& incident, const DateTime& now);

// The time a trainer types: "HH:MM" (or "HH:MM:SS") is the next such time after `now` (today,
// or tomorrow once today's has passed); "TT.MM.JJJJ HH:MM" is that day. Nothing for other text.
std::optional<DateTime> parseAlarmTime(const std::string& text, const DateTime& now);

// The editor's text for a time: "HH:MM" when it is today, "TT.MM.JJJJ HH:MM" otherwise.
std::string alarmTimeText(const DateTime& alarmAt, const DateTime& now);

} // namespace feldora
