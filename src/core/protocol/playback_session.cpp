/*
 * Plays one past day to all windows: a GLib timer moves the moment, and each new moment, speed or
 * pause becomes one shared message. start, the controls and the timer step end in broadcast, which
 * builds the message from the indexed day, gives it to the master's own PlayedState and then sends
 * it to the sub-windows. day_ is the switch for the whole session: start sets it, stop clears it,
 * and the controls throw without it. sentTo_ belongs to moment_ and names the windows that need no
 * repeat of it.
 */
#include "core/protocol/playback_session.h"

#include "core/database/database_helper.h"
#include "core/protocol/messages.h"
#include "core/protocol/state_snapshot.h"
#include "core/rules/report_rules.h"
#include "platform/util/log.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace feldora {

namespace {

// The played lists as a snapshot's source: the moment's incidents, units and focus, the channels
// and loops as they are (they name what the cards show).
class PlayedSource final : public StateSource {
public:
    // The lists are owned, the live store is only referred to, so a source must not outlive the
    // store; broadcast keeps one just for the building of a message.
    PlayedSource(playback::PlayedLists lists, const StateSource& live)
        : lists_(std::move(lists)), live_(live) {}
    const std::vector<Incident>& incidents() const override { return lists_.incidents; }
    const std::vector<Unit>& units() const override { return lists_.units; }
    const std::vector<RadioChannel>& radioChannels() const override { return live_.radioChannels(); }
    const std::vector<AlarmLoop>& alarmLoops() const override { return live_.alarmLoops(); }
    const std::optional<std::string>& focusedIncidentId() const override { return lists_.focusedIncidentId; }
    // A played moment is no point in the live sequence of change sets, so it gets an empty version
    // and no number; _collectFullState reads neither.
    StateVersion stateVersion() const override { return {}; }
    std::optional<unsigned long long> stateSeq() const override { return std::nullopt; }

private:
    playback::PlayedLists lists_;
    const StateSource& live_;
};

std::string momentText(DateTime at) {
    return at.format("yyyy-MM-ddTHH:mm:ss");
}

} // namespace

PlaybackSession::PlaybackSession(MasterWrites& store, DatabaseHelper& database, WindowChannel channel,
                                 PlayedState& local)
    : store_(store), database_(database), channel_(channel), local_(local) {}

// The timer holds a bare pointer to this object, so it has to be gone before the object is.
PlaybackSession::~PlaybackSession() {
    if (timer_) {
        g_source_remove(timer_);
    }
}

std::vector<std::string> PlaybackSession::days() const {
    return playback::daysWithLines(store_.incidents());
}

void PlaybackSession::start(const std::string& day) {
    if (!report::parseDay(day)) {
        throw std::invalid_argument("Kein Tag: " + day);
    }
    // Built beside the running day: a text that is no day, or a day without incidents, throws
    // before a member has changed, and a playback already under way goes on untouched.
    auto indexed = std::make_unique<const playback::PlaybackDay>(day, store_.incidents(), store_.units(),
                                                                 database_.readParticipation());
    if (indexed->empty()) {
        throw std::invalid_argument("An diesem Tag gibt es keine Einsätze: " + report::germanDay(day));
    }
    day_ = std::move(indexed);
    at_ = day_->begin();
    speed_ = 1;
    playing_ = true;
    // Starting another day during a playback keeps the running timer, so its first step can come
    // sooner than a full kStep.
    if (!timer_) {
        timer_ = g_timeout_add(guint(kStep.count()), &PlaybackSession::onStep, this);
    }
    logLine("[Nachbesprechung] Wiedergabe des " + report::germanDay(day) + " gestartet (" +
            std::to_string(day_->incidentCount()) + " Einsätze).");
    broadcast();
}

void PlaybackSession::requireActive() const {
    if (!day_) {
        throw std::logic_error("Es läuft keine Wiedergabe.");
    }
}

void PlaybackSession::seek(DateTime at) {
    requireActive();
    at_ = std::clamp(at, day_->begin(), day_->end());
    broadcast();
}

void PlaybackSession::setSpeed(int speed) {
    requireActive();
    static constexpr std::array<int, 3> kSpeeds = {1, 10, 60};
    if (std::find(kSpeeds.begin(), kSpeeds.end(), speed) == kSpeeds.end()) {
        throw std::invalid_argument("Unbekannte Geschwindigkeit: " + std::to_string(speed));
    }
    speed_ = speed;
    broadcast();
}

void PlaybackSession::setPlaying(bool playing) {
    requireActive();
    // Playing from the end starts the day again.
    if (playing && at_ >= day_->end()) {
        // Without the jump back, the next step would find the end reached and pause again.
        at_ = day_->begin();
    }
    playing_ = playing;
    broadcast();
}

