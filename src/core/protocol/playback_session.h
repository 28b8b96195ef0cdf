// The debriefing as the master holds it: the day played, the moment, the speed (1×, 10×, 60×),
// playing or paused. At every step, and on start, seek and stop, every window of the facility —
// the master's own, the other windows, the screens on other computers — is sent the moment
// ("playback_state", messages.h) with its state in the form of "getState". The day is indexed once
// at the start (playback::PlaybackDay), so a step or a seek only makes the moment's lists.
//
// While a day plays no write is stored: the master's dispatcher refuses every message that would
// write (allowedWhilePlaying) and the master's store refuses its own writes (ownWriteRefusal),
// each with PlayedState::kRefusal. An alarm the master raises itself — its store's own activation
// or alarming of units, the road of an alarm nobody at a window sends — ends the playback at once
// on every screen and goes out.
#pragma once

#include "core/protocol/played_state.h"
#include "core/protocol/store_interfaces.h"
#include "core/rules/playback_rules.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"

#include <glib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace feldora {

class DatabaseHelper;

class PlaybackSession {
public:
    // The wall-clock time between two steps; a step moves the moment by `speed` times as much.
    static constexpr std::chrono::milliseconds kStep{1000};

    PlaybackSession(MasterWrites& store, DatabaseHelper& database, WindowChannel channel, PlayedState& local);
    ~PlaybackSession();
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    // The days with chronicle lines, newest first.
    std::vector<std::string> days() const;
    // Indexes `day` and plays it from its first line at 1×; throws (German) for a day without
    // lines or a text that is no day.
    void start(const std::string& day);
    // Moves to `at` (clamped to the day), changes speed (1, 10, 60) or plays/pauses; throws
    // (German) while nothing plays or for another speed.
    void seek(DateTime at);
    void setSpeed(int speed);
    void setPlaying(bool playing);
    // Every screen back to the live state.
    void stop();
    // A live alarm: the playback ends at once (nothing happens when none plays).
    void endForLiveAlarm();

    bool active() const { return day_ != nullptr; }
    DateTime at() const { return at_; }

    // The messages a window may send while a day plays: reading, the debriefing's own, and those
    // that write nothing of the state.
    static bool allowedWhilePlaying(std::string_view method);
    // For the master's own writes: none when nothing plays; for an alarm (`alarm`) the playback
    // ends and the write goes on; any other write is refused with PlayedState::kRefusal.
    std::optional<std::string> ownWriteRefusal(bool alarm);

    // The argument sent now (for the benchmark and tests): the moment's state as "getState" has it.
    SharedValue momentArgument() const;

private:
    static gboolean onStep(gpointer self);
    void step();
    // Sends the moment to every window (`onlyNew`: to those that have not had it yet).
    void broadcast(bool onlyNew = false);
    void requireActive() const;
    // Sends the moment to one window; one that could not take it (still starting) is sent it again
    // with the next step.
    Task<void> sendTo(int id, SharedValue moment);

    MasterWrites& store_;
    DatabaseHelper& database_;
    WindowChannel channel_;
    PlayedState& local_;
    std::unique_ptr<const playback::PlaybackDay> day_;
    DateTime at_;
    int speed_ = 1;
    bool playing_ = false;
    guint timer_ = 0;
    SharedValue moment_;
    std::set<int> sentTo_;
    LifetimeToken alive_;
};

} // namespace feldora
