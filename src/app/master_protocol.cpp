/*
 * Handles the messages that sub-windows send to the main window and hands the resulting state back
 * to the windows. A message enters at handleMessage, which answers the two snapshot requests from
 * SnapshotMapCache and passes the others to handlePlainMessage, where the store is changed and
 * _broadcastState started. A broadcast sends one JSON text built by SnapshotTextWriter to the
 * windows that lack the current store version; a change notice from the database starts the same
 * broadcast. Both snapshot builders reuse the pieces of unchanged records. In the receiving
 * window, makeSubWindowHandler passes the text to applySyncState, which gives it to that window's
 * store.
 */
#include "app/master_protocol.h"

#include "app/snapshot_text.h"
#include "core/constants/window_config.h"
#include "core/database/database_helper.h"
#include "core/util/log.h"
#include "features/incidents/providers/incident_provider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace feldora {

namespace {

// Lives as long as the program, so asMap can return a reference to it instead of to a temporary.
const Value kEmptyMap = Value::object();

// Keys are read from the argument only when it is a map.
const Value& asMap(const Value& argument) {
    return argument.is_object() ? argument : kEmptyMap;
}

// A text entry, or nullopt when missing or null. Any other kind is an error for the sender.
std::optional<std::string> textOf(const Value& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw std::invalid_argument(std::string("\"") + key + "\" ist kein Text");
    }
    return it->get<std::string>();
}

// The argument as plain text (for messages whose argument is an id).
std::optional<std::string> plainText(const Value& argument) {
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
    auto it = map.find("statusIndex");
    if (it == map.end()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->get<long long>();
    }
    if (it->is_number_float()) {
        double d = it->get<double>();
        // NaN and infinity have no integer value, so they are refused before the cast. A finite
        // value is cut towards zero: 3.9 gives 3 and -2.7 gives -2.
        if (!std::isfinite(d)) {
            return std::nullopt;
        }
        return static_cast<long long>(std::trunc(d));
    }
    if (it->is_string()) {
        const std::string s = it->get<std::string>();
        if (s.empty()) {
            return std::nullopt;
        }
        char* end = nullptr;
        // strtoll reports overflow only through errno and leaves an older value standing on
        // success, so errno must be cleared first.
        errno = 0;
        long long v = std::strtoll(s.c_str(), &end, 10);
        // The whole text has to be the number. "4" gives 4; "4x" stops at the x, "abc" consumes
        // nothing, and twenty nines set errno, so these three give nullopt. The isspace test is
        // needed because strtoll itself skips leading blanks and would accept " 4".
        if (errno != 0 || end == s.c_str() || *end != '\0' ||
            std::isspace(static_cast<unsigned char>(s[0]))) {
            return std::nullopt;
        }
        return v;
    }
    return std::nullopt;
}

std::string orNullText(const std::optional<std::string>& s) {
    return s.value_or("null");
}

} // namespace

namespace {

// Maps a list of records into `list`, moving over the maps of records that were in `before`
// (same record, possibly at another place) and mapping only the others.
template <typename Record>
void remapList(Value& list, const std::vector<Record>& before, const std::vector<Record>& now) {
    // Place i in `before` must describe element i of `list`; the lookup rests on that pairing.
    // With before = [A, B] and now = [B, C, B], the first B is moved over from place 1, C is
    // mapped, the second B is mapped because place 1 is used up, and the map of A is dropped.
    std::unordered_map<const void*, size_t> oldPlace;
    oldPlace.reserve(before.size());
    for (size_t i = 0; i < before.size() && i < list.size(); ++i) {
        oldPlace.emplace(before[i].identity(), i);
    }
    Value::array_t& old = list.get_ref<Value::array_t&>();
    Value::array_t next;
    next.reserve(now.size());
    for (const Record& r : now) {
        auto it = oldPlace.find(r.identity());
        // Moving a value out leaves null behind, not a discarded value. The explicit mark set
        // below is therefore what shows that a place has already been taken.
        if (it != oldPlace.end() && !old[it->second].is_discarded()) {
            next.push_back(std::move(old[it->second]));
            old[it->second] = Value(Value::value_t::discarded); // a record listed twice is mapped again
        } else {
            next.push_back(r.toMap());
        }
    }
    // `old` refers to the array inside `list`, so this assignment is what changes the caller's
    // value.
    old = std::move(next);
}

template <typename Record> Value mapAll(const std::vector<Record>& records) {
    Value list = Value::array();
    list.get_ref<Value::array_t&>().reserve(records.size());
    for (const Record& r : records) {
        list.push_back(r.toMap());
    }
    return list;
}

} // namespace

