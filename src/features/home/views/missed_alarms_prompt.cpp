/*
 * Leads the trainer through the missed alarms one dialog at a time. askNext picks an id not asked
 * about yet and ask puts the question; the answer goes to launchNow, to editTime (and from there
 * to setTime or cancelPlan) or straight back to askNext, until nothing new is left. `dialog_` is
 * the gate of this chain: while it is set askNext returns at once, so closeDialog has to run
 * before askNext or before another dialog is made.
 */
#include "features/home/views/missed_alarms_prompt.h"

#include "platform/util/log.h"
#include "ui/theme/app_themes.h"
#include "ui/widgets/widgets.h"

#include <glibmm/markup.h>
#include <gtkmm/label.h>

namespace feldora {

// Only subscribes. Alarms already missed at this point are not asked about until the signal fires
// or askNext is called.
MissedAlarmsPrompt::MissedAlarmsPrompt(ScreenContext context) : context_(context) {
    if (AlarmPlanScheduler* plan = context_.instance.alarmPlan()) {
        missedChanged_ = plan->signalMissedChanged().connect([this] { askNext(); });
    }
}

// Disconnected first, so that no change of the plan can open another dialog while this object goes
// away.
MissedAlarmsPrompt::~MissedAlarmsPrompt() {
    missedChanged_.disconnect();
    closeDialog();
}

// Moves both pointers out, so `dialog_` is empty on return and the next dialog can open at once.
// The posted function has no body: its captures alone keep the dialog and the editor until the
// loop has run it. Does nothing when no dialog is open.
void MissedAlarmsPrompt::closeDialog() {
    if (dialog_) {
        dialog_->hide();
        // Not while it is still emitting the response that closes it.
        postToLoop([dialog = std::shared_ptr<Gtk::Dialog>(std::move(dialog_)),
                    editor = std::shared_ptr<AlarmPlanEditor>(std::move(editor_))] {});
    }
}

void MissedAlarmsPrompt::askNext() {
    AlarmPlanScheduler* plan = context_.instance.alarmPlan();
    if (!plan || dialog_) {
        return;
    }
    // An id without an incident in the store is passed over but not marked, so a later call tries
    // it again. With A asked already, B not in the store and C new, the question is about C.
    for (const std::string& id : plan->missedIncidentIds()) {
        if (asked_.contains(id)) {
            continue;
        }
        if (const Incident* incident = context_.store().findIncident(id)) {
            // Marked before the answer is known: a question closed without a choice does not come
            // back during the life of this object.
            asked_.insert(id);
            ask(*incident);
            return;
        }
    }
}

void MissedAlarmsPrompt::ask(const Incident& incident) {
    // A copy for the response handler, which runs long after the reference passed in may have
    // ended.
    const std::string id = incident.id();
    const std::string title = "Zeitalarm verpasst: " + incident.incidentNumber();
    dialog_ = std::make_unique<Gtk::Dialog>(title, context_.window, true);
    dialog_->set_name("missed-alarm-dialog");
    AppThemes::follow(*dialog_, context_.window);
    dialog_->set_default_size(480, -1);
    auto* area = dialog_->get_content_area();
    area->set_spacing(12);
    area->set_border_width(18);
    auto* text = Gtk::manage(new Gtk::Label(
        "Die Alarmzeit von Einsatz " + incident.incidentNumber() + " „" + incident.keyword() + "“ (" +
        incident.plannedAlarm()->alarmAt.format("dd.MM.yyyy HH:mm") +
        " Uhr) ist verstrichen, während Feldora geschlossen war. Der Einsatz wurde nicht alarmiert."));
    text->set_name("missed-alarm-text");
    text->set_line_wrap(true);
    text->set_max_width_chars(60);
    text->set_xalign(0);
    area->pack_start(*text, Gtk::PACK_SHRINK);
    addDialogHeading(*dialog_);
    Gtk::Button* later = dialog_->add_button("Zeit neu setzen", 2);
    setAccessibleName(*later, "Zeit neu setzen");
    Gtk::Button* now = dialog_->add_button("jetzt alarmieren", 1);
    setAccessibleName(*now, "jetzt alarmieren");
    now->get_style_context()->add_class("danger");
    // Closing the window gives neither 1 nor 2 and so moves on to the next alarm. closeDialog
    // comes first because editTime and askNext need the gate open; as it only defers the
    // destruction, this handler and its `id` stay valid to the end.
    dialog_->signal_response().connect([this, id](int response) {
        closeDialog();
        if (response == 1) {
            launchNow(id).detach();
        } else if (response == 2) {
            editTime(id);
        } else {
            askNext();
        }
    });
    dialog_->show_all();
}

void MissedAlarmsPrompt::editTime(const std::string& incidentId) {
    // Looked up afresh by id, since the incident may have been deleted while the question stood
    // open.
    const Incident* incident = context_.store().findIncident(incidentId);
    if (!incident) {
        askNext();
        return;
    }
    dialog_ = std::make_unique<Gtk::Dialog>("Zeit neu setzen: " + incident->incidentNumber(), context_.window,
                                            true);
    dialog_->set_name("alarm-time-dialog");
    AppThemes::follow(*dialog_, context_.window);
    dialog_->set_default_size(420, -1);
    auto* area = dialog_->get_content_area();
    area->set_border_width(18);
    editor_ = std::make_unique<AlarmPlanEditor>(context_.instance.clock(), true);
    editor_->show(context_.store().units(), incident->plannedAlarm());
    // The old time is past: the field starts empty for the new one.
    editor_->timeField().set_text("");
    // Neither choice closes the dialog here: setTime and cancelPlan do that once the store has
    // accepted the change.
    editor_->signalSet().connect(
        [this, incidentId](PlannedAlarm plan) { setTime(incidentId, std::move(plan)).detach(); });
    editor_->signalCancel().connect([this, incidentId] { cancelPlan(incidentId).detach(); });
    area->pack_start(*editor_, Gtk::PACK_SHRINK);
    addDialogHeading(*dialog_);
    dialog_->add_button("Schließen", Gtk::RESPONSE_CLOSE);
    // Closing without a choice leaves the planned alarm as it is.
    dialog_->signal_response().connect([this](int) {
        closeDialog();
        askNext();
    });
    dialog_->show_all();
    editor_->timeField().grab_focus();
}

// The id is taken by value because the detached coroutine outlives the call. `watch` is taken
// before the wait and tells afterwards whether this object still exists; until it is checked no
// member may be touched, so an error is only kept as text.
Task<void> MissedAlarmsPrompt::launchNow(std::string incidentId) {
    auto watch = alive_.watch();
    std::optional<std::string> failure;
    try {
        co_await context_.instance.alarmPlan()->launchNow(incidentId);
    } catch (...) {
        failure = currentErrorText();
    }
    if (!watch) {
        co_return;
    }
    if (failure) {
        context_.pages.showMessage("Der Einsatz wurde nicht gestartet: " + *failure, 6000, true);
    }
    askNext();
}

// When the store refuses, the dialog stays open with the typed time and shows the reason; only
// success closes it and moves on.
Task<void> MissedAlarmsPrompt::setTime(std::string incidentId, PlannedAlarm plan) {
    auto watch = alive_.watch();
    std::optional<std::string> failure;
    try {
        co_await context_.store().setPlannedAlarm(incidentId, plan);
    } catch (...) {
        failure = currentErrorText();
    }
    if (!watch) {
        co_return;
    }
    if (failure) {
        // The editor is gone when the trainer closed the dialog while the store was still working.
        if (editor_) {
            editor_->showError("Der Zeitalarm wurde nicht gespeichert: " + *failure);
        }
        co_return;
    }
    closeDialog();
    askNext();
}

// Runs like setTime: a refusal is shown in the open editor, success leads to the next missed
// alarm.
Task<void> MissedAlarmsPrompt::cancelPlan(std::string incidentId) {
    auto watch = alive_.watch();
    std::optional<std::string> failure;
    try {
        co_await context_.store().cancelPlannedAlarm(incidentId);
    } catch (...) {
        failure = currentErrorText();
    }
    if (!watch) {
        co_return;
    }
    if (failure) {
        if (editor_) {
            editor_->showError("Der Zeitalarm wurde nicht aufgehoben: " + *failure);
        }
        co_return;
    }
    closeDialog();
    askNext();
}

} // namespace feldora
