// A window's copy of the master's state, in a sub-window: it takes the master's snapshots by
// pointer (a window of the master's program) or its full states and change sets as text (a screen
// on another computer), in order, and catches up with the master when it sees a gap or gets a
// change set that does not fit. Its lists are immutable and replaced whole.
#pragma once

#include "core/database/database_helper.h"
#include "core/protocol/snapshot_decoder.h"
#include "core/protocol/state_snapshot.h"
#include "core/protocol/store_interfaces.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

class StateFollower final : public ChangeFollower {
public:
    // `dropping`: whether the window drops what comes now (a form is being edited). `applied` is
    // called after every state taken, once the window's database caches are current.
    StateFollower(DatabaseHelper& database, WindowChannel channel, std::function<bool()> dropping,
                  std::function<void()> applied);
    ~StateFollower();
    StateFollower(const StateFollower&) = delete;
    StateFollower& operator=(const StateFollower&) = delete;

    const std::shared_ptr<const StateLists>& lists() const { return lists_; }
    // What a snapshot of this state would hold: equal versions give equal snapshots.
    StateSource::StateVersion stateVersion() const { return {0, version_}; }
    // The number of the change set this state is the state after, when known.
    std::optional<unsigned long long> stateSeq() const { return catchingUp_ ? std::nullopt : syncedSeq_; }

    void receiveSnapshot(std::shared_ptr<const StateSnapshot> snapshot) override;
    // A change set as text, applied in order. One that does not follow the last one applied, or
    // that does not fit the lists, makes the window ask the master for the full state and take
    // it; the change sets that arrive meanwhile follow it.
    void receiveChangeSet(SharedValue changes) override;
    void resyncFully() override;
    bool updateRemoteDataFromText(std::shared_ptr<const std::string> text) override;
    // Applies a state snapshot map; throws RecordError (or a JSON error) on a malformed one.
    void updateRemoteData(const Value& snapshot);
    // Its state (from its window argument) is the state after change set `seq`.
    void followChangesFrom(unsigned long long seq);
    // Once it takes messages: asks the master for what changed since its state was made (a window
    // starts after the current task).
    void startFollowingChanges();
    // Asks the master for its full state now.
    Task<void> rehydrate();
    // The focus this window shows, set here alone (the master's next state brings its own); the
    // window takes its lists itself.
    void setLocalFocus(const std::optional<std::string>& id);
    void dispose() { disposed_ = true; }

private:
    void adoptLists(std::shared_ptr<const StateLists> lists,
                    unsigned changedTables = DatabaseHelper::kAllTables);
    bool applyChangeSetNow(const Value& changes, unsigned long long seq);
    enum class CatchUp { numberOnly, missed, full };
    void catchUp(CatchUp what);
    void takeCatchUp(const SharedValue& answer);

    DatabaseHelper& database_;
    WindowChannel channel_;
    std::function<bool()> dropping_;
    std::function<void()> applied_;
    std::shared_ptr<const StateLists> lists_ = std::make_shared<const StateLists>();
    unsigned long long version_ = 0;
    bool disposed_ = false;
    // The last full state taken as text, whose records the next one reuses.
    std::shared_ptr<const DecodedSnapshot> lastDecoded_;
    // The last change set applied, the last one seen, whether it is catching up with the master,
    // and the change sets that came meanwhile.
    std::optional<unsigned long long> syncedSeq_;
    std::optional<unsigned long long> lastSeenSeq_;
    bool catchingUp_ = false;
    std::vector<SharedValue> waitingChangeSets_;
    LifetimeToken alive_;
};

} // namespace feldora
