// The master window's side of the message protocol: the dispatcher of its handler table for every
// message a window may send to window 0, and the broadcast of each new state to every sub-window:
// its snapshot itself to the windows of this program, its change set as text to the screens on
// other computers. The sub-window handler that applies the broadcasts stands here too.
#pragma once

#include "core/protocol/change_set.h"
#include "core/protocol/master_handlers.h"
#include "core/protocol/playback_session.h"
#include "core/protocol/played_state.h"
#include "core/protocol/state_snapshot.h"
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

    // Sends the store's snapshot, when it is not the one sent last, to every sub-window: to the
    // windows of this program by pointer, to the screens on other computers as the change set
    // from the state they have (written only while there is such a screen); completes when all
    // have answered or failed. The several broadcasts one operation asks for cost one.
    Task<void> _broadcastState();
    // The number of the last snapshot sent.
    unsigned long long changeSeq() const { return sent_ ? sent_->seq() : 0; }

    // The answer to "ipc_catch_up" (messages.h) from `senderId`. A window of this program is sent
    // the master's snapshot (before the answer, which then holds only its number); a screen
    // elsewhere gets the change sets it missed or the full state as text, written off the main
    // loop.
    Task<SharedValue> catchUp(const Value& argument, int senderId);
    // The full state of this moment for a screen on another computer: {"seq": n, "state": text}.
    // The snapshot is taken now; its text is written on a worker thread.
    Task<SharedValue> fullStateAnswer();
    // The snapshot a screen on another computer starts from, with its text (written by the first
    // who reads it); the change sets sent to such screens continue from it.
    std::shared_ptr<const SnapshotText> snapshotForScreen();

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
    // The snapshot sent last, and the one the screens elsewhere have (null while there are none).
    SnapshotPtr sent_;
    SnapshotPtr textBase_;
    // The last change sets written as text, one after the other, for screens that missed some.
    static constexpr size_t kKeptChangeSets = 256;
    std::deque<std::pair<unsigned long long, SharedValue>> recent_;
    // The last full state's text, while a screen still needs it.
    std::weak_ptr<const SnapshotText> text_;
    AnnouncementGate announcements_;
    PlaybackSession playback_;
    MasterContext context_;
    int sendsInFlight_ = 0;
    std::vector<Completer<void>> idleWaiters_;
    LifetimeToken alive_;
};

// The sub-window handler: applies "sync_changes" (the master's snapshot as payload, or a change
// set as text) and a full "sync_db_state", then calls `afterApplied` if given; "playback_state"
// goes to `played` when given.
PayloadMessageHandler makeSubWindowHandler(ChangeFollower& store, std::function<void()> afterApplied = {},
                                           PlayedState* played = nullptr);

// Hands a "sync_changes" message to the store: the snapshot it carries, else its argument as the
// JSON text of a change set; false when it is neither.
bool applyChangeSetMessage(ChangeFollower& store, SharedValue argument, const Payload& payload = {});

// Applies a "sync_db_state" argument (JSON text of a snapshot); true when applied.
bool applySyncState(ChangeFollower& store, SharedValue argument);

} // namespace feldora
