// The master's message handlers as one table: for every message a window may send to window 0,
// what the handler does, whether the change it made is broadcast (and whether the answer waits for
// that broadcast), and what a failure answers. The dispatcher (MasterProtocol::handleMessage)
// applies the table the same way to every entry; a name the table does not hold is answered with
// null and changes nothing. Every write is answered with its result or fails with a German reason.
#pragma once

#include "core/protocol/state_snapshot.h"
#include "core/protocol/store_interfaces.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"
#include "platform/util/value.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace feldora {

class DatabaseHelper;
class PlaybackSession;

// What the master hands on to other parts of the program.
struct MasterServices {
    // Speaks an alarm text (gong, then speech); not awaited. Empty when speech is unavailable.
    std::function<void(const std::string& text)> speak;
    // Opens a web address with the desktop's handler; false when it cannot.
    std::function<bool(const std::string& url)> openUrl;
    // The screens on other computers: their state for the settings card (messages.h), and ending
    // one screen's link. Empty where the master offers none.
    std::function<Value()> screenStatus;
    std::function<bool(int window)> disconnectScreen;
};

// What a handler works on: the master's store, database, channel and services. It lives as long as
// the master protocol; a handler uses it only until its first suspension after which the
// dispatcher checks that the master is still there.
// Every open alarm monitor asks for the announcement of an alarm it shows; the master speaks each
// alarm once. A request that names its alarm (msg::alarmEventKey) is spoken unless that alarm was
// spoken before, however many windows ask and however late; another alarm is spoken even when its
// text is the same. A request with the text only (an older sender) is the announcement before it
// when it has that announcement's text and comes within kSameText of it.
class AnnouncementGate {
public:
    static constexpr std::chrono::seconds kSameText{10};
    // The alarms remembered: far more than a training day raises.
    static constexpr size_t kRemembered = 1000;
    using Clock = std::chrono::steady_clock;

    // True when the "trigger_alarm_audio" argument (its text present, not empty) is to be spoken
    // now; it is then remembered.
    bool admits(const Value& argument, Clock::time_point now = Clock::now());

private:
    std::deque<std::string> spokenAlarms_;
    std::string lastText_;
    std::optional<Clock::time_point> lastAt_;
};

struct MasterContext {
    MasterWrites& store;
    DatabaseHelper& database;
    WindowChannel& channel;
    const MasterServices& services;
    AnnouncementGate& announcements;
    // The answer to "ipc_catch_up" (messages.h) for its argument and sender.
    std::function<Task<SharedValue>(const Value& argument, int senderId)> catchUp;
    // The debriefing (playback_session.h).
    PlaybackSession& playback;
};

// What a handler reports back to the dispatcher.
struct HandlerOutcome {
    SharedValue answer;
    // The operation ran and may have changed the state: broadcast as the entry says.
    bool changed = false;
    // After the broadcast, close the sender's window (unless it is the master's own).
    bool closeSender = false;
};

enum class Broadcast {
    none,     // nothing to send (no change, or the database's own notification sends it)
    detached, // sent, the answer does not wait for it
    awaited,  // the answer is sent once every sub-window has received it
};

// A handler reads the argument; it gets the shared value, so that one which passes the argument
// on can pass it without a copy.
using HandlerFunction = Task<HandlerOutcome> (*)(MasterContext& context, const SharedValue& argument,
                                                 int senderId);

struct MasterHandler {
    const char* method;
    HandlerFunction run;
    Broadcast broadcast;
    // A failing handler is logged as this prefix + the raw error, and its sender receives an error
    // answer with the reason in German (the one failure policy of every entry).
    const char* failureLog;
};

// Every message window 0 handles, in the order of the protocol's table.
const std::vector<MasterHandler>& masterHandlers();
const MasterHandler* findMasterHandler(std::string_view method);

// Logs a failed handler (its prefix + the raw error) and gives the error its sender receives: the
// reason in German (SQLite's texts translated).
MessageError handlerFailure(const MasterHandler& handler, std::exception_ptr error);

} // namespace feldora