// Returns the complete answer map, with "success" beside "state", while state() returns only the
// inner part. Both refresh the map first, and both hand out shared ownership of the same object.
SharedValue SnapshotMapCache::focusAnswer(const IncidentProvider& store) {
    update(store);
    return answer_;
}

SharedValue SnapshotMapCache::state(const IncidentProvider& store) {
    update(store);
    // The pointer aims at the inner "state" value but shares ownership of the whole answer. A
    // caller that holds only the state therefore keeps the answer alive and is counted by the
    // use_count() test in update().
    return SharedValue(answer_, &answer_->at("state"));
}

// Brings answer_ up to the store's version and does nothing when it is already there. A map that
// someone else still holds is never altered: a new one is built and answer_ lets go of the old
// one. Only when the cache is the sole owner is the map changed in place.
void SnapshotMapCache::update(const IncidentProvider& store) {
    if (answer_ && version_ == store.stateVersion()) {
        return;
    }
    if (!answer_ || answer_.use_count() > 1) {
        // First use, or a window still holds the last map: that one stays as it was.
        Value answer = Value::object();
        answer["success"] = true;
        answer["state"] = _collectFullState(store);
        answer_ = std::make_shared<Value>(std::move(answer));
    } else {
        // Incidents and units keep the maps of records whose identity is unchanged, whereas
        // channels and loops are mapped anew each time. "success" stays true from the first build
        // and needs no update.
        Value& state = answer_->at("state");
        state["focused_incident_id"] = fields::orNull(store.focusedIncidentId());
        remapList(state["incidents"], incidents_, store.incidents());
        remapList(state["units"], units_, store.units());
        state["radio_channels"] = mapAll(store.radioChannels());
        state["alarm_loops"] = mapAll(store.alarmLoops());
    }
    // These copies record which records the lists in answer_ were built from, in the same order,
    // and the next remapList call relies on that. They must be replaced in both branches and
    // together with version_, or old maps would be matched to the wrong records.
    incidents_ = store.incidents();
    units_ = store.units();
    version_ = store.stateVersion();
}

// Builds the state from nothing, without any reuse. The same five keys are written again in
// update() and, as literal text, in SnapshotTextWriter::write(), so a new key has to be added in
// all three places.
Value _collectFullState(const IncidentProvider& store) {
    Value snapshot = Value::object();
    snapshot["focused_incident_id"] = fields::orNull(store.focusedIncidentId());
    snapshot["incidents"] = mapAll(store.incidents());
    snapshot["units"] = mapAll(store.units());
    snapshot["radio_channels"] = mapAll(store.radioChannels());
    snapshot["alarm_loops"] = mapAll(store.alarmLoops());
    return snapshot;
}

namespace {

// Decides whether the cached head and weather texts of an incident may be used again. A field that
// goes into either text must be compared here too, or a change to it would not reach the windows.
// Timeline and assigned units are left out because appendIncident checks them separately.
bool sameHead(const Incident& a, const Incident& b) {
    const Incident::Fields& x = a.fields();
    const Incident::Fields& y = b.fields();
    return x.id == y.id && x.incidentNumber == y.incidentNumber && x.keyword == y.keyword &&
           x.address == y.address && x.priority == y.priority && x.reporter == y.reporter &&
           x.remarks == y.remarks && x.status == y.status && x.radioChannelId == y.radioChannelId &&
           x.weatherTemp == y.weatherTemp && x.weatherWindSpeed == y.weatherWindSpeed &&
           x.weatherWindDir == y.weatherWindDir && x.weatherCondition == y.weatherCondition;
}

// Appends the items' texts to `out`, separated by commas.
template <typename List, typename AppendOne>
void appendJoined(std::string& out, const List& items, AppendOne&& appendOne) {
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out += ',';
        }
        first = false;
        appendOne(item);
    }
}

