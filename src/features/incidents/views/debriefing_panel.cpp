/*
 * Turns the user's clicks and slider moves into playback messages to the master and mirrors the
 * played state in the controls. Requests go out through ask() and change no control themselves;
 * the display changes when the played state signals and follow() runs. While follow() sets the
 * controls, following_ mutes the speed and slider handlers, so that mirrored values are not sent
 * back as new requests. loadDays() fills the day choice separately, and both coroutines check
 * alive_ after waiting, before they touch the panel.
 */
#include "features/incidents/views/debriefing_panel.h"

#include "core/protocol/messages.h"
#include "core/rules/report_rules.h"
#include "platform/util/log.h"

namespace feldora {

namespace {

// Indexed by the segment of the speed selector, so the order must match the labels given to speed_
// in the constructor.
constexpr int kSpeeds[] = {1, 10, 60};

// The division is on integers and drops the fraction: 1,500,000 microseconds give 1.0. The slider
// therefore counts in whole seconds.
double secondsOf(DateTime t) {
    return double(t.micros() / 1'000'000);
}

} // namespace

DebriefingPanel::DebriefingPanel(ScreenContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), context_(context),
      speed_({{"1×", ""}, {"10×", ""}, {"60×", ""}}) {
    set_name("debriefing-panel");
    set_margin_start(12);
    set_margin_end(12);
    set_margin_top(8);
    set_margin_bottom(8);
    title_.set_markup("<b>Nachbesprechung</b>");
    title_.set_xalign(0);
    pack_start(title_, Gtk::PACK_SHRINK);

    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    setAccessibleName(days_, "Tag der Nachbesprechung");
    themePopupLikeWindow(days_);
    row->pack_start(days_, Gtk::PACK_SHRINK);
    setAccessibleName(start_, "Wiedergabe starten");
    start_.signal_clicked().connect([this] {
        // Without a chosen day nothing is sent; the user gets a message instead.
        const std::string day = days_.get_active_id();
        if (day.empty()) {
            context_.pages.showWriteFailure("Bitte zuerst einen Tag wählen.");
            return;
        }
        ask(msg::playbackStart, Value{{"day", day}}).detach();
    });
    row->pack_start(start_, Gtk::PACK_SHRINK);
    setAccessibleName(playPause_, "Pause");
    playPause_.signal_clicked().connect([this] {
        // Asks for the opposite of the state last heard from the master, not of the button's
        // label.
        ask(msg::playbackControl, Value{{"playing", !context_.instance.playedState().playing()}}).detach();
    });
    row->pack_start(playPause_, Gtk::PACK_SHRINK);
    for (int i = 0; i < 3; ++i) {
        setAccessibleName(speed_.segment(i), "Geschwindigkeit " + std::to_string(kSpeeds[i]) + "×");
    }
    speed_.signalChanged().connect([this](int index) {
        // Skips selections made by follow() and keeps the index within kSpeeds.
        if (!following_ && index >= 0 && index < 3) {
            ask(msg::playbackControl, Value{{"speed", kSpeeds[index]}}).detach();
        }
    });
    row->pack_start(speed_, Gtk::PACK_SHRINK);
    clock_.set_name("debriefing-clock");
    row->pack_start(clock_, Gtk::PACK_SHRINK);
    setAccessibleName(stop_, "Nachbesprechung beenden");
    stop_.signal_clicked().connect([this] { ask(msg::playbackStop, Value::object()).detach(); });
    row->pack_end(stop_, Gtk::PACK_SHRINK);
    pack_start(*row, Gtk::PACK_SHRINK);

    slider_.set_draw_value(false);
    slider_.set_range(0, 1);
    // In seconds: a small step moves by 10 seconds, a page step by 5 minutes.
    slider_.set_increments(10, 300);
    setAccessibleName(slider_, "Zeitpunkt der Wiedergabe");
    // Only a move by the user (or an assistive technology) seeks; the master's steps set the
    // slider without asking again.
    slider_.signal_value_changed().connect([this] {
        if (following_ || !context_.instance.playedState().active()) {
            return;
        }
        // The cast cuts fractions before scaling, so 36000.7 becomes 36,000,000,000 microseconds;
        // the time sent carries whole seconds only.
        const DateTime at = DateTime::fromMicros(std::int64_t(slider_.get_value()) * 1'000'000);
        ask(msg::playbackControl, Value{{"at", at.format("yyyy-MM-ddTHH:mm:ss")}}).detach();
    });
    pack_start(slider_, Gtk::PACK_SHRINK);
    note_.set_text("Während der Wiedergabe sind keine Änderungen möglich; ein Alarm beendet sie.");
    note_.set_xalign(0);
    note_.get_style_context()->add_class("muted");
    pack_start(note_, Gtk::PACK_SHRINK);

    playedConnection_ = context_.instance.playedState().signalChanged().connect([this] { follow(); });
    // Comes before follow(), which hides the note when nothing is played; the other order would
    // show it again. The direct call is needed because the signal reports only later changes.
    show_all();
    follow();
}

DebriefingPanel::~DebriefingPanel() {
    playedConnection_.disconnect();
}

Task<void> DebriefingPanel::loadDays() {
    // The panel can be destroyed while the reply is pending, so its members may be used after the
    // wait only if this watch still holds.
    auto watch = alive_.watch();
    Value days;
    try {
        days = co_await context_.channel().invokeMethod(0, msg::playbackDays, Value::object());
    } catch (...) {
        if (watch) {
            context_.pages.showWriteFailure("Tage der Nachbesprechung nicht lesbar: " + currentErrorText());
        }
        co_return;
    }
    if (!watch || !days.is_array()) {
        co_return;
    }
    // Clearing the list loses the selection, so the chosen day is remembered and set again by its
    // id.
    const std::string chosen = days_.get_active_id();
    days_.remove_all();
    for (const Value& day : days) {
        if (day.is_string()) {
            days_.append(day.get<std::string>(), report::germanDay(day.get<std::string>()));
        }
    }
    if (!chosen.empty()) {
        days_.set_active_id(chosen);
    }
    // Reached with no selection when nothing was chosen before or the chosen day is no longer
    // listed; the first entry is then taken.
    if (days_.get_active_row_number() < 0 && !days.empty()) {
        days_.set_active(0);
    }
}

// Method and argument are taken by value because callers detach the task: the coroutine keeps its
// own copies while it waits.
Task<void> DebriefingPanel::ask(std::string method, Value argument) {
    auto watch = alive_.watch();
    try {
        co_await context_.channel().invokeMethod(0, method, std::move(argument));
    } catch (...) {
        if (watch) {
            context_.pages.showWriteFailure("Nachbesprechung: " + currentErrorText());
        }
    }
}

void DebriefingPanel::follow() {
    const PlayedState& played = context_.instance.playedState();
    // Stays set until the end of this function. A return in between would leave the user's slider
    // and speed changes ignored.
    following_ = true;
    const bool active = played.active();
    playPause_.set_sensitive(active);
    speed_.set_sensitive(active);
    slider_.set_sensitive(active);
    stop_.set_sensitive(active);
    note_.set_visible(active);
    if (active) {
        const std::string label = played.playing() ? "Pause" : "Abspielen";
        playPause_.set_label(label);
        setAccessibleName(playPause_, label);
        for (int i = 0; i < 3; ++i) {
            if (kSpeeds[i] == played.speed() && speed_.selected() != i) {
                speed_.select(i);
            }
        }
        const double from = secondsOf(played.begin()), to = secondsOf(played.finish());
        // Keeps the range at least one second wide: a begin and finish both at 36000 give 36000 to
        // 36001. The range is set before the value, which would otherwise be clamped to the old
        // limits.
        slider_.set_range(from, std::max(to, from + 1));
        slider_.set_value(secondsOf(played.at()));
        clock_.set_text(played.at().format("HH:mm:ss"));
        // Shows the day being played, even if it was started from another window.
        if (!played.day().empty() && days_.get_active_id() != played.day()) {
            days_.set_active_id(played.day());
        }
    } else {
        clock_.set_text("");
        playPause_.set_label("Pause");
        // Every playback starts at 1×: the greyed choice shows what the next start will do.
        if (speed_.selected() != 0) {
            speed_.select(0);
        }
    }
    following_ = false;
}

} // namespace feldora