void PlaybackSession::stop() {
    if (!day_) {
        return;
    }
    day_.reset();
    playing_ = false;
    if (timer_) {
        g_source_remove(timer_);
        timer_ = 0;
    }
    // Replacing moment_ before sending also makes late answers to the last played moment count for
    // nothing in sendTo.
    moment_ = share(Value{{"active", false}});
    logLine("[Nachbesprechung] Wiedergabe beendet, alle Bildschirme zeigen wieder den aktuellen Stand.");
    for (int id : channel_.getAllSubWindowIds()) {
        sendTo(id, moment_).detach();
    }
    sentTo_.clear();
    local_.end();
}

void PlaybackSession::endForLiveAlarm() {
    if (!day_) {
        return;
    }
    logLine("[Nachbesprechung] Alarm während der Wiedergabe: die Wiedergabe endet.");
    stop();
}

bool PlaybackSession::allowedWhilePlaying(std::string_view method) {
    // A message name that is not listed counts as a write, so a new reading message is refused
    // during a playback until it is added here.
    static constexpr std::array<std::string_view, 12> kAllowed = {
        msg::getState,      msg::createWindow,    msg::openBrowserUrl,   msg::triggerAlarmAudio,
        msg::catchUp,       msg::screenStatus,    msg::disconnectScreen, msg::playbackDays,
        msg::playbackStart, msg::playbackControl, msg::playbackStop,     msg::reloadDatabase};
    return std::find(kAllowed.begin(), kAllowed.end(), method) != kAllowed.end();
}

std::optional<std::string> PlaybackSession::ownWriteRefusal(bool alarm) {
    if (!day_) {
        return std::nullopt;
    }
    // The answer comes with an effect: the playback is already stopped when the caller is told to
    // go on with its alarm.
    if (alarm) {
        endForLiveAlarm();
        return std::nullopt;
    }
    return std::string(PlayedState::kRefusal);
}

gboolean PlaybackSession::onStep(gpointer self) {
    static_cast<PlaybackSession*>(self)->step();
    // The timer runs on through pauses, which is how windows opened during one are reached; stop
    // or the destructor removes it.
    return G_SOURCE_CONTINUE;
}

void PlaybackSession::step() {
    if (!day_) {
        return;
    }
    if (!playing_) {
        broadcast(true); // a window opened meanwhile gets the moment too
        return;
    }
    // In microseconds: at speed 10 a step is 10 × 1000 ms × 1000 = 10,000,000, so ten played
    // seconds pass in each real one. At speed 60, a moment 20 seconds before the end is cut to the
    // end itself, and the playback pauses there.
    const std::int64_t advance = std::int64_t(speed_) * kStep.count() * 1000;
    at_ = std::min(DateTime::fromMicros(at_.micros() + advance), day_->end());
    if (at_ >= day_->end()) {
        playing_ = false; // the day is over: it stays at its last line
    }
    broadcast();
}

SharedValue PlaybackSession::momentArgument() const {
    return moment_;
}

void PlaybackSession::broadcast(bool onlyNew) {
    if (!onlyNew || !moment_) {
        PlayedSource source(day_->at(at_), store_);
        // Room for the eight entries below; raise it with any added key, because a growing map
        // copies its entries, the whole state among them.
        Value argument = mapWithRoom(8);
        argument["active"] = true;
        argument["at"] = momentText(at_);
        argument["state"] = _collectFullState(source);
        argument["day"] = day_->day();
        argument["begin"] = momentText(day_->begin());
        argument["end"] = momentText(day_->end());
        argument["speed"] = speed_;
        argument["playing"] = playing_;
        moment_ = share(std::move(argument));
        // The new moment has reached nobody yet, so the loop below sends it to every sub-window.
        sentTo_.clear();
        local_.take(*moment_);
    }
    for (int id : channel_.getAllSubWindowIds()) {
        // The id is noted before the answer is in, so a slow window is not sent the same moment
        // twice; sendTo takes it out again on failure.
        if (sentTo_.insert(id).second) {
            sendTo(id, moment_).detach();
        }
    }
}

Task<void> PlaybackSession::sendTo(int id, SharedValue moment) {
    // The session can be destroyed while the answer is awaited, so watch is tested before any
    // member is touched again.
    auto watch = alive_.watch();
    bool taken = false;
    try {
        SharedValue answer = co_await channel_.invokeShared(id, msg::playbackState, moment);
        taken = answer && *answer == Value(true);
    } catch (...) {
        // closed meanwhile, or no handler yet
    }
    // Compares the shared pointers, not the contents. If moment A fails after B went out, the id
    // in sentTo_ already stands for B and has to stay.
    if (watch && !taken && moment == moment_) {
        sentTo_.erase(id);
    }
}

} // namespace feldora