// Compares by identity and position, not by content. An added entry already fails the size test,
// and the same entries in another order count as different, since the text lists them in order.
bool sameEntries(const std::vector<TimelineEntry>& a, const std::vector<TimelineEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].identity() != b[i].identity()) {
            return false;
        }
    }
    return true;
}

} // namespace

// The text is made once per identity, so a unit with new content must arrive with a new identity
// to be written afresh. The generation is stamped on reuse as well, otherwise write() would drop
// the entry at its end. A unit that is listed and also assigned to an incident is turned into text
// only once per snapshot.
const std::string& SnapshotTextWriter::unitText(const Unit& unit) {
    auto [it, added] = units_.try_emplace(unit.identity(), UnitText{unit, {}, 0});
    if (added) {
        it->second.text = unit.toMap().dump();
    }
    it->second.generation = generation_;
    return it->second.text;
}

void SnapshotTextWriter::appendIncident(std::string& out, const Incident& incident) {
    // Same keys, order and number formatting as Incident::toMap().dump().
    IncidentText& cached = incidents_[incident.id()];
    if (!cached.incident || !sameHead(*cached.incident, incident)) {
        const Value row = incident.toRowMap();
        cached.head = "{";
        for (const char* key : {"id", "incidentNumber", "keyword", "address", "priority", "reporter",
                                "remarks", "status", "radioChannelId"}) {
            // Each pair in the head ends with a comma because "timeline" follows it. The weather
            // part comes last, so there the comma goes before each pair except the first, and the
            // closing brace of the incident belongs to it.
            cached.head += '"';
            cached.head += key;
            cached.head += "\":";
            cached.head += row[key].dump();
            cached.head += ',';
        }
        cached.weather.clear();
        for (const char* key : {"weatherTemp", "weatherWindSpeed", "weatherWindDir", "weatherCondition"}) {
            cached.weather += cached.weather.empty() ? "\"" : ",\"";
            cached.weather += key;
            cached.weather += "\":";
            cached.weather += row[key].dump();
        }
        cached.weather += '}';
    }
    if (!cached.timeline ||
        (cached.timeline != incident.timelineList() && !sameEntries(*cached.timeline, incident.timeline()))) {
        cached.timelineText = "[";
        appendJoined(cached.timelineText, incident.timeline(),
                     [&](const TimelineEntry& e) { cached.timelineText += e.toMap().dump(); });
        cached.timelineText += ']';
    }
    // Stored even when the text was reused: if the list object was replaced but holds the same
    // entries, the next call then succeeds on the pointer test alone.
    cached.timeline = incident.timelineList();
    cached.incident = incident;
    cached.generation = generation_;

    out += cached.head;
    out += "\"timeline\":";
    out += cached.timelineText;
    out += ",\"assignedUnits\":[";
    appendJoined(out, incident.assignedUnits(), [&](const Unit& u) { out += unitText(u); });
    out += "],";
    out += cached.weather;
}

std::string SnapshotTextWriter::write(const IncidentProvider& store) {
    // Each snapshot has its own number, which appendIncident and unitText stamp on the entries
    // they use. In snapshot 8, an entry still marked 7 was not used and is erased at the end, so
    // the caches do not grow with deleted records.
    ++generation_;
    std::string out;
    // Reserves the last size plus an eighth and 256 bytes, so that moderate growth needs no
    // reallocation. After a text of 8000 bytes this is 8000 + 1000 + 256 = 9256.
    out.reserve(lastSize_ + lastSize_ / 8 + 256);
    out += "{\"focused_incident_id\":";
    out += fields::orNull(store.focusedIncidentId()).dump();
    out += ",\"incidents\":[";
    appendJoined(out, store.incidents(), [&](const Incident& i) { appendIncident(out, i); });
    out += "],\"units\":[";
    appendJoined(out, store.units(), [&](const Unit& u) { out += unitText(u); });
    out += "],\"radio_channels\":[";
    appendJoined(out, store.radioChannels(), [&](const RadioChannel& c) { out += c.toMap().dump(); });
    out += "],\"alarm_loops\":[";
    appendJoined(out, store.alarmLoops(), [&](const AlarmLoop& l) { out += l.toMap().dump(); });
    out += "]}";
    // Forget what this snapshot did not use.
    std::erase_if(incidents_, [&](const auto& e) { return e.second.generation != generation_; });
    std::erase_if(units_, [&](const auto& e) { return e.second.generation != generation_; });
    lastSize_ = out.size();
    return out;
}

