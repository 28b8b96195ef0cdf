// What a window shows of a debriefing: the moment the master plays, as "playback_state" brought
// it (messages.h). The wall screens show its lists instead of the store's while it is active; the
// store's own lists keep following the live state underneath, so leaving the playback shows the
// live state at once.
#pragma once

#include "core/protocol/snapshot_decoder.h"
#include "platform/util/date_time.h"
#include "platform/util/value.h"

#include <sigc++/signal.h>

#include <optional>
#include <string>

namespace feldora {

class PlayedState {
public:
    // The reason every write is refused with while a day plays.
    static constexpr char kRefusal[] = "Während der Nachbesprechung ist keine Änderung möglich.";

    // Takes a "playback_state" argument and tells the screens; false (nothing changed) for one
    // that is malformed.
    bool take(const Value& argument);
    // Back to the live state (the master has gone, or the link to it).
    void end();

    bool active() const { return active_; }
    DateTime at() const { return at_; }
    // The played moment's lists (empty while inactive).
    const StateLists& lists() const { return lists_; }
    const std::string& day() const { return day_; }
    DateTime begin() const { return begin_; }
    DateTime finish() const { return finish_; }
    int speed() const { return speed_; }
    bool playing() const { return playing_; }
    // "Nachbesprechung – Wiedergabe 10:15:32"; empty while inactive.
    std::string bandText() const;
    // The reason a write is refused with now; none while nothing plays.
    std::optional<std::string> writeRefusal() const;

    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    bool active_ = false;
    DateTime at_;
    StateLists lists_;
    std::string day_;
    DateTime begin_;
    DateTime finish_;
    int speed_ = 1;
    bool playing_ = false;
    sigc::signal<void()> changed_;
};

} // namespace feldora
