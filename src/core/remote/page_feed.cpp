#include "core/remote/page_feed.h"

#include "platform/util/log.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace feldora::remote {

namespace {

// The situation page shows the newest lines of the chronicle.
constexpr std::size_t kChronicleLines = 40;

std::int64_t millis(const DateTime& t) {
    return t.micros() / 1000;
}

std::int64_t nowMillis() {
    return millis(DateTime::now());
}

std::string dumpText(const Value& v) {
    return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// "#RRGGBB" of an ARGB colour.
std::string colourText(std::uint32_t argb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", unsigned(argb & 0xFFFFFF));
    return text;
}

bool running(const Incident& i) {
    return i.status() == IncidentStatus::active;
}

// When the incident was alarmed: its latest activation line; none without one.
std::optional<std::int64_t> alarmMillis(const Incident& incident) {
    const std::vector<TimelineEntry>& timeline = incident.timeline();
    for (auto it = timeline.rbegin(); it != timeline.rend(); ++it) {
        if (it->message() == kActivationLine) {
            return millis(it->timestamp());
        }
    }
    return std::nullopt;
}

Value unitView(const Unit& u) {
    Value v = Value::object();
    v["id"] = u.id();
    v["callsign"] = u.callsign();
    v["type"] = u.vehicleType();
    v["status"] = fmsNumber(u.currentStatus());
    v["since"] = millis(u.statusTimestamp());
    v["incident"] = u.assignedIncidentId() ? Value(*u.assignedIncidentId()) : Value();
    return v;
}

Value incidentView(const Incident& i, const PageState& state, bool withWeather) {
    Value v = Value::object();
    v["id"] = i.id();
    v["number"] = i.incidentNumber();
    v["keyword"] = i.keyword();
    v["address"] = i.address();
    v["priority"] = std::string(priorityLabel(i.priority()));
    v["priorityColour"] = colourText(priorityColor(i.priority()));
    v["reporter"] = i.reporter();
    v["remarks"] = i.remarks();
    std::string channel;
    if (i.radioChannelId()) {
        channel = *i.radioChannelId();
        for (const RadioChannel& c : state.channels) {
            if (c.id() == *i.radioChannelId()) {
                channel = c.name();
            }
        }
    }
    v["channel"] = channel;
    const auto at = alarmMillis(i);
    v["alarmAt"] = at ? Value(*at) : Value();
    // Which alarm it is: with the units bound to it, what a page keeps to know an alarm it has
    // already announced when it comes back after a reconnect or a reload.
    v["activation"] = latestActivation(i);
    if (withWeather) {
        Value w = Value::object();
        w["temperature"] = i.weatherTemp() ? Value(*i.weatherTemp()) : Value();
        w["wind"] = i.weatherWindSpeed() ? Value(*i.weatherWindSpeed()) : Value();
        w["direction"] = i.weatherWindDir() ? Value(*i.weatherWindDir()) : Value();
        w["condition"] = i.weatherCondition() ? Value(*i.weatherCondition()) : Value();
        v["weather"] = std::move(w);
        if (auto p = i.position()) {
            v["position"] = Value::array({p->latitude, p->longitude});
        } else {
            v["position"] = Value();
        }
    }
    return v;
}

const Incident* findIncident(const PageState& state, const std::string& id) {
    for (const Incident& i : state.incidents) {
        if (i.id() == id) {
            return &i;
        }
    }
    return nullptr;
}

// The incident the situation page shows: the focused one while it runs, else the first running.
const Incident* focusedRunning(const PageState& state) {
    if (state.focus) {
        if (const Incident* i = findIncident(state, *state.focus); i && running(*i)) {
            return i;
        }
    }
    for (const Incident& i : state.incidents) {
        if (running(i)) {
            return &i;
        }
    }
    return nullptr;
}

} // namespace

std::optional<PageKind> pageKindOf(std::string_view window) {
    if (window == kAlarmPageWindow) {
        return PageKind::alarm;
    }
    if (window == kSituationPageWindow) {
        return PageKind::situation;
    }
    if (window == kCrewPageWindow) {
        return PageKind::crew;
    }
    return std::nullopt;
}

PageState pageStateOfSnapshot(const Value& snapshot, const PageState& home) {
    PageState state;
    state.homeLatitude = home.homeLatitude;
    state.homeLongitude = home.homeLongitude;
    if (!snapshot.is_object()) {
        return state;
    }
    // A record that does not read is left out, as a window leaves out a row that does not read.
    auto each = [&](const char* key, auto&& take) {
        auto it = snapshot.find(key);
        if (it == snapshot.end() || !it->is_array()) {
            return;
        }
        for (const Value& record : *it) {
            try {
                take(record);
            } catch (const std::exception& e) {
                logLine(std::string("[Seiten] Datensatz der Wiedergabe nicht lesbar: ") + e.what());
            }
        }
    };
    each("units", [&](const Value& r) { state.units.push_back(Unit::fromMap(r)); });
    each("incidents", [&](const Value& r) { state.incidents.push_back(Incident::fromMap(r)); });
    each("radio_channels", [&](const Value& r) { state.channels.push_back(RadioChannel::fromMap(r)); });
    if (auto it = snapshot.find("focused_incident_id"); it != snapshot.end() && it->is_string()) {
        state.focus = it->get<std::string>();
    }
    return state;
}

Value pageView(PageKind kind, const PageState& state, const std::string& unitId) {
    Value view = Value::object();
    Value units = Value::object();
    Value incidents = Value::object();
    if (kind == PageKind::crew) {
        for (const Unit& u : state.units) {
            if (u.id() == unitId) {
                units[u.id()] = unitView(u);
                if (u.assignedIncidentId()) {
                    if (const Incident* i = findIncident(state, *u.assignedIncidentId()); i && running(*i)) {
                        incidents[i->id()] = incidentView(*i, state, false);
                    }
                }
            }
        }
        view["units"] = std::move(units);
        view["incidents"] = std::move(incidents);
        return view;
    }
    for (const Unit& u : unitsByCallsign(state.units)) {
        units[u.id()] = unitView(u);
    }
    const Incident* focus = kind == PageKind::situation ? focusedRunning(state) : nullptr;
    for (const Incident& i : state.incidents) {
        if (running(i)) {
            incidents[i.id()] = incidentView(i, state, &i == focus);
        }
    }
    view["units"] = std::move(units);
    view["incidents"] = std::move(incidents);
    // The call signs in board order (object keys carry no order).
    Value order = Value::array();
    for (const Unit& u : unitsByCallsign(state.units)) {
        order.push_back(u.id());
    }
    view["order"] = std::move(order);
    if (kind == PageKind::alarm) {
        return view;
    }
    view["focus"] = focus ? Value(focus->id()) : Value();
    Value chronicle = Value::array();
    if (focus) {
        const auto& lines = focus->timeline();
        const std::size_t first = lines.size() > kChronicleLines ? lines.size() - kChronicleLines : 0;
        for (std::size_t n = first; n < lines.size(); ++n) {
            chronicle.push_back(Value{
                {"id", lines[n].id()}, {"at", millis(lines[n].timestamp())}, {"text", lines[n].message()}});
        }
    }
    view["chronicle"] = std::move(chronicle);
    view["home"] = Value::array({state.homeLatitude, state.homeLongitude});
    return view;
}

Value diffPageViews(const Value& before, const Value& after) {
    Value diff = Value::object();
    for (const auto& [key, now] : after.items()) {
        auto was = before.find(key);
        if (was != before.end() && *was == now) {
            continue;
        }
        if ((key == "units" || key == "incidents") && was != before.end() && was->is_object() &&
            now.is_object()) {
            Value put = Value::object();
            Value remove = Value::array();
            for (const auto& [id, record] : now.items()) {
                auto old = was->find(id);
                if (old == was->end() || *old != record) {
                    put[id] = record;
                }
            }
            for (const auto& [id, record] : was->items()) {
                if (!now.contains(id)) {
                    remove.push_back(id);
                }
            }
            diff[key] = Value{{"put", std::move(put)}, {"remove", std::move(remove)}};
            continue;
        }
        if (key == "chronicle" && was != before.end() && was->is_array() && now.is_array()) {
            // Grown at the end (and shortened at the front to the page's length): the new lines.
            std::unordered_set<std::string> known;
            for (const Value& line : *was) {
                known.insert(line.value("id", ""));
            }
            std::size_t firstNew = 0;
            while (firstNew < now.size() && known.contains(now[firstNew].value("id", ""))) {
                ++firstNew;
            }
            const bool keptInOrder =
                firstNew <= was->size() && std::equal(now.begin(), now.begin() + std::ptrdiff_t(firstNew),
                                                      was->end() - std::ptrdiff_t(firstNew));
            bool restNew = true;
            for (std::size_t n = firstNew; n < now.size(); ++n) {
                restNew = restNew && !known.contains(now[n].value("id", ""));
            }
            if (keptInOrder && restNew) {
                Value add = Value::array();
                for (std::size_t n = firstNew; n < now.size(); ++n) {
                    add.push_back(now[n]);
                }
                diff[key] = Value{{"add", std::move(add)}};
                continue;
            }
        }
        diff[key] = Value{{"all", now}};
    }
    return diff.empty() ? Value() : diff;
}

std::shared_ptr<const Value> PageViews::view(PageKind kind, const PageState& state,
                                             const std::string& unitId) {
    auto& view = views_[{int(kind), kind == PageKind::crew ? unitId : std::string()}];
    if (!view) {
        view = std::make_shared<const Value>(pageView(kind, state, unitId));
    }
    return view;
}

const Value& PageViews::diff(const std::shared_ptr<const Value>& before,
                             const std::shared_ptr<const Value>& after) {
    auto [it, made] = diffs_.try_emplace({before.get(), after.get()});
    if (made) {
        it->second = diffPageViews(*before, *after);
    }
    return it->second;
}

PageFeed::PageFeed(PageKind kind, std::string unitId, Events events)
    : kind_(kind), unitId_(std::move(unitId)), events_(std::move(events)) {
    if (kind_ != PageKind::alarm) {
        return;
    }
    check_ = std::make_unique<AlarmCheck>(AlarmCheck::Timers{
        [this](const std::string& id, std::function<void()> fire) {
            if (auto it = timers_.find(id); it != timers_.end()) {
                g_source_remove(it->second);
            }
            struct Fire {
                PageFeed* feed;
                std::string id;
                std::function<void()> fire;
            };
            timers_[id] = g_timeout_add_seconds_full(
                G_PRIORITY_DEFAULT, AlarmCheck::kCardSeconds,
                [](gpointer data) -> gboolean {
                    auto* f = static_cast<Fire*>(data);
                    f->feed->timers_.erase(f->id);
                    f->fire();
                    if (!f->feed->playback_) {
                        f->feed->sendView(nullptr);
                    }
                    return G_SOURCE_REMOVE;
                },
                new Fire{this, id, std::move(fire)}, [](gpointer data) { delete static_cast<Fire*>(data); });
        },
        [this](const std::string& id) {
            if (auto it = timers_.find(id); it != timers_.end()) {
                g_source_remove(it->second);
                timers_.erase(it);
            }
        }});
}

PageFeed::~PageFeed() {
    for (const auto& [id, timer] : timers_) {
        g_source_remove(timer);
    }
}

void PageFeed::update(const PageState& state, PageViews& views) {
    live_ = state;
    view_ = views.view(kind_, state, unitId_);
    if (check_) {
        const AlarmCheck::Result result =
            check_->_checkForNewAlarms(state.incidents, unitsByCallsign(state.units));
        if (result.announcement && result.event && events_.announce && !playback_) {
            // The card first, then the sound that goes with it.
            sendView(&views);
            const std::string audio = events_.announce(result.event->incidentId, *result.announcement);
            events_.send(dumpText(Value{{"page", "announce"},
                                        {"incident", result.event->incidentId},
                                        {"activation", result.event->activation},
                                        {"units", result.event->unitIds},
                                        {"audio", audio}}));
            return;
        }
    }
    if (!playback_) {
        sendView(&views);
    }
}

void PageFeed::sendView(PageViews* views) {
    if (!live_ || !view_) {
        return;
    }
    std::vector<std::string> alarms;
    if (check_) {
        for (const Incident& i : check_->displayedAlarms(live_->incidents)) {
            alarms.push_back(i.id());
        }
    }
    std::string frame;
    if (!sent_) {
        Value view = *view_;
        if (kind_ == PageKind::alarm) {
            view["alarms"] = alarms;
        }
        frame = dumpText(Value{{"page", "state"}, {"now", nowMillis()}, {"view", std::move(view)}});
    } else {
        Value diff;
        if (sent_ != view_) {
            diff = views ? views->diff(sent_, view_) : diffPageViews(*sent_, *view_);
        }
        if (alarms != sentAlarms_) {
            if (diff.is_null()) {
                diff = Value::object();
            }
            diff["alarms"] = Value{{"all", alarms}};
        }
        if (!diff.is_null()) {
            frame = dumpText(Value{{"page", "change"}, {"now", nowMillis()}, {"diff", std::move(diff)}});
        }
    }
    // What the page has is set first: a page that cannot take the frame asks for the whole view.
    sent_ = view_;
    sentAlarms_ = std::move(alarms);
    if (!frame.empty()) {
        events_.send(std::move(frame));
    }
}

void PageFeed::playback(const Value& argument, const PageState& home) {
    const bool active = argument.is_object() && argument.value("active", false);
    Value frame{{"page", "playback"}, {"active", active}, {"now", nowMillis()}};
    if (active) {
        auto at = argument.find("at");
        frame["at"] = at != argument.end() && at->is_string() ? *at : Value("");
        // The played moment as the pages count time, so "seit …" is measured from it.
        if (auto moment = at != argument.end() && at->is_string() ? DateTime::tryParse(at->get<std::string>())
                                                                  : std::nullopt) {
            frame["atMillis"] = millis(*moment);
        }
        const Value empty = Value::object();
        auto state = argument.find("state");
        frame["view"] =
            pageView(kind_, pageStateOfSnapshot(state != argument.end() ? *state : empty, home), unitId_);
    }
    playback_ = active;
    events_.send(dumpText(frame));
    if (!active) {
        // Back to live: the page takes the live view whole.
        sent_.reset();
        sendView(nullptr);
    }
}

} // namespace feldora::remote