MasterProtocol::MasterProtocol(IncidentProvider& store, DatabaseHelper& database, WindowChannel channel,
                               MasterServices services)
    : store_(store), database_(database), channel_(channel), services_(std::move(services)) {}

MasterProtocol::~MasterProtocol() {
    // The database callback captures a bare `this` without a watch, so it has to be disconnected
    // before the object goes away.
    databaseSubscription_.disconnect();
}

void MasterProtocol::_setupMasterIPCHandlers() {
    databaseSubscription_ = database_.onDataChanged().connect([this] { _broadcastState().detach(); });
    // The first snapshot map is built while nothing else waits, so that the first launch of the day
    // does not wait for it; later states only map what changed.
    postWhenIdle([this, watch = alive_.watch()] {
        if (watch) {
            snapshotMaps_.state(store_);
        }
    });
    channel_.setMethodHandler([this, watch = alive_.watch()](const std::string& method, SharedValue argument,
                                                             int senderId) -> Task<SharedValue> {
        if (!watch) {
            return readyTask(share(Value()));
        }
        return handleMessage(method, std::move(argument), senderId);
    });
}

// Sends the current state to the windows that do not have it yet and completes when these sends
// are answered. Nothing suspends between reading the version and queueing the messages, so
// version, text and targets belong to the same state. Handlers that need the windows informed
// first await it; the others detach it and answer at once.
Task<void> MasterProtocol::_broadcastState() {
    auto watch = alive_.watch();
    std::vector<int> targets;
    SharedValue text;
    const IncidentProvider::StateVersion version = store_.stateVersion();
    try {
        std::vector<int> ids = channel_.getAllSubWindowIds();
        if (ids.empty()) {
            sentVersion_.clear();
            co_return;
        }
        for (int id : ids) {
            auto it = sentVersion_.find(id);
            if (it == sentVersion_.end() || !(it->second == version)) {
                targets.push_back(id);
            }
        }
        // Drops the entries of closed windows, so that an id which appears again counts as not yet
        // served.
        std::erase_if(sentVersion_, [&](const auto& entry) {
            return std::find(ids.begin(), ids.end(), entry.first) == ids.end();
        });
        if (!targets.empty()) {
            // One text, shared by every window's message.
            text = share(Value(snapshotWriter_.write(store_)));
        }
    } catch (...) {
        logLine("[Master Broadcast] Fehler bei der Synchronisation der Sub-Fenster: " + currentErrorText());
        co_return;
    }
    // With windows 1 and 2 open and both marked with the current version, there is nothing to
    // send. The messages may still be under way, though, so an awaiting caller must not be told
    // yet that the windows are done.
    if (targets.empty()) {
        // Everyone has been sent this state; a caller that waits gets its answer once the sends
        // still on their way are done.
        if (sendsInFlight_ > 0) {
            Completer<void> done;
            idleWaiters_.push_back(done);
            co_await done.task();
        }
        co_return;
    }
    // Marked before sending, so that a broadcast started while these messages are under way does
    // not send the same version again.
    for (int id : targets) {
        sentVersion_[id] = version;
    }
    // Counts broadcasts, not messages: one sent to three windows adds one. The waiters are
    // released only when the last overlapping broadcast has finished.
    ++sendsInFlight_;
    // All messages of this broadcast are queued at once, so that every window receives the
    // broadcasts in the order they were made (sending one window after the other's answer would
    // let a later broadcast overtake an earlier one at the windows further down the list).
    std::vector<Task<SharedValue>> answers;
    answers.reserve(targets.size());
    for (int id : targets) {
        answers.push_back(channel_.invokeShared(id, "sync_db_state", text));
    }
    for (Task<SharedValue>& answer : answers) {
        try {
            co_await answer;
        } catch (...) {
            // closed meanwhile or a failing handler: the next window follows
        }
        // The object may have been destroyed during the wait. From here on sendsInFlight_ and
        // idleWaiters_ could be gone, so the coroutine ends without touching them.
        if (!watch) {
            co_return;
        }
    }
    if (--sendsInFlight_ == 0) {
        // The list is emptied before anyone is completed, because a resumed waiter may start
        // another broadcast and add itself to idleWaiters_ during this loop.
        for (Completer<void>& w : std::exchange(idleWaiters_, {})) {
            w.complete();
        }
    }
}

