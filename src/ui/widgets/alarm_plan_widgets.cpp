/*
 * Lets a user type and follow timed alarms without writing anything itself. The editor turns its
 * time field and ticked units into a PlannedAlarm and hands it out through a signal or
 * typedPlan(); its state line changes only when the owner passes the stored plan back through
 * show(). The list keeps the planned incidents of its last show() and writes a line for each. Both
 * widgets run a one-second timer that redraws the countdowns from the injected clock, and both
 * must end it before they are destroyed.
 */
#include "ui/widgets/alarm_plan_widgets.h"

#include "core/rules/plan_rules.h"
#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>

#include <algorithm>

namespace feldora {

// The clock is kept by reference and read on every tick, so it must outlive the editor. Without
// buttons, setButton_ and cancelButton_ stay null and neither signal fires; the owner then reads
// typedPlan() itself.
AlarmPlanEditor::AlarmPlanEditor(const WallClock& clock, bool withButtons)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), clock_(clock) {
    set_name("alarm-plan-editor");
    auto* title = Gtk::manage(new Gtk::Label());
    title->set_markup("<b>Zeitalarm</b>");
    title->set_xalign(0);
    pack_start(*title, Gtk::PACK_SHRINK);
    state_.set_name("alarm-plan-state");
    state_.set_xalign(0);
    pack_start(state_, Gtk::PACK_SHRINK);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* label = Gtk::manage(new Gtk::Label("Alarmzeit:"));
    row->pack_start(*label, Gtk::PACK_SHRINK);
    time_.set_name("alarm-time");
    time_.set_placeholder_text("HH:MM oder TT.MM.JJJJ HH:MM");
    time_.set_width_chars(18);
    setAccessibleName(time_, "Alarmzeit");
    time_.set_tooltip_text("Uhrzeit des Zeitalarms, z. B. 10:15");
    row->pack_start(time_, Gtk::PACK_SHRINK);
    pack_start(*row, Gtk::PACK_SHRINK);
    auto* unitsTitle = Gtk::manage(new Gtk::Label("Erstalarm mit:"));
    unitsTitle->set_xalign(0);
    pack_start(*unitsTitle, Gtk::PACK_SHRINK);
    units_.set_name("alarm-plan-units");
    pack_start(units_, Gtk::PACK_SHRINK);
    error_.set_name("alarm-plan-error");
    error_.set_xalign(0);
    error_.set_line_wrap(true);
    // Keeps a show_all() on the surrounding form from revealing the empty error line; only
    // showError() brings it up.
    error_.set_no_show_all(true);
    addWidgetCss(error_, "label { color: #E53935; }");
    pack_start(error_, Gtk::PACK_SHRINK);
    if (withButtons) {
        auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        setButton_ = Gtk::manage(new Gtk::Button("Zeitalarm setzen"));
        setButton_->set_name("alarm-plan-set");
        setAccessibleName(*setButton_, "Zeitalarm setzen");
        setButton_->signal_clicked().connect([this] {
            std::string error;
            // No plan has two causes: with an empty error the field was blank and gets the hint,
            // otherwise the parser's refusal is shown. Emitting leaves stored_ alone, so a refused
            // write leaves the state line true.
            std::optional<PlannedAlarm> plan = typedPlan(error);
            if (!plan) {
                showError(error.empty() ? "Bitte eine Alarmzeit eingeben, z. B. 10:15." : error);
                return;
            }
            clearError();
            set_.emit(*plan);
        });
        cancelButton_ = Gtk::manage(new Gtk::Button("Zeitalarm aufheben"));
        cancelButton_->set_name("alarm-plan-cancel");
        setAccessibleName(*cancelButton_, "Zeitalarm aufheben");
        // showState() alone decides whether this button is seen, by whether a plan is stored; a
        // show_all() from outside must not override that.
        cancelButton_->set_no_show_all(true);
        cancelButton_->signal_clicked().connect([this] {
            clearError();
            cancel_.emit();
        });
        // Enter in the time field goes through the button, so both ways share one check and one
        // signal.
        time_.signal_activate().connect([this] { setButton_->clicked(); });
        buttons->pack_start(*setButton_, Gtk::PACK_SHRINK);
        buttons->pack_start(*cancelButton_, Gtk::PACK_SHRINK);
        pack_start(*buttons, Gtk::PACK_SHRINK);
    }
    // Returning true keeps the timer running. The lambda holds a bare this, which is why the
    // connection is stored and cut in the destructor.
    tick_ = Glib::signal_timeout().connect_seconds(
        [this] {
            showState();
            return true;
        },
        1);
    showState();
}

