/*
 * Answers the messages windows send to the master. A handler is a coroutine that reads and checks
 * what it needs of its argument, works through MasterContext (store, channel, playback, services),
 * and returns a HandlerOutcome with the answer and a flag telling whether the state changed.
 * Unusable input ends either in an exception or in an answer without that flag, before the store
 * is asked to write. Context and argument come by reference, which a coroutine frame does not
 * copy, so the caller must keep both alive until the task has finished. kHandlers ties message
 * names to handlers, and handlerFailure turns an exception into the error for the sender.
 */
#include "core/protocol/master_handlers.h"

#include "core/constants/window_config.h"
#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "core/protocol/messages.h"
#include "core/protocol/playback_session.h"
#include "core/protocol/state_snapshot.h"
#include "platform/util/log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace feldora {

namespace {

// ---- reading arguments -----------------------------------------------------------------------

const Value kEmptyMap = Value::object();

// Keys are read from the argument only when it is a map; any other argument counts as empty.
const Value& asMap(const Value& argument) {
    // Hands back a reference, not a copy: either the argument itself or the empty map that lives
    // as long as the program. The result must therefore not outlive the argument, and a temporary
    // must not be passed in and its result kept.
    return argument.is_object() ? argument : kEmptyMap;
}

// A text entry, or nullopt when missing or null. Any other kind is an error for the sender.
std::optional<std::string> textOf(const Value& map, const char* key) {
    auto it = map.find(key);
    // A null entry is treated like a missing key, so a sender may write "incidentId": null instead
    // of leaving the key out. The null test has to come before the text test below, which would
    // throw on it.
    if (it == map.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw std::invalid_argument(std::string("\"") + key + "\" ist kein Text");
    }
    return it->get<std::string>();
}

// A text entry where any other kind counts as missing.
std::optional<std::string> textOrNone(const Value& map, const char* key) {
    auto it = map.find(key);
    // Used where a wrong kind must not raise the "ist kein Text" error: the window type, the
    // incident to close, whose handler has its own message, and the text compared by the
    // announcement gate.
    if (it == map.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// The argument as plain text (for messages whose argument is an id).
std::optional<std::string> plainText(const Value& argument) {
    // Null gives nullopt and leaves the decision to the caller: the incident handlers refuse null
    // beforehand, while the deletions of a channel or a loop replace it by an empty id.
    if (argument.is_null()) {
        return std::nullopt;
    }
    if (!argument.is_string()) {
        throw std::invalid_argument("Argument ist kein Text");
    }
    return argument.get<std::string>();
}

// "statusIndex": integer, real (cut) or decimal text; nullopt when unusable.
std::optional<long long> statusIndexOf(const Value& map) {
    // Unusable input gives nullopt instead of an exception, so updateUnitStatus can treat it like
    // a missing index. For example 3, 3.9 and "3" all give 3, while "3x", " 3", "", null and true
    // give nullopt.
    auto it = map.find("statusIndex");
    if (it == map.end()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->get<long long>();
    }
    if (it->is_number_float()) {
        double d = it->get<double>();
        if (!std::isfinite(d)) {
            return std::nullopt;
        }
        // Cuts toward zero, so 2.9 becomes 2 and -0.5 becomes 0. Infinity and NaN were turned away
        // above because they have no integer value to convert to.
        return static_cast<long long>(std::trunc(d));
    }
    if (it->is_string()) {
        const std::string s = it->get<std::string>();
        // strtoll skips leading white space by itself, so " 3" would be read as 3. This test
        // refuses it, and an empty text with it, before s[0] is used. The cast to unsigned char is
        // needed because isspace is undefined for negative char values, such as the bytes of an
        // umlaut where char is signed.
        if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) {
            return std::nullopt;
        }
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so a value left by an
        // earlier call would make a good number look bad.
        errno = 0;
        long long v = std::strtoll(s.c_str(), &end, 10);
        // Three ways to fail: a number out of range sets errno, a text without digits leaves end
        // at the start, and trailing characters leave end before the terminator. With "12a" end
        // points to the "a", so the text is refused instead of being read as 12.
        if (errno != 0 || end == s.c_str() || *end != '\0') {
            return std::nullopt;
        }
        return v;
    }
    return std::nullopt;
}

// Serves the log lines only; the word "null" stands for a missing id or type there and is not
// passed on as a value.
std::string orNullText(const std::optional<std::string>& s) {
    return s.value_or("null");
}

// Builds the usual outcome. The change flag is off unless the caller sets it, so a handler that
// altered the store has to pass true as the second argument. The last flag stays false here;
// closeIncident is the one handler that sets it, and so it builds its outcome itself.
HandlerOutcome answered(Value answer, bool changed = false) {
    return HandlerOutcome{share(std::move(answer)), changed, false};
}

// ---- the handlers ------------------------------------------------------------------------------

Task<HandlerOutcome> getState(MasterContext& c, const SharedValue&, int) {
    // The whole state as a map: mapped from the immutable snapshot off the main loop (the map of
    // an archive takes far longer than a display frame).
    SnapshotPtr snapshot = c.store.snapshot();
    // The lambda holds its own copy of the snapshot pointer and uses neither the store nor the
    // context. The store can thus move on to newer snapshots while the worker maps this one.
    Task<SharedValue> mapping =
        onWorkerThread<SharedValue>([snapshot] { return share(_collectFullState(*snapshot)); });
    SharedValue state = co_await std::move(mapping);
    co_return HandlerOutcome{std::move(state), false, false};
}

// Opens a window in a fixed order: create it, which yields the id, then set the title, then show
// it, so that the title is in place when the window appears.
Task<HandlerOutcome> createWindow(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    const Value& args = asMap(argument);
    std::optional<std::string> type = textOrNone(args, "type");
    logLine("[Master IPC] Erstelle neues Fenster vom Typ: " + orNullText(type));
    // The window starts from the master's snapshot, handed over with it by pointer. Its argument
    // is the map as its JSON text gives it back; inside the program the map itself is handed
    // over, shared. A map whose text would not give it back (a text that is not UTF-8: writing
    // fails, as it should; a number JSON cannot hold: it becomes null) takes the way of the text.
    int id = 0;
    // Taken once, before the branches, so the window starts from the state as it was when the
    // request was handled.
    const Payload state = Payload::of(c.store.snapshot());
    if (!argument.is_object()) {
        // An argument that is not a map is replaced by an empty map, so the new window still
        // receives a map as its argument.
        id = c.channel.createWindow(share(Value::object()), state);
    } else if (survivesJsonText(argument)) {
        id = c.channel.createWindow(shared, state);
    } else {
        // On this way only the text goes along, without the snapshot. If writing the text throws,
        // no window has been created yet, and the sender gets the error.
        id = c.channel.createWindow(args.dump());
    }
    // Asks for the key, not for a usable value: with "type": 5 the title is still set, from
    // nullopt. Without the key the window keeps the title it was created with.
    if (args.contains("type")) {
        c.channel.setTitle(id, WindowConfig::getTitleForType(type));
    }
    c.channel.show(id);
    co_return answered(true);
}

Task<HandlerOutcome> setFocusedIncident(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    std::optional<std::string> id = textOf(asMap(argument), "incidentId");
    logLine("[Master-IPC] set_focused_incident aufgerufen für ID: " + orNullText(id));
    // Only a named incident is looked up. A missing or null id skips the check and goes to the
    // store as nullopt.
    if (id && !c.store.findIncident(*id)) {
        // The monitors never show an incident that is gone (deleted meanwhile).
        throw std::runtime_error("Den Einsatz gibt es nicht mehr (ID " + *id + ").");
    }
    c.store.setFocusedIncident(id);
    // The windows hear of the focus with the broadcast, as of every other change.
    co_return answered(true, true);
}

Task<HandlerOutcome> addLogEntry(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    const Value& args = asMap(argument);
    auto message = textOf(args, "message");
    // A request without a message is answered with true but without the change flag, since nothing
    // was written. The incident is checked only after this, so such a request does not fail for
    // lack of one.
    if (!message) {
        co_return answered(true);
    }
    // The line goes to the incident its sender names, never to whatever is active here.
    std::optional<std::string> incidentId = textOf(args, "remoteIncidentId");
    // Here a missing value is an error, unlike the missing message above: there is a text to keep,
    // and the sender must learn that it was not stored.
    if (!incidentId) {
        logLine("[Master IPC] add_log_entry verworfen: kein Einsatz genannt.");
        throw std::invalid_argument("Die Meldung nennt keinen Einsatz und wurde nicht gespeichert.");
    }
    if (!c.store.findIncident(*incidentId)) {
        // A line for an incident that does not exist would be stored where no screen shows it.
        throw std::runtime_error("Den Einsatz " + *incidentId +
                                 " gibt es nicht mehr; die Meldung wurde nicht gespeichert.");
    }
    co_await c.store.addManualLogEntry(*message, incidentId);
    co_return answered(true, true);
}

Task<HandlerOutcome> updateUnitStatus(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    const Value& args = asMap(argument);
    std::optional<std::string> unitId = textOf(args, "unitId");
    std::optional<long long> index = statusIndexOf(args);
    // The index passes two steps: statusIndexOf reads the number, and fmsFromIndex maps it to a
    // status or to nullopt. Both kinds of failure end in the same test below.
    std::optional<FmsStatus> status = index ? fmsFromIndex(*index) : std::nullopt;
    if (!unitId || !status) {
        co_return answered(true);
    }
    // Sent from an incident's workspace: the unit must still be one of that incident's.
    std::optional<std::string> incidentId = textOf(args, "incidentId");
    // The ids are handed on as received, and incidentId is nullopt when the sender named none.
    // Whether the unit still belongs to the incident is decided in the store, whose exception
    // would leave the handler before an outcome with the change flag is built.
    co_await c.store.updateUnitFmsStatus(*unitId, *status, incidentId);
    co_return answered(true, true);
}

Task<HandlerOutcome> unassignUnit(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    const Value& args = asMap(argument);
    auto unitId = textOf(args, "unitId");
    // Without a unit there is nothing to release, so the request counts as answered and no change
    // is reported.
    if (!unitId) {
        co_return answered(true);
    }
    // Sent from an incident's workspace: the unit must still be one of that incident's.
    const std::optional<std::string> incidentId = textOf(args, "incidentId");
    co_await c.store.unassignUnit(*unitId, incidentId);
    co_return answered(true, true);
}

Task<HandlerOutcome> closeIncident(MasterContext& c, const SharedValue& shared, int senderId) {
    const Value& argument = *shared;
    std::optional<std::string> id = textOrNone(asMap(argument), "incidentId");
    logLine("[Master IPC] close_incident aufgerufen für ID: " + orNullText(id) +
            " von Fenster-ID: " + std::to_string(senderId));
    // textOrNone read the id, so an id of a wrong kind, such as a number, ends here with the same
    // message as a missing one.
    if (!id) {
        throw std::invalid_argument("Kein Einsatz zum Beenden angegeben");
    }
    // The incident named is closed; what the master has selected is not touched.
    bool closed = co_await c.store.closeIncident(*id);
    // The answer and the last flag both carry the store's result, while the change flag is set
    // either way.
    co_return HandlerOutcome{share(closed), true, closed};
}

Task<HandlerOutcome> assignUnits(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    const Value& args = asMap(argument);
    std::optional<std::string> id = textOf(args, "incidentId");
    std::vector<std::string> unitIds;
    // A missing key or a value that is not a list leaves unitIds empty, and the test after the
    // loop then ends the request without a change.
    if (auto it = args.find("unitIds"); it != args.end() && it->is_array()) {
        for (const Value& v : *it) {
            // Ids that are not text are taken as their JSON text, so 42 becomes "42". Text must
            // not go through dump, which would put quotes around it.
            unitIds.push_back(v.is_string() ? v.get<std::string>() : v.dump());
        }
    }
    if (!id || unitIds.empty()) {
        co_return answered(true);
    }
    if (!c.store.findIncident(*id)) {
        // Units bound to an incident that is gone would be bound where no screen shows them.
        throw std::runtime_error("Den Einsatz " + *id + " gibt es nicht mehr; keine Fahrzeuge zugeordnet.");
    }
    co_await c.store.assignAdditionalUnits(unitIds, id);
    co_return answered(true, true);
}

Task<HandlerOutcome> openBrowserUrl(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    // The service is optional: when it is not set, or no address is given, nothing is opened and
    // the answer is true all the same.
    if (auto url = textOf(asMap(argument), "url"); url && c.services.openUrl) {
        c.services.openUrl(*url);
    }
    co_return answered(true);
}

Task<HandlerOutcome> activateIncident(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    auto id = textOf(asMap(argument), "incidentId");
    if (!id) {
        co_return answered(true);
    }
    co_await c.store.activateIncident(*id);
    co_return answered(true, true);
}

Task<HandlerOutcome> saveIncident(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    // Null is refused first so that the sender gets a clear message. Other kinds go to fromMap as
    // they are, without asMap, which would turn them into an empty map and hide what was sent.
    if (argument.is_null()) {
        throw std::invalid_argument("Kein Einsatz zum Speichern übergeben");
    }
    // Values of the codec are plain already; the record is rebuilt from the value received.
    Incident incident = Incident::fromMap(argument);
    logLine("[Master IPC] ipc_save_incident: Speichere Einsatz " + incident.incidentNumber());
    co_await c.store.saveIncident(incident);
    co_return answered(true, true);
}

Task<HandlerOutcome> deleteIncident(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    if (argument.is_null()) {
        throw std::invalid_argument("Kein Einsatz zum Löschen angegeben");
    }
    // plainText returns nullopt only for null, which was refused above, so the dereference always
    // finds a value. An argument that is neither null nor text throws inside plainText.
    std::string id = *plainText(argument);
    logLine("[Master IPC] ipc_delete_incident: Lösche Einsatz-ID " + id);
    co_await c.store.deleteIncident(id);
    co_return answered(true, true);
}

Task<HandlerOutcome> reactivateIncidentDraft(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    if (argument.is_null()) {
        throw std::invalid_argument("Kein Einsatz zum Reaktivieren angegeben");
    }
    std::string id = *plainText(argument);
    logLine("[Master IPC] Reaktiviere Einsatz-ID " + id + " für Wiederverwendung.");
    co_await c.store.reactivateIncident(id);
    co_return answered(true, true);
}

Task<HandlerOutcome> saveIncidentPosition(MasterContext& c, const SharedValue& shared, int) {
    const Value& args = asMap(*shared);
    std::optional<std::string> id = textOf(args, "incidentId");
    std::optional<std::string> address = textOf(args, "address");
    std::optional<double> latitude = fields::optionalReal(args, "latitude");
    std::optional<double> longitude = fields::optionalReal(args, "longitude");
    // The missing values are tested first, because || stops there and the range tests dereference
    // the optionals. The bounds themselves are allowed: latitude 90 and longitude -180 pass,
    // latitude 90.5 does not.
    if (!id || !address || !latitude || !longitude || *latitude < -90 || *latitude > 90 ||
        *longitude < -180 || *longitude > 180) {
        throw std::invalid_argument("ipc_save_incident_position braucht \"incidentId\", \"address\" und eine "
                                    "gültige \"latitude\" und \"longitude\"");
    }
    const IncidentPosition position{*latitude, *longitude, *address};
    co_await c.store.saveIncidentPosition(*id, position);
    co_return answered(true, true);
}

Task<HandlerOutcome> setPlannedAlarm(MasterContext& c, const SharedValue& shared, int) {
    const Value& args = asMap(*shared);
    std::optional<std::string> id = textOf(args, "incidentId");
    if (!id) {
        throw std::invalid_argument("ipc_set_planned_alarm braucht \"incidentId\"");
    }
    PlannedAlarm plan;
    // Only the reading of the plan stands in the try block, so its errors are replaced by one
    // message that explains the expected form. Errors of the store come from outside the block and
    // keep their own text.
    try {
        plan = plannedAlarmFromMap(args);
    } catch (const std::exception&) {
        throw std::invalid_argument("Der Zeitalarm braucht eine gültige Uhrzeit (\"alarmAt\") und eine Liste "
                                    "von Fahrzeugen (\"unitIds\").");
    }
    co_await c.store.setPlannedAlarm(*id, plan);
    co_return answered(true, true);
}

Task<HandlerOutcome> cancelPlannedAlarm(MasterContext& c, const SharedValue& shared, int) {
    std::optional<std::string> id = textOf(asMap(*shared), "incidentId");
    if (!id) {
        throw std::invalid_argument("ipc_cancel_planned_alarm braucht \"incidentId\"");
    }
    co_await c.store.cancelPlannedAlarm(*id);
    co_return answered(true, true);
}

} // namespace

// Decides whether an announcement is spoken, so that several monitors reporting the same one cause
// it once. With an alarm key the key alone decides: a remembered key is refused, and a new one is
// admitted even if its text was just spoken. Without a key, the text of the last admitted
// announcement is refused until kSameText has passed. Calls change the remembered state, so ask
// once per announcement.
bool AnnouncementGate::admits(const Value& argument, Clock::time_point now) {
    const std::string text = textOrNone(asMap(argument), "text").value_or("");
    if (std::optional<std::string> alarm = msg::alarmEventKey(argument)) {
        if (std::find(spokenAlarms_.begin(), spokenAlarms_.end(), *alarm) != spokenAlarms_.end()) {
            return false;
        }
        spokenAlarms_.push_back(std::move(*alarm));
        // Keeps the list bounded: the key that exceeds kRemembered pushes out the oldest one,
        // which would then count as new again.
        if (spokenAlarms_.size() > kRemembered) {
            spokenAlarms_.pop_front();
        }
    } else if (lastAt_ && text == lastText_ && now - *lastAt_ < kSameText) {
        return false;
    }
    // Reached only by admitted announcements, those with an alarm key included. A refused repeat
    // does not restart the time span: if kSameText were 10 seconds and the text came at 0, 6 and
    // 11 seconds, the one at 6 would be refused and the one at 11 spoken.
    lastText_ = text;
    lastAt_ = now;
    return true;
}

namespace {

Task<HandlerOutcome> triggerAlarmAudio(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    std::optional<std::string> text = textOf(asMap(argument), "text");
    // The one case here that answers false: there is no text to speak. It is tested before the
    // gate, so an empty request does not replace the text the gate remembers.
    if (!text || text->empty()) {
        co_return answered(false);
    }
    if (!c.announcements.admits(argument)) {
        logLine("[Master IPC] trigger_alarm_audio: Diese Durchsage läuft bereits (weiterer Alarm-Monitor).");
        // A repeat is answered with true, like the first request, because the announcement the
        // sender wants is already being spoken.
        co_return answered(true);
    }
    logLine("[Master IPC] trigger_alarm_audio: Delegiere Text an Orchestrator.");
    if (!c.services.speak) {
        throw std::runtime_error("Sprachausgabe ist nicht verfügbar");
    }
    c.services.speak(*text);
    co_return answered(true);
}

Task<HandlerOutcome> saveRadioChannel(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    co_await c.store.saveRadioChannel(RadioChannel::fromMap(argument));
    co_return answered(true, true);
}

Task<HandlerOutcome> deleteRadioChannel(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    // Null becomes an empty id here, whereas deleteIncident refuses it; any other argument that is
    // not text throws in plainText.
    co_await c.store.deleteRadioChannel(plainText(argument).value_or(""));
    co_return answered(true, true);
}

Task<HandlerOutcome> saveSetting(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    const Value& args = asMap(argument);
    std::optional<std::string> key = textOf(args, "key");
    std::optional<std::string> value = textOf(args, "value");
    // Both entries must be present as text. An empty value passes, since textOf tells an empty
    // text from a missing one.
    if (!key || !value) {
        throw std::invalid_argument("ipc_save_setting braucht \"key\" und \"value\" als Text");
    }
    co_await c.store.saveSetting(*key, *value);
    co_return answered(true, true);
}

Task<HandlerOutcome> saveAlarmLoop(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    co_await c.store.saveAlarmLoop(AlarmLoop::fromMap(argument));
    co_return answered(true, true);
}

Task<HandlerOutcome> deleteAlarmLoop(MasterContext& c, const SharedValue& shared, int) {
    const Value& argument = *shared;
    co_await c.store.deleteAlarmLoop(plainText(argument).value_or(""));
    co_return answered(true, true);
}

Task<HandlerOutcome> catchUp(MasterContext& c, const SharedValue& shared, int senderId) {
    // The argument is passed on by reference, and sender and argument are not examined here. The
    // outcome carries no change flag, as catching up only reads the state for one window.
    Task<SharedValue> running = c.catchUp(*shared, senderId);
    SharedValue answer = co_await std::move(running);
    co_return HandlerOutcome{std::move(answer), false, false};
}

Task<HandlerOutcome> reloadDatabase(MasterContext& c, const SharedValue&, int) {
    // A sub-window wrote through its own connection (closing from an embedded workspace): re-read
    // the file; the change notification reloads the store and broadcasts.
    co_await c.database.reload();
    co_return answered(true);
}

Task<HandlerOutcome> screenStatus(MasterContext& c, const SharedValue&, int) {
    // Without the service the answer is a map that says the function is off, so the asking window
    // can read "enabled" in either case.
    co_return answered(c.services.screenStatus ? c.services.screenStatus() : Value{{"enabled", false}});
}

Task<HandlerOutcome> disconnectScreen(MasterContext& c, const SharedValue& shared, int) {
    const Value& args = asMap(*shared);
    auto window = args.find("window");
    // A real number or a text is refused like a missing entry, so 2.0 does not count as window 2.
    if (window == args.end() || !window->is_number_integer()) {
        throw std::invalid_argument("window fehlt");
    }
    // The && asks the service only when it is set; otherwise the answer is false, the same as when
    // the service itself reports false.
    co_return answered(c.services.disconnectScreen && c.services.disconnectScreen(window->get<int>()));
}

Task<HandlerOutcome> playbackDays(MasterContext& c, const SharedValue&, int) {
    Value days = Value::array();
    for (const std::string& day : c.playback.days()) {
        days.push_back(day);
    }
    co_return answered(std::move(days));
}

Task<HandlerOutcome> playbackStart(MasterContext& c, const SharedValue& shared, int) {
    std::optional<std::string> day = textOf(asMap(*shared), "day");
    if (!day) {
        throw std::invalid_argument("Kein Tag gewählt");
    }
    c.playback.start(*day);
    co_return answered(true);
}

Task<HandlerOutcome> playbackControl(MasterContext& c, const SharedValue& shared, int) {
    // Checked before the argument is read, so a control request without a running playback fails
    // whatever it contains.
    if (!c.playback.active()) {
        throw std::logic_error("Es läuft keine Wiedergabe.");
    }
    const Value& args = asMap(*shared);
    // The three entries are independent, and a missing one leaves its setting alone. They are
    // applied in the order time, speed, playing, so a request with all three starts running from
    // the new time at the new speed. A null "at" counts as missing, but a null "speed" or
    // "playing" is an error.
    if (std::optional<std::string> at = textOf(args, "at")) {
        c.playback.seek(DateTime::parse(*at));
    }
    if (auto speed = args.find("speed"); speed != args.end()) {
        if (!speed->is_number_integer()) {
            throw std::invalid_argument("\"speed\" ist keine Zahl");
        }
        c.playback.setSpeed(speed->get<int>());
    }
    if (auto playing = args.find("playing"); playing != args.end()) {
        if (!playing->is_boolean()) {
            throw std::invalid_argument("\"playing\" ist kein Wahrheitswert");
        }
        c.playback.setPlaying(playing->get<bool>());
    }
    co_return answered(true);
}

Task<HandlerOutcome> playbackStop(MasterContext& c, const SharedValue&, int) {
    c.playback.stop();
    co_return answered(true);
}

using B = Broadcast;

// One row per message: name, handler, kind of broadcast, and the start of the log line for a
// failure. The rows with B::none are those whose handlers never set the change flag, so a handler
// that begins to report changes needs another kind here. Names must differ, because the search
// takes the first match. The table is filled during static initialization, so the static
// initializers of other source files must not rely on it.
const std::vector<MasterHandler> kHandlers = {
    {msg::getState, getState, B::none, "[Master IPC] Fehler bei getState: "},
    {msg::createWindow, createWindow, B::none, "[Master IPC] Fehler in createWindow-Ausführung: "},
    {msg::setFocusedIncident, setFocusedIncident, B::detached,
     "[Master IPC] Fehler bei set_focused_incident: "},
    {msg::addLogEntry, addLogEntry, B::detached, "[Master IPC] Fehler bei add_log_entry: "},
    {msg::updateUnitStatus, updateUnitStatus, B::detached, "[Master IPC] Fehler bei update_unit_status: "},
    {msg::unassignUnit, unassignUnit, B::detached, "[Master IPC] Fehler bei unassign_unit: "},
    {msg::closeIncident, closeIncident, B::awaited, "[Master IPC] Fehler bei close_incident: "},
    {msg::assignUnits, assignUnits, B::awaited, "[Master IPC] Fehler bei ipc_assign_units: "},
    {msg::openBrowserUrl, openBrowserUrl, B::none, "[Master IPC] Fehler bei open_browser_url: "},
    {msg::activateIncident, activateIncident, B::detached, "[Master IPC] Fehler bei ipc_activate_incident: "},
    {msg::saveIncident, saveIncident, B::awaited, "[Master IPC] Fehler bei ipc_save_incident: "},
    {msg::deleteIncident, deleteIncident, B::awaited, "[Master IPC] Fehler bei ipc_delete_incident: "},
    {msg::reactivateIncidentDraft, reactivateIncidentDraft, B::awaited,
     "[Master IPC] Fehler bei ipc_reactivate_incident_draft: "},
    {msg::saveIncidentPosition, saveIncidentPosition, B::awaited,
     "[Master IPC] Fehler bei ipc_save_incident_position: "},
    {msg::setPlannedAlarm, setPlannedAlarm, B::awaited, "[Master IPC] Fehler bei ipc_set_planned_alarm: "},
    {msg::cancelPlannedAlarm, cancelPlannedAlarm, B::awaited,
     "[Master IPC] Fehler bei ipc_cancel_planned_alarm: "},
    {msg::triggerAlarmAudio, triggerAlarmAudio, B::none, "[Master IPC] Fehler bei trigger_alarm_audio: "},
    {msg::saveRadioChannel, saveRadioChannel, B::awaited, "[Master IPC] Fehler bei ipc_save_radio_channel: "},
    {msg::deleteRadioChannel, deleteRadioChannel, B::awaited,
     "[Master IPC] Fehler bei ipc_delete_radio_channel: "},
    {msg::saveSetting, saveSetting, B::awaited, "[Master IPC] Fehler bei ipc_save_setting: "},
    {msg::saveAlarmLoop, saveAlarmLoop, B::awaited, "[Master IPC] Fehler bei ipc_save_alarm_loop: "},
    {msg::deleteAlarmLoop, deleteAlarmLoop, B::awaited, "[Master IPC] Fehler bei ipc_delete_alarm_loop: "},
    {msg::reloadDatabase, reloadDatabase, B::none, "[Master IPC] Fehler bei ipc_reload_database: "},
    {msg::catchUp, catchUp, B::none, "[Master IPC] Fehler bei ipc_catch_up: "},
    {msg::screenStatus, screenStatus, B::none, "[Master IPC] Fehler bei ipc_screen_status: "},
    {msg::disconnectScreen, disconnectScreen, B::none, "[Master IPC] Fehler bei ipc_disconnect_screen: "},
    {msg::playbackDays, playbackDays, B::none, "[Master IPC] Fehler bei ipc_playback_days: "},
    {msg::playbackStart, playbackStart, B::none, "[Master IPC] Fehler bei ipc_playback_start: "},
    {msg::playbackControl, playbackControl, B::none, "[Master IPC] Fehler bei ipc_playback_control: "},
    {msg::playbackStop, playbackStop, B::none, "[Master IPC] Fehler bei ipc_playback_stop: "},
};

} // namespace

const std::vector<MasterHandler>& masterHandlers() {
    return kHandlers;
}

// Searches the table from the start and returns nullptr for an unknown method, which the caller
// has to test. The pointer stays valid while the program runs, as the table is constant and never
// reallocates.
const MasterHandler* findMasterHandler(std::string_view method) {
    auto it = std::find_if(kHandlers.begin(), kHandlers.end(),
                           [&](const MasterHandler& h) { return method == h.method; });
    return it == kHandlers.end() ? nullptr : &*it;
}

// Splits one exception into two texts: the log gets the handler's prefix with the full error text,
// the sender gets the wording of sql::userReason. The error is returned, not thrown, so the caller
// decides how to deliver it.
MessageError handlerFailure(const MasterHandler& handler, std::exception_ptr error) {
    logLine(handler.failureLog + errorText(error));
    return MessageError(sql::userReason(error));
}

} // namespace feldora