Task<SharedValue> MasterProtocol::handleMessage(const std::string& method, SharedValue argument,
                                                int senderId) {
    // The two answers that carry the whole snapshot come from the kept map, shared.
    if (method == "getState") {
        co_return snapshotMaps_.state(store_);
    }
    if (method == "set_focused_incident") {
        try {
            std::optional<std::string> id = textOf(asMap(*argument), "incidentId");
            logLine("[Master-IPC] set_focused_incident aufgerufen für ID: " + orNullText(id));
            // The focus is set before focusAnswer() runs, so the sender's answer already contains
            // it. The broadcast is detached, so that answer does not wait for the other windows.
            // An "incidentId" that is not text throws above and comes back as "success": false
            // with the error text.
            store_.setFocusedIncident(id);
            SharedValue answer = snapshotMaps_.focusAnswer(store_);
            _broadcastState().detach();
            co_return answer;
        } catch (...) {
            std::string error = currentErrorText();
            logLine("[Master IPC] Fehler bei set_focused_incident: " + error);
            co_return share(Value{{"success", false}, {"error", error}});
        }
    }
    // The argument stays alive in this frame while the plain handler reads it.
    Task<Value> running = handlePlainMessage(method, *argument, senderId);
    Value answer = co_await running;
    co_return share(std::move(answer));
}