AlarmPlanEditor::~AlarmPlanEditor() {
    tick_.disconnect();
}

// May be called on every change of the data, even while the user is typing: ticks and time text
// are replaced only if the stored plan differs from the one last shown. The first call always
// counts as a change, even without a plan.
void AlarmPlanEditor::show(const std::vector<Unit>& units, const std::optional<PlannedAlarm>& stored) {
    const bool planChanged = !seeded_ || stored != stored_;
    // Say A and B are stored and the user has unticked B. The same plan again keeps just A ticked;
    // a new plan with C ticks C; a plan taken away clears all ticks.
    std::vector<std::string> checked = planChanged && stored ? stored->unitIds : checkedUnits();
    if (planChanged && !stored) {
        checked = seeded_ ? std::vector<std::string>{} : checkedUnits();
    }
    // Offered: the units free now and those in the plan, by call sign.
    std::vector<Unit> offered;
    for (const Unit& u : unitsByCallsign(units)) {
        // Both lists are searched: the ticks keep a unit the user chose that is no longer free,
        // the stored plan keeps one the user has just unticked, so it can be ticked again.
        const bool planned = std::find(checked.begin(), checked.end(), u.id()) != checked.end() ||
                             (stored && std::find(stored->unitIds.begin(), stored->unitIds.end(), u.id()) !=
                                            stored->unitIds.end());
        const bool free = !u.assignedIncidentId() && (u.currentStatus() == FmsStatus::status1ReadyRadio ||
                                                      u.currentStatus() == FmsStatus::status2ReadyStation);
        if (free || planned) {
            offered.push_back(u);
        }
    }
    // The old ticks have been read into checked by now. checks_ holds plain pointers to these
    // buttons, so it is emptied together with the box.
    deleteAllChildren(units_);
    checks_.clear();
    for (const Unit& u : offered) {
        auto* check = Gtk::manage(new Gtk::CheckButton(u.callsign() + " (" + u.vehicleType() + ")"));
        setAccessibleName(*check, u.callsign());
        check->set_active(std::find(checked.begin(), checked.end(), u.id()) != checked.end());
        units_.pack_start(*check, Gtk::PACK_SHRINK);
        checks_.emplace_back(u.id(), check);
    }
    if (offered.empty()) {
        units_.pack_start(*makeLabel("Keine freien Fahrzeuge."), Gtk::PACK_SHRINK);
    }
    units_.show_all();
    if (planChanged) {
        time_.set_text(stored ? alarmTimeText(stored->alarmAt, clock_.now()) : "");
    }
    // Set only after the comparison and the time field are done with the old value, and before
    // showState(), which reads it.
    stored_ = stored;
    seeded_ = true;
    showState();
}

