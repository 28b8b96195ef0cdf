// The master window's side of the message protocol: its handler for every message a window may
// send to window 0, and the broadcast of the complete state to every sub-window.
#pragma once

#include "core/async/task.h"
#include "core/util/value.h"
#include "features/incidents/providers/incident_provider.h"
#include "platform/window_facility.h"

#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace feldora {

class DatabaseHelper;

// The state snapshot: focus, incidents (with chronicle and units), units, channels, loops.
Value _collectFullState(const IncidentProvider& store);

// Writes the snapshot's JSON text, exactly as _collectFullState(store).dump() would, keeping the
// text of every chronicle entry and unit for the next snapshot: records are shared between
// refreshes, so most of a snapshot is text already written once.
class SnapshotTextWriter {
public:
    std::string write(const IncidentProvider& store);

private:
    // Per incident: the text of its fields and of its chronicle, reused while they are unchanged.
    struct IncidentText {
        std::optional<Incident> incident;
        std::string head;    // "{"id":…,…,"radioChannelId":…,
        std::string weather; // "weatherTemp":…}
        TimelineList timeline;
        std::string timelineText; // "[…]"
        unsigned long long generation = 0;
    };
    // Per unit body (units are shared between refreshes while their row is unchanged).
    struct UnitText {
        Unit unit;
        std::string text;
        unsigned long long generation = 0;
    };
    void appendIncident(std::string& out, const Incident& incident);
    const std::string& unitText(const Unit& unit);

    std::unordered_map<std::string, IncidentText> incidents_;
    std::unordered_map<const void*, UnitText> units_;
    unsigned long long generation_ = 0;
    size_t lastSize_ = 0;
};

// The snapshot as a map, kept from one state to the next so that only changed records are mapped
// again (a map of the archive's whole chronicle takes far longer to build than a display frame).
// The map is handed out shared and is never changed while anyone else holds it: then the next
// state is built anew.
class SnapshotMapCache {
public:
    // {"success": true, "state": snapshot}, the answer to "set_focused_incident".
    SharedValue focusAnswer(const IncidentProvider& store);
    // The snapshot itself, the answer to "getState" (it shares the same map).
    SharedValue state(const IncidentProvider& store);

private:
    void update(const IncidentProvider& store);

    std::shared_ptr<Value> answer_;
    // The records the maps in answer_ were made from, in the same order.
    std::vector<Incident> incidents_;
    std::vector<Unit> units_;
    std::optional<IncidentProvider::StateVersion> version_;
};

// What the master hands on to other parts of the program.
struct MasterServices {
    // Speaks an alarm text (gong, then speech); not awaited. Empty when speech is unavailable.
    std::function<void(const std::string& text)> speak;
    // Opens a web address with the desktop's handler; false when it cannot.
    std::function<bool(const std::string& url)> openUrl;
};

class MasterProtocol {
public:
    MasterProtocol(IncidentProvider& store, DatabaseHelper& database, WindowChannel channel,
                   MasterServices services);
    ~MasterProtocol();

    // Installs the master handler (replacing the early one) and the broadcast on every database
    // change.
    void _setupMasterIPCHandlers();

    // Sends the snapshot to every sub-window; completes when all have answered or failed.
    // Every broadcast carries the complete state, so a window that has already been sent the
    // state of this moment (or is being sent it) is not sent it again: the several broadcasts one
    // operation asks for cost one.
    Task<void> _broadcastState();

    Task<SharedValue> handleMessage(const std::string& method, SharedValue argument, int senderId);

private:
    Task<Value> handlePlainMessage(const std::string& method, const Value& argument, int senderId);

    IncidentProvider& store_;
    DatabaseHelper& database_;
    WindowChannel channel_;
    MasterServices services_;
    sigc::connection databaseSubscription_;
    std::map<int, IncidentProvider::StateVersion> sentVersion_; // per window: last state sent
    SnapshotTextWriter snapshotWriter_;
    SnapshotMapCache snapshotMaps_;
    int sendsInFlight_ = 0;
    std::vector<Completer<void>> idleWaiters_;
    LifetimeToken alive_;
};

// The sub-window handler: applies "sync_db_state".
MessageHandler makeSubWindowHandler(IncidentProvider& store);

// Applies a "sync_db_state" argument (JSON text of a snapshot); true when applied.
bool applySyncState(IncidentProvider& store, SharedValue argument);

} // namespace feldora