// Each matching branch ends with co_return, and an unknown method yields null. There are two kinds
// of failure: branches with a catch log the error and answer false, while in the others the
// exception travels through handleMessage to its caller. After awaiting the store, a branch tests
// `watch` before it uses a member again.
Task<Value> MasterProtocol::handlePlainMessage(const std::string& method, const Value& argument,
                                               int senderId) {
    auto watch = alive_.watch();
    const Value& args = asMap(argument);

    if (method == "create_window") {
        std::optional<std::string> type;
        try {
            if (auto it = args.find("type"); it != args.end() && it->is_string()) {
                type = it->get<std::string>();
            }
            logLine("[Master IPC] Erstelle neues Fenster vom Typ: " + orNullText(type));
            int id = channel_.createWindow(args.dump());
            // The title is set only if the key is present. A "type" that is present but not text
            // still gets here, with `type` empty.
            if (args.contains("type")) {
                channel_.setTitle(id, WindowConfig::getTitleForType(type));
            }
            channel_.show(id);
            co_return true;
        } catch (...) {
            logLine("[Master IPC] Fehler in createWindow-Ausführung: " + currentErrorText());
            co_return false;
        }
    }

    if (method == "add_log_entry") {
        if (auto message = textOf(args, "message")) {
            co_await store_.addManualLogEntry(*message, textOf(args, "remoteIncidentId"));
            if (watch) {
                _broadcastState().detach();
            }
        }
        co_return true;
    }

    if (method == "update_unit_status") {
        std::optional<std::string> unitId = textOf(args, "unitId");
        std::optional<long long> index = statusIndexOf(args);
        // A missing unit, an unusable index or an index without a status changes nothing and sends
        // no broadcast, yet the answer is still true.
        if (unitId && index) {
            if (auto status = fmsFromIndex(*index)) {
                co_await store_.updateUnitFmsStatus(*unitId, *status);
                if (watch) {
                    _broadcastState().detach();
                }
            }
        }
        co_return true;
    }

    if (method == "unassign_unit") {
        if (auto unitId = textOf(args, "unitId")) {
            co_await store_.unassignUnit(*unitId);
            if (watch) {
                _broadcastState().detach();
            }
        }
        co_return true;
    }

    if (method == "close_incident") {
        std::optional<std::string> id;
        if (auto it = args.find("incidentId"); it != args.end() && it->is_string()) {
            id = it->get<std::string>();
        }
        logLine("[Master IPC] close_incident aufgerufen für ID: " + orNullText(id) +
                " von Fenster-ID: " + std::to_string(senderId));
        if (!id) {
            co_return false;
        }
        try {
            const Incident* incident = store_.findIncident(*id);
            if (!incident) {
                throw std::runtime_error("Kein Einsatz mit der ID " + *id + " gefunden");
            }
            // closeActiveIncident() takes no id, so the incident has to be selected first. The
            // pointer from findIncident is not used after the wait that follows.
            store_.selectIncidentForPreparation(*incident);
            bool closed = co_await store_.closeActiveIncident();
            if (!watch) {
                co_return closed;
            }
            // Awaited so that the windows have been served before the sender is closed. The watch
            // is tested again afterwards because the object can vanish during this wait too.
            // Sender 0 is never closed.
            co_await _broadcastState();
            if (closed && senderId != 0 && watch) {
                channel_.close(senderId);
                logLine("[Master IPC] Sub-Fenster " + std::to_string(senderId) + " erfolgreich geschlossen.");
            }
            co_return closed;
        } catch (...) {
            logLine("[Master IPC] Fehler bei close_incident: " + currentErrorText());
            co_return false;
        }
    }

    if (method == "ipc_assign_units") {
        std::optional<std::string> id = textOf(args, "incidentId");
        std::vector<std::string> unitIds;
        if (auto it = args.find("unitIds"); it != args.end() && it->is_array()) {
            for (const Value& v : *it) {
                // An entry that is not text is passed on as its JSON text, so the number 7 becomes
                // "7".
                unitIds.push_back(v.is_string() ? v.get<std::string>() : v.dump());
            }
        }
        if (id && !unitIds.empty()) {
            co_await store_.assignAdditionalUnits(unitIds, id);
            if (watch) {
                co_await _broadcastState();
            }
        }
        co_return true;
    }

    if (method == "open_browser_url") {
        if (auto url = textOf(args, "url"); url && services_.openUrl) {
            services_.openUrl(*url);
        }
        co_return true;
    }

    if (method == "ipc_activate_incident") {
        if (auto id = textOf(args, "incidentId")) {
            co_await store_.activateIncident(*id);
            if (watch) {
                _broadcastState().detach();
            }
        }
        co_return true;
    }

    if (method == "ipc_save_incident") {
        if (argument.is_null()) {
            co_return false;
        }
        try {
            // Values of the codec are plain already; the record is rebuilt from the copy received.
            Incident incident = Incident::fromMap(argument);
            logLine("[Master IPC] ipc_save_incident: Speichere Einsatz " + incident.incidentNumber());
            co_await store_.saveIncident(incident);
            if (watch) {
                co_await _broadcastState();
            }
            co_return true;
        } catch (...) {
            logLine("[Master IPC] Fehler bei ipc_save_incident: " + currentErrorText());
            co_return false;
        }
    }

    if (method == "ipc_delete_incident") {
        if (argument.is_null()) {
            co_return false;
        }
        try {
            // Dereferencing is sound because null was answered above, and plainText throws for any
            // other kind that is not text, which the catch below turns into false.
            std::string id = *plainText(argument);
            logLine("[Master IPC] ipc_delete_incident: Lösche Einsatz-ID " + id);
            co_await store_.deleteIncident(id);
            if (watch) {
                co_await _broadcastState();
            }
            co_return true;
        } catch (...) {
            logLine("[Master IPC] Fehler bei ipc_delete_incident: " + currentErrorText());
            co_return false;
        }
    }

    if (method == "ipc_reactivate_incident_draft") {
        if (argument.is_null()) {
            co_return false;
        }
        try {
            std::string id = *plainText(argument);
            logLine("[Master IPC] Reaktiviere Einsatz-ID " + id + " für Wiederverwendung.");
            co_await store_.reactivateIncident(id);
            if (watch) {
                co_await _broadcastState();
            }
            co_return true;
        } catch (...) {
            logLine("[Master IPC] Fehler bei ipc_reactivate_incident_draft: " + currentErrorText());
            co_return false;
        }
    }

    if (method == "trigger_alarm_audio") {
        try {
            std::optional<std::string> text = textOf(args, "text");
            if (!text || text->empty()) {
                co_return false;
            }
            logLine("[Master IPC] trigger_alarm_audio: Delegiere Text an Orchestrator.");
            if (!services_.speak) {
                throw std::runtime_error("Sprachausgabe ist nicht verfügbar");
            }
            services_.speak(*text);
            co_return true;
        } catch (...) {
            logLine("[Master IPC] Fehler bei trigger_alarm_audio: " + currentErrorText());
            co_return false;
        }
    }

    if (method == "ipc_save_radio_channel") {
        co_await store_.saveRadioChannel(RadioChannel::fromMap(argument));
        if (watch) {
            co_await _broadcastState();
        }
        co_return true;
    }

    if (method == "ipc_delete_radio_channel") {
        // A null argument becomes an empty id here, unlike in ipc_delete_incident, which answers
        // false for it.
        co_await store_.deleteRadioChannel(plainText(argument).value_or(""));
        if (watch) {
            co_await _broadcastState();
        }
        co_return true;
    }

    if (method == "ipc_save_setting") {
        std::optional<std::string> key = textOf(args, "key");
        std::optional<std::string> value = textOf(args, "value");
        if (!key || !value) {
            throw std::invalid_argument("ipc_save_setting braucht \"key\" und \"value\" als Text");
        }
        co_await store_.saveSetting(*key, *value);
        if (watch) {
            co_await _broadcastState();
        }
        co_return true;
    }

    if (method == "ipc_save_alarm_loop") {
        co_await store_.saveAlarmLoop(AlarmLoop::fromMap(argument));
        if (watch) {
            co_await _broadcastState();
        }
        co_return true;
    }

    if (method == "ipc_delete_alarm_loop") {
        co_await store_.deleteAlarmLoop(plainText(argument).value_or(""));
        if (watch) {
            co_await _broadcastState();
        }
        co_return true;
    }

    if (method == "ipc_reload_database") {
        // A sub-window wrote through its own connection (closing from an embedded workspace):
        // re-read the file; the change notification reloads the store and broadcasts.
        co_await database_.reload();
        co_return true;
    }

    co_return Value();
}

bool applySyncState(IncidentProvider& store, SharedValue argument) {
    try {
        if (!argument || !argument->is_string()) {
            throw std::invalid_argument("Argument ist kein JSON-Text");
        }
        // The store keeps the text it was handed (shared with the sender), not a copy.
        std::shared_ptr<const std::string> text(argument, &argument->get_ref<const std::string&>());
        return store.updateRemoteDataFromText(std::move(text)); // false: valid JSON, but no map
    } catch (...) {
        logLine("[IPC-SubWindow] Live-Sync Fehler beim Verarbeiten des geänderten Datenzustands: " +
                currentErrorText());
        return false;
    }
}

MessageHandler makeSubWindowHandler(IncidentProvider& store) {
    // The handler keeps a reference to the store, which must therefore outlive it. The answer
    // tells the sender whether the state was taken over; any other method gets false.
    return [&store](const std::string& method, SharedValue argument, int) -> Task<SharedValue> {
        if (method != "sync_db_state") {
            return readyTask(share(false));
        }
        return readyTask(share(applySyncState(store, std::move(argument))));
    };
}

} // namespace feldora