std::vector<std::string> AlarmPlanEditor::checkedUnits() const {
    std::vector<std::string> ids;
    for (const auto& [id, check] : checks_) {
        if (check->get_active()) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Three results: a plan; nothing with an empty error for a blank field; nothing with a reason for
// text that is no time. A plan may have no units, as ticking none is not refused here.
std::optional<PlannedAlarm> AlarmPlanEditor::typedPlan(std::string& error) const {
    error.clear();
    const std::string text = time_.get_text();
    if (text.find_first_not_of(" \t") == std::string::npos) {
        return std::nullopt;
    }
    std::optional<DateTime> at = parseAlarmTime(text, clock_.now());
    if (!at) {
        error = "„" + text + "“ ist keine Uhrzeit. Bitte z. B. 10:15 oder 18.05.2027 10:15 eingeben.";
        return std::nullopt;
    }
    return PlannedAlarm{*at, checkedUnits()};
}

void AlarmPlanEditor::showError(const std::string& reason) {
    error_.set_text(reason);
    error_.show();
}

void AlarmPlanEditor::clearError() {
    error_.set_text("");
    error_.hide();
}

void AlarmPlanEditor::showState() {
    const std::string text = stored_ ? "Geplant: " + stored_->alarmAt.format("dd.MM.yyyy HH:mm") + " Uhr · " +
                                           countdownText(stored_->alarmAt, clock_.now())
                                     : std::string("Kein Zeitalarm geplant.");
    // Runs every second, so label and accessible name are touched only when the text really
    // differs.
    if (state_.get_text() != text) {
        state_.set_text(text);
        setAccessibleName(state_, text);
    }
    if (cancelButton_) {
        cancelButton_->set_visible(stored_.has_value());
    }
    if (setButton_) {
        setButton_->set_label(stored_ ? "Zeit ändern" : "Zeitalarm setzen");
        setAccessibleName(*setButton_, stored_ ? "Zeit ändern" : "Zeitalarm setzen");
    }
}

AlarmPlanList::AlarmPlanList(const WallClock& clock) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), clock_(clock) {
    set_name("alarm-plan");
    heading_.set_markup("<b>Zeitalarme</b>");
    heading_.set_xalign(0);
    pack_start(heading_, Gtk::PACK_SHRINK);
    rows_.set_name("alarm-plan-rows");
    pack_start(rows_, Gtk::PACK_SHRINK);
    // draw() decides whether the list is seen; a screen's show_all() would otherwise show a bare
    // heading while nothing is planned.
    set_no_show_all(true);
    tick_ = Glib::signal_timeout().connect_seconds(
        [this] {
            draw();
            return true;
        },
        1);
}

AlarmPlanList::~AlarmPlanList() {
    tick_.disconnect();
}

// Keeps its own result, so the timer can go on counting down between two calls without the
// caller's data.
void AlarmPlanList::show(const std::vector<Incident>& incidents) {
    planned_ = plannedIncidents(incidents);
    draw();
}

std::vector<std::string> AlarmPlanList::lines() const {
    std::vector<std::string> out;
    // Read once, so all lines count down from the same moment.
    const DateTime now = clock_.now();
    for (const Incident& incident : planned_) {
        out.push_back(planLine(incident, now));
    }
    return out;
}

void AlarmPlanList::draw() {
    const std::vector<std::string> texts = lines();
    std::vector<Gtk::Widget*> children = rows_.get_children();
    // Rows are made anew only when their number changes. With three lines before and after, the
    // three labels stay and just their texts are replaced, even if the incidents behind them are
    // others.
    if (children.size() != texts.size()) {
        deleteAllChildren(rows_);
        for (size_t i = 0; i < texts.size(); ++i) {
            auto* row = makeLabel("");
            row->set_xalign(0);
            row->set_name("alarm-plan-row");
            rows_.pack_start(*row, Gtk::PACK_SHRINK);
        }
        children = rows_.get_children();
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        // The cast holds because only this method fills rows_, and only with labels, packed in the
        // order of the texts.
        auto* row = static_cast<Gtk::Label*>(children[i]);
        if (row->get_text() != texts[i]) {
            row->set_text(texts[i]);
            setAccessibleName(*row, texts[i]);
        }
    }
    set_visible(!texts.empty());
    if (!texts.empty()) {
        // The children need showing by name: show_all() on the list itself does nothing while its
        // no-show-all flag is set.
        heading_.show();
        rows_.show_all();
    }
}

} // namespace feldora
