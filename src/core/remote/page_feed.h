// What the browser pages of the screen server are shown: the alarm page (the status board and the
// alarm cards), the situation page (the focused incident, its chronicle and map) and one
// vehicle's crew page. Each page link is fed from a narrow view of the master's state (PageState:
// the units, the running incidents, the focus, the home location), made into the page's own
// shape and sent as what changed since the page's last frame, so a status change costs a few
// hundred bytes whatever the size of the state.
//
// Frames to a page (JSON text):
//   {"page": "state", "now": ms, "view": {...}}          the whole view (first, and after a gap)
//   {"page": "change", "now": ms, "diff": {...}}         what changed (see diffPageViews)
//   {"page": "announce", "incident": id, "activation": line, "units": [ids], "audio": path}
//                                                        a new alarm: play the gong and this audio;
//                                                        the alarm is known by the incident, its
//                                                        latest activation line and its bound units
//   {"page": "playback", "active": bool, "at": text, "atMillis": ms, "view": {...}}
//   {"page": "answer", "call": n, "error": text}         a crew press (no "error": stored)
// Times are the master's local wall clock in milliseconds; "now" lets a page with another clock
// count the time in status from the master's.
#pragma once

#include "core/records/incident.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"
#include "core/rules/alarm_check.h"
#include "platform/util/value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feldora::remote {

enum class PageKind { alarm, situation, crew };

// The window types a page names in its hello.
inline constexpr char kAlarmPageWindow[] = "page_alarm";
inline constexpr char kSituationPageWindow[] = "page_situation";
inline constexpr char kCrewPageWindow[] = "page_crew";
std::optional<PageKind> pageKindOf(std::string_view window);

// The message a crew page sends: {"status": 1…6}.
inline constexpr char kCrewStatusMethod[] = "set_status";
// The message the master broadcasts while a past moment is played back: {"active": bool,
// "at": "YYYY-MM-DDTHH:MM:SS", "state": snapshot of that moment}.
inline constexpr char kPlaybackStateMessage[] = "playback_state";

// Of the master's state, what the pages show.
struct PageState {
    std::vector<Unit> units;
    std::vector<Incident> incidents; // every incident; the pages take the running ones
    std::vector<RadioChannel> channels;
    std::optional<std::string> focus;
    double homeLatitude = 51.16;
    double homeLongitude = 10.45;
};

// The state of a snapshot in getState's form (units, incidents, radio_channels,
// focused_incident_id); the home location is taken from `home`.
PageState pageStateOfSnapshot(const Value& snapshot, const PageState& home);

// The page's view of `state`: {"units": {id: unit}, "incidents": {id: incident}, …}; for the crew
// page only `unitId` and its incident. (The alarm page's "alarms", the incidents whose card it
// shows, are its own and added by its feed.)
Value pageView(PageKind kind, const PageState& state, const std::string& unitId);

// What changed from `before` to `after`: per record list {"put": {id: record}, "remove": [ids]},
// the chronicle as {"add": [lines]} when it only grew (else whole), any other key whole when it
// differs. Null when nothing changed.
Value diffPageViews(const Value& before, const Value& after);

// The views of one state and their changes, made once for every page that shows the same: the
// pages of one kind (and vehicle) share their view and, coming from the same view, their change.
class PageViews {
public:
    std::shared_ptr<const Value> view(PageKind kind, const PageState& state, const std::string& unitId);
    const Value& diff(const std::shared_ptr<const Value>& before, const std::shared_ptr<const Value>& after);

private:
    std::map<std::pair<int, std::string>, std::shared_ptr<const Value>> views_;
    std::map<std::pair<const Value*, const Value*>, Value> diffs_;
};

// One page link's feed: its last view, its alarm check (the alarm page's cards last 90 seconds,
// as on the native alarm monitor) and the playback it shows instead of the live state.
class PageFeed {
public:
    struct Events {
        std::function<void(std::string frame)> send;
        // A new alarm on the alarm page: the announcement text; answers the audio's path.
        std::function<std::string(const std::string& incidentId, const std::string& text)> announce;
    };
    PageFeed(PageKind kind, std::string unitId, Events events);
    ~PageFeed();
    PageFeed(const PageFeed&) = delete;
    PageFeed& operator=(const PageFeed&) = delete;

    PageKind kind() const { return kind_; }
    const std::string& unitId() const { return unitId_; }
    // The live state changed (or is first given): the page is sent what changed. `views` is
    // shared by the pages updated with the same state.
    void update(const PageState& state, PageViews& views);
    void update(const PageState& state) {
        PageViews views;
        update(state, views);
    }
    // The next frame is the whole view (the page fell behind).
    void resend() { sent_.reset(); }
    // "playback_state" from the master; `home` gives the home location.
    void playback(const Value& argument, const PageState& home);
    bool playingBack() const { return playback_; }

private:
    void sendView(PageViews* views);

    PageKind kind_;
    std::string unitId_;
    Events events_;
    std::unique_ptr<AlarmCheck> check_;
    std::map<std::string, unsigned> timers_; // the cards' dismiss timers
    std::optional<PageState> live_;
    std::shared_ptr<const Value> view_; // of the live state
    std::shared_ptr<const Value> sent_; // the view the page has; null: none yet
    std::vector<std::string> sentAlarms_;
    bool playback_ = false;
};

} // namespace feldora::remote
