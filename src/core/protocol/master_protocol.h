// The master window's side of the message protocol: the dispatcher of its handler table for every
// message a window may send to window 0, and the broadcast of the complete state to every
// sub-window. The sub-window handler that applies the broadcasts stands here too.
#pragma once

#include "core/protocol/change_set.h"
#include "core/protocol/master_handlers.h"
#include "core/protocol/playback_session.h"
#include "core/protocol/played_state.h"
#include "core/protocol/snapshot_cache.h"
#include "core/protocol/store_interfaces.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"
#include "platform/util/value.h"

#include <sigc++/connection.h>

#include <deque>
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
    // `played`: what the master's own window shows of a debriefing.
    MasterProtocol(MasterWrites& store, DatabaseHelper& database, WindowChannel channel,
                   MasterServices services, PlayedState& played);
    ~MasterProtocol();

    // Installs the master handler (replacing the early one) and the broadcast on every database
    // change.
    void _setupMasterIPCHandlers();

    // Writes the change set from the state last written to the state now and sends it to every
    // sub-window; completes when all have answered or failed. A state that has been written
    // already is not written again: the several broadcasts one operation asks for cost one.
    Task<void> _broadcastState();
    // The number of the last change set written.
    unsigned long long changeSeq() const { return changeSets_.seq(); }

    // The answer to "ipc_catch_up" (messages.h).
    SharedValue catchUp(const Value& argument);

    // Runs the table's handler for `method` (see master_handlers.h); null for an unknown name.
    Task<SharedValue> handleMessage(const std::string& method, SharedValue argument, int senderId);

    // The debriefing the master holds.
    PlaybackSession& playback() { return playback_; }

private:
    MasterWrites& store_;
    DatabaseHelper& database_;
    WindowChannel channel_;
    MasterServices services_;
    sigc::connection databaseSubscription_;
    ChangeSetWriter changeSets_;
    // The last change sets written, for windows that missed some (numbers ascending).
    static constexpr size_t kKeptChangeSets = 256;
    std::deque<std::pair<unsigned long long, SharedValue>> recent_;
    // The last full state handed out, and the change set it is the state after.
    SharedValue fullStateAnswer();
    std::weak_ptr<const Value> fullAnswer_;
    unsigned long long fullAnswerSeq_ = 0;
    SnapshotTextWriter snapshotWriter_;
    AnnouncementGate announcements_;
    PlaybackSession playback_;
    MasterContext context_;
    int sendsInFlight_ = 0;
    std::vector<Completer<void>> idleWaiters_;
    LifetimeToken alive_;
};

// The sub-window handler: applies "sync_changes" (and a full "sync_db_state"), then calls
// `afterApplied` if given; "playback_state" goes to `played` when given.
MessageHandler makeSubWindowHandler(ChangeFollower& store, std::function<void()> afterApplied = {},
                                    PlayedState* played = nullptr);

// Hands a "sync_changes" argument (JSON text of a change set) to the store; false when it is no
// JSON text.
bool applyChangeSetMessage(ChangeFollower& store, SharedValue argument);

// Applies a "sync_db_state" argument (JSON text of a snapshot); true when applied.
bool applySyncState(ChangeFollower& store, SharedValue argument);

} // namespace feldora
