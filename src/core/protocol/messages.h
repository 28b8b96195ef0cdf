// The names of the messages between windows, each defined once, and the arguments that more than
// one sender builds. Senders and the master's handler table use these names; the wire texts are
// what other windows rely on and never change.
#pragma once

#include "core/records/incident.h"
#include "platform/util/value.h"

#include <optional>
#include <string>
#include <vector>

namespace feldora {
struct AlarmEvent; // core/rules/alarm_check.h
} // namespace feldora

namespace feldora::msg {

// To window 0.
inline constexpr char getState[] = "getState";
inline constexpr char createWindow[] = "create_window";
inline constexpr char setFocusedIncident[] = "set_focused_incident";
inline constexpr char addLogEntry[] = "add_log_entry";
inline constexpr char updateUnitStatus[] = "update_unit_status";
inline constexpr char unassignUnit[] = "unassign_unit";
inline constexpr char closeIncident[] = "close_incident";
inline constexpr char assignUnits[] = "ipc_assign_units";
inline constexpr char openBrowserUrl[] = "open_browser_url";
inline constexpr char activateIncident[] = "ipc_activate_incident";
inline constexpr char saveIncident[] = "ipc_save_incident";
inline constexpr char deleteIncident[] = "ipc_delete_incident";
inline constexpr char reactivateIncidentDraft[] = "ipc_reactivate_incident_draft";
// {"incidentId", "latitude", "longitude", "address"}: where a window found the incident's address.
inline constexpr char saveIncidentPosition[] = "ipc_save_incident_position";
// {"incidentId", "alarmAt": local ISO text, "unitIds": [...]}: sets or moves a prepared incident's
// timed alarm; {"incidentId"}: cancels it.
inline constexpr char setPlannedAlarm[] = "ipc_set_planned_alarm";
inline constexpr char cancelPlannedAlarm[] = "ipc_cancel_planned_alarm";
inline constexpr char triggerAlarmAudio[] = "trigger_alarm_audio";
inline constexpr char saveRadioChannel[] = "ipc_save_radio_channel";
inline constexpr char deleteRadioChannel[] = "ipc_delete_radio_channel";
inline constexpr char saveSetting[] = "ipc_save_setting";
inline constexpr char saveAlarmLoop[] = "ipc_save_alarm_loop";
inline constexpr char deleteAlarmLoop[] = "ipc_delete_alarm_loop";
// A sub-window wrote through its own connection; the master re-reads the file.
inline constexpr char reloadDatabase[] = "ipc_reload_database";
// A sub-window catches up with the change sets: with {"after": k} it is answered the change sets
// after k, {"seq": n, "changes": [texts]}, or the full state if they are no longer kept; with
// {"full": true} the full state, {"seq": n, "state": snapshot text} (the state after change set
// n); with neither only the number of the last change set, {"seq": n}. A window of the master's
// program is answered {"seq": n} alone: unless it has snapshot n, that snapshot is sent to it
// first ("sync_changes" with the snapshot as payload).
inline constexpr char catchUp[] = "ipc_catch_up";
// The screens on other computers, for the settings card: {"enabled", "port", "addresses": [...],
// "hostname", "fingerprint", "publicKeyPin" (base64 SHA-256 of the certificate's public key),
// "error", "screens": [{"window", "address", "type", "role", "since"}],
// "pages": [{"window", "address", "type", "since"}] (the browser pages)}.
inline constexpr char screenStatus[] = "ipc_screen_status";
// {"window": id}: ends that screen's link; answers whether there was one.
inline constexpr char disconnectScreen[] = "ipc_disconnect_screen";
// The debriefing (core/protocol/playback_session.h). "ipc_playback_days": the days that can be
// played, newest first (["yyyy-MM-dd", …]). "ipc_playback_start" {"day"}: plays that day from its
// first line at 1×. "ipc_playback_control" {"at"?: date-time, "speed"?: 1, 10 or 60, "playing"?:
// bool}. "ipc_playback_stop" {}: every screen back to the live state.
inline constexpr char playbackDays[] = "ipc_playback_days";
inline constexpr char playbackStart[] = "ipc_playback_start";
inline constexpr char playbackControl[] = "ipc_playback_control";
inline constexpr char playbackStop[] = "ipc_playback_stop";

// To sub-windows.
inline constexpr char syncDbState[] = "sync_db_state";
// A numbered change set (core/protocol/change_set.h), as JSON text; to a window of the master's
// program {"seq": n} with snapshot n itself as the message's payload (state_snapshot.h).
inline constexpr char syncChanges[] = "sync_changes";
// To a screen on another computer: the master's settings, {key: value}, at every change.
inline constexpr char syncSettings[] = "sync_settings";
// To a sub-window: take the full state anew ({}).
inline constexpr char resync[] = "ipc_resync";
// To every window, the master's own too: {"active": true, "at": "yyyy-MM-ddTHH:mm:ss", "state":
// the played moment in the form of "getState", "day", "begin", "end", "speed", "playing"} at every
// step of a playback; {"active": false} ends it.
inline constexpr char playbackState[] = "playback_state";

// {"incidentId": id}
Value incidentIdArgument(const std::string& incidentId);
Value incidentPositionArgument(const std::string& incidentId, const IncidentPosition& position);
Value plannedAlarmArgument(const std::string& incidentId, const PlannedAlarm& plan);
// {"incidentId": id, "unitIds": [...]} in the order given.
Value assignUnitsArgument(const std::string& incidentId, const std::vector<std::string>& unitIds);
// Window arguments for "create_window".
Value workspaceWindowArgument(const std::string& incidentId);
// `initState`: the state the window starts from (none when null: a window of this program is
// handed the master's snapshot instead). `stateSeq`: the change set the state is the state after,
// when the sender knows it; the window then follows the change sets from there.
Value windowArgument(const std::string& type, Value initState = Value(),
                     std::optional<unsigned long long> stateSeq = std::nullopt);
// The tactical monitor from the overview: only incidents and units as the first state.
// `focus`: the incident the monitor shows from its first frame (the sender's focus, else its
// running incident); none leaves it to the master's state.
Value tacticMonitorWindowArgument(const std::vector<Incident>& incidents, const std::vector<Unit>& units,
                                  const std::optional<std::string>& focus = std::nullopt);
// "trigger_alarm_audio": {"text": announcement, "incidentId": id, "alarm": "activation" or
// "reinforcement", "activation": id of the incident's activation line ("" without one),
// "unitIds": [units bound at the alarm]}. Older senders send {"text"} only.
Value alarmAudioArgument(const std::string& text, const AlarmEvent& event);
// The alarm a "trigger_alarm_audio" asks to announce, as one text per alarm event: equal for the
// requests of every window that shows that alarm, different for any other alarm (another
// incident, another activation, another reinforcement). None for a request with the text only.
std::optional<std::string> alarmEventKey(const Value& argument);

} // namespace feldora::msg
