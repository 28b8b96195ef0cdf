// The master window's side of the message protocol: the dispatcher of its handler table for every
// message a window may send to window 0, and the broadcast of the complete state to every
// sub-window. The sub-window handler that applies the broadcasts stands here too.
#pragma once

#include "core/protocol/master_handlers.h"
#include "core/protocol/snapshot_cache.h"
#include "core/store/incident_provider.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"
#include "platform/util/value.h"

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

    // Runs the table's handler for `method` (see master_handlers.h); null for an unknown name.
    Task<SharedValue> handleMessage(const std::string& method, SharedValue argument, int senderId);

private:
    IncidentProvider& store_;
    DatabaseHelper& database_;
    WindowChannel channel_;
    MasterServices services_;
    sigc::connection databaseSubscription_;
    std::map<int, IncidentProvider::StateVersion> sentVersion_; // per window: last state sent
    SnapshotTextWriter snapshotWriter_;
    SnapshotMapCache snapshotMaps_;
    MasterContext context_;
    int sendsInFlight_ = 0;
    std::vector<Completer<void>> idleWaiters_;
    LifetimeToken alive_;
};

// The sub-window handler: applies "sync_db_state".
MessageHandler makeSubWindowHandler(IncidentProvider& store);

// Applies a "sync_db_state" argument (JSON text of a snapshot); true when applied.
bool applySyncState(IncidentProvider& store, SharedValue argument);

} // namespace feldora
