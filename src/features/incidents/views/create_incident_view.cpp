/*
 * Builds the form for a new incident and stores what was entered. The choices that outlast a
 * redraw are kept in `selectedChannel_`, `selectedLoops_` and `selectedUnits_`; redraw runs after
 * each store change and each tick in a checklist, and rebuilds the number, the channel list and
 * the summaries from the store and these members. _saveIncident checks the fields, stores the
 * incident, then its optional timed alarm, and closes the page only when both have worked.
 */
#include "features/incidents/views/create_incident_view.h"
#include "ui/theme/app_themes.h"
#include "ui/widgets/shortcuts.h"

#include "core/constants/window_config.h"
#include "core/records/text_limits.h"
#include "platform/util/log.h"
#include "platform/util/text.h"
#include "platform/util/uuid.h"

#include <glibmm/main.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/image.h>

#include <algorithm>
#include <utility>

namespace feldora {

// The selector starts at position 1, the medium priority. The order of its entries has to agree
// with kAllPriorities, which _saveIncident indexes with the selected position.
CreateIncidentView::CreateIncidentView(ScreenContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context),
      priority_({{std::string(priorityLabel(IncidentPriority::low)), ""},
                 {std::string(priorityLabel(IncidentPriority::medium)), ""},
                 {std::string(priorityLabel(IncidentPriority::high)), ""}},
                1) {
    set_name("create-incident");
    get_style_context()->add_class("page");
    header_.setBack([this] { context_.pages.popPage(*this); });
    header_.setTitle(WindowConfig::getTitleForType(std::string(WindowType::createIncident)));
    Gtk::Button* save = makeIconButton("feldora-save-symbolic", "Einsatz speichern");
    save->signal_clicked().connect([this] { _saveIncident().detach(); });
    header_.addEnd(*save);
    pack_start(header_, Gtk::PACK_SHRINK);

    form_.set_border_width(20);
    number_.get_style_context()->add_class("grey-number");
    number_.set_xalign(0);
    number_.set_name("incident-number");
    form_.pack_start(number_, Gtk::PACK_SHRINK);

    keyword_.set_placeholder_text("z.B. B2, TH1 Y");
    // The three required fields keep their error label, which _saveIncident fills and shows; the
    // labels returned for the other fields are not needed.
    keywordError_ = &addField("Einsatzstichwort", keyword_, kMaxKeywordChars);
    address_.set_placeholder_text("z.B. Musterstraße 1, 12345 Musterstadt");
    addressError_ = &addField("Adresse", address_, kMaxAddressChars);
    addField("Priorität", priority_);
    reporter_.set_placeholder_text("z.B. IRLS Harz, Anrufer");
    reporterError_ = &addField("Melder", reporter_, kMaxReporterChars);
    remarks_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    // At least 4 * 22 = 88 pixels high; -1 leaves the width to the layout.
    remarks_.set_size_request(-1, 4 * 22);
    remarks_.set_border_width(6);
    addField("Bemerkungen / Beschreibungen", remarks_, kMaxRemarksChars);
    capLength(keyword_, kMaxKeywordChars);
    capLength(address_, kMaxAddressChars);
    capLength(reporter_, kMaxReporterChars);
    capLength(remarks_, kMaxRemarksChars);
    addField("Funkkanal (optional)", channel_);
    themePopupLikeWindow(channel_);
    // "Kein Kanal" (the first row) is set in italics, in the list and when chosen.
    if (auto* text = dynamic_cast<Gtk::CellRendererText*>(channel_.get_first_cell())) {
        // One renderer draws all the rows, so the normal style must be set back explicitly, or the
        // italics of row 0 would carry over to the rows drawn after it.
        channel_.set_cell_data_func(*text, [this, text](const Gtk::TreeModel::const_iterator& row) {
            const bool none = channel_.get_model() && channel_.get_model()->get_path(row).front() == 0;
            text->property_style() = none ? Pango::STYLE_ITALIC : Pango::STYLE_NORMAL;
        });
    }
    channel_.signal_changed().connect([this] {
        // redraw empties and refills the list, which also emits this signal. Without the guard the
        // emptied list would reset `selectedChannel_` before redraw could find its row again.
        if (redrawing_) {
            return;
        }
        int row = channel_.get_active_row_number();
        // The row number is -1 when nothing is active. Row 0 holds an empty entry in
        // `channelIds_`, so "Kein Kanal" and an invalid row both end as no channel; row 2 gives
        // `channelIds_[2]`.
        selectedChannel_ =
            row >= 0 && size_t(row) < channelIds_.size() ? channelIds_[size_t(row)] : std::nullopt;
    });
    hideWhenFilled(keyword_, *keywordError_);
    hideWhenFilled(address_, *addressError_);
    hideWhenFilled(reporter_, *reporterError_);
    addChooser("Alarmschleife auslösen (optional)", loopSummary_, [this] { openLoopDialog(); });
    addChooser("Fahrzeuge direkt zuweisen (optional)", unitSummary_, [this] { openUnitDialog(); });
    // A timed alarm, optional: the time and the first units it alarms then.
    planEditor_ = std::make_unique<AlarmPlanEditor>(context_.instance.clock(), false);
    planEditor_->set_margin_top(8);
    form_.pack_start(*planEditor_, Gtk::PACK_SHRINK);

    scroller_.add(form_);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    // From here on each change of the store refreshes the form, also while the user is typing.
    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
    show_all();
    // show_all has made the empty error lines visible too; they stay hidden until a check fails.
    for (Gtk::Label* error : {keywordError_, addressError_, reporterError_}) {
        error->hide();
    }
    // The first fill comes last because it writes to widgets made above, `planEditor_` among them.
    redraw();
    // The form opens with the keyboard in its first field, so typing starts the keyword. After
    // the page is shown: the page stack hands the keyboard on to the new page as it switches.
    signal_map().connect([this] {
        // exchange returns the old value, so only the first mapping goes on. When the form is
        // mapped again later, the keyboard stays where the user left it.
        if (std::exchange(firstFocusGiven_, true)) {
            return;
        }
        // The page may be closed before the idle call runs, so the call checks that the view still
        // exists.
        Glib::signal_idle().connect_once([this, watch = alive_.watch()] {
            if (watch) {
                keyword_.grab_focus();
            }
        });
    });
}

CreateIncidentView::~CreateIncidentView() {
    // The handler holds a bare `this`; left connected, the next store change would call redraw on
    // a destroyed view.
    storeConnection_.disconnect();
}

// Packs from top to bottom: label, field, length hint, error line. `maxChars` only adds the hint,
// and 0 leaves it out; the limit itself is set separately with capLength.
Gtk::Label& CreateIncidentView::addField(const std::string& label, Gtk::Widget& field, size_t maxChars) {
    form_.pack_start(*makeLabel(label, {"muted"}), Gtk::PACK_SHRINK);
    setAccessibleName(field, label);
    form_.pack_start(field, Gtk::PACK_SHRINK);
    if (maxChars > 0) {
        form_.pack_start(*lengthHintLabel(field, maxChars), Gtk::PACK_SHRINK);
    }
    auto* error = makeLabel("", {"error-text"});
    form_.pack_start(*error, Gtk::PACK_SHRINK);
    return *error;
}

// `summary` is a member of the view and sits inside the button, so redraw can change its text
// without touching the button. The accessible name is the field's label, not the changing summary.
Gtk::Button& CreateIncidentView::addChooser(const std::string& label, Gtk::Label& summary,
                                            std::function<void()> open) {
    auto* button = Gtk::manage(new Gtk::Button());
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    summary.set_xalign(0);
    row->pack_start(summary, Gtk::PACK_EXPAND_WIDGET);
    auto* arrow = Gtk::manage(new Gtk::Image());
    arrow->set_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
    row->pack_start(*arrow, Gtk::PACK_SHRINK);
    button->add(*row);
    button->signal_clicked().connect(std::move(open));
    form_.pack_start(*makeLabel(label, {"muted"}), Gtk::PACK_SHRINK);
    setAccessibleName(*button, label);
    form_.pack_start(*button, Gtk::PACK_SHRINK);
    return *button;
}

// Copies units and loops out of the store as well: the checklists and _saveIncident work on this
// last state, not on the store directly.
void CreateIncidentView::redraw() {
    IncidentProvider& store = context_.store();
    // Worked out anew from the stored incidents on each redraw until a save has set `savedId_`.
    if (!savedId_) {
        currentNumber_ = _generateIncidentNumber(store.incidents(), currentLocalYear());
    }
    number_.set_text("Einsatz-Nr: " + currentNumber_);
    allUnits_ = store.units();
    planEditor_->show(allUnits_, std::nullopt);
    loops_ = store.alarmLoops();
    offeredUnits_ = freeUnits(allUnits_);
    // Covers everything from remove_all to set_active, since each of these can emit the changed
    // signal.
    redrawing_ = true;
    channel_.remove_all();
    channelIds_.clear();
    channel_.append("Kein Kanal");
    channelIds_.push_back(std::nullopt);
    int active = 0;
    for (const RadioChannel& c : store.radioChannels()) {
        // Free channels are offered, and also the one chosen here, so that it stays in the list if
        // it gets assigned to an incident while the form is open. `channel_` and `channelIds_`
        // grow together: a row and its id share one index.
        if (!c.assignedIncidentId() || c.id() == selectedChannel_) {
            if (c.id() == selectedChannel_) {
                // The size before push_back is the row this channel is about to get: with only
                // "Kein Kanal" in the list it is 1.
                active = int(channelIds_.size());
            }
            channel_.append(c.name());
            channelIds_.push_back(c.id());
        }
    }
    channel_.set_active(active);
    redrawing_ = false;
    loopSummary_.set_text(selectedLoops_.empty()
                              ? "Keine Alarmschleife ausgewählt"
                              : std::to_string(selectedLoops_.size()) + " Schleife(n) ausgewählt");
    unitSummary_.set_text(selectedUnits_.empty()
                              ? "Keine Fahrzeuge direkt zugewiesen"
                              : std::to_string(selectedUnits_.size()) + " Fahrzeug(e) ausgewählt");
}

// Adding an id already there or removing a missing one changes nothing, so no id is listed twice.
// The redraw brings the count in the summary up to date.
void CreateIncidentView::toggle(std::vector<std::string>& set, const std::string& id, bool on) {
    auto it = std::find(set.begin(), set.end(), id);
    if (on && it == set.end()) {
        set.push_back(id);
    } else if (!on && it != set.end()) {
        set.erase(it);
    }
    redraw();
}

// `selection` is held by reference in the handlers of the check buttons, so it must outlive the
// dialog; both callers pass a member of the view. `rows` is needed only during the call. Each tick
// takes effect at once, and "Fertig" merely closes.
void CreateIncidentView::showChecklist(const std::string& title,
                                       const std::vector<std::pair<std::string, std::string>>& rows,
                                       std::vector<std::string>& selection, const std::string& emptyText) {
    // Replaces the dialog of the previous checklist, which has stayed here hidden.
    dialog_ = std::make_unique<Gtk::Dialog>(title, context_.window, true);
    dialog_->set_default_size(400, -1);
    AppThemes::follow(*dialog_, context_.window);
    auto* area = dialog_->get_content_area();
    addDialogHeading(*dialog_);
    area->set_border_width(14);
    area->set_spacing(6);
    if (rows.empty() && !emptyText.empty()) {
        auto* empty = Gtk::manage(new Gtk::Label(emptyText));
        empty->set_name("empty-text");
        area->pack_start(*empty, Gtk::PACK_EXPAND_WIDGET);
    }
    for (const auto& [id, text] : rows) {
        auto* check = Gtk::manage(new Gtk::CheckButton(text));
        check->set_active(std::find(selection.begin(), selection.end(), id) != selection.end());
        // The first line alone is the name: "A\nB" gives "A". Without a line break find returns
        // npos and substr keeps the whole text.
        setAccessibleName(*check, text.substr(0, text.find('\n')));
        check->signal_toggled().connect(
            [this, check, id = id, &selection] { toggle(selection, id, check->get_active()); });
        area->pack_start(*check, Gtk::PACK_SHRINK);
    }
    confirmWithKeys(*dialog_, *dialog_->add_button("Fertig", Gtk::RESPONSE_CLOSE), Gtk::RESPONSE_CLOSE);
    // Only hidden, since this runs inside the dialog's own signal; the object lives on until the
    // next checklist or the end of the view.
    dialog_->signal_response().connect([this](int) { dialog_->hide(); });
    dialog_->show_all();
}

void CreateIncidentView::openUnitDialog() {
    std::vector<std::pair<std::string, std::string>> rows;
    // `offeredUnits_` is the state of the last redraw. The callsign stands on a line of its own
    // because showChecklist takes the first line as the accessible name.
    for (const Unit& u : offeredUnits_) {
        rows.emplace_back(u.id(), u.callsign() + "\n" + u.vehicleType() + " | Status " +
                                      std::string(fmsName(u.currentStatus())));
    }
    showChecklist("Einsatzkräfte direkt zuweisen", rows, selectedUnits_,
                  "Keine freien Einsatzkräfte im Status 1 oder 2 verfügbar.");
    // A click beside it closes it too; the choices made stay.
    closeOnClickOutside(*dialog_, Gtk::RESPONSE_CLOSE);
}

void CreateIncidentView::openLoopDialog() {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const AlarmLoop& l : loops_) {
        rows.emplace_back(l.id(), l.name());
    }
    // The empty last argument means that no hint appears when there are no loops.
    showChecklist("Alarmschleifen auswählen", rows, selectedLoops_, "");
}

// Stores in two steps, the incident and then its timed alarm. After each wait `watch` is checked
// before a member is used, because the page can be closed meanwhile.
Task<void> CreateIncidentView::_saveIncident() {
    auto watch = alive_.watch();
    bool valid = true;
    // Text of blanks alone counts as empty. The check runs for each required field even after one
    // has failed, so the user sees all the gaps at once; a field that is filled again has its
    // error removed.
    auto check = [&](Gtk::Entry& field, Gtk::Label* error, const char* message) {
        bool empty = trimmed(field.get_text()).empty();
        error->set_text(empty ? message : "");
        error->set_visible(empty);
        valid = valid && !empty;
    };
    check(keyword_, keywordError_, "Stichwort ist ein Pflichtfeld.");
    check(address_, addressError_, "Adresse ist ein Pflichtfeld.");
    check(reporter_, reporterError_, "Melder ist ein Pflichtfeld.");
    std::string planError;
    // No plan and no error text means that no timed alarm was entered, and the incident is stored
    // without one.
    const std::optional<PlannedAlarm> plan = planEditor_->typedPlan(planError);
    if (!planError.empty()) {
        planEditor_->showError(planError);
        valid = false;
    } else {
        planEditor_->clearError();
    }
    if (!valid) {
        co_return;
    }
    NewIncidentInput input;
    input.number = currentNumber_;
    input.keyword = keyword_.get_text();
    input.address = address_.get_text();
    input.reporter = reporter_.get_text();
    input.remarks = remarks_.get_buffer()->get_text();
    // The position in the selector is the index into kAllPriorities.
    input.priority = kAllPriorities[size_t(priority_.selected())];
    input.radioChannelId = selectedChannel_;
    input.selectedUnitIds = selectedUnits_;
    input.selectedLoopIds = selectedLoops_;
    // After a first successful save the same id is used again, so a second attempt does not add
    // another incident.
    Incident incident = buildNewIncident(input, savedId_.value_or(newUuidV4()), allUnits_, loops_);
    try {
        co_await context_.store().saveIncident(incident);
    } catch (...) {
        co_return; // not stored: the form stays open with its fields, the window's red bar says why
    }
    if (!watch) {
        co_return;
    }
    // Set before the timed alarm is tried: if that is refused the form stays open, and the next
    // save has to find this id.
    savedId_ = incident.id();
    if (plan) {
        std::optional<std::string> failure;
        try {
            co_await context_.store().setPlannedAlarm(incident.id(), *plan);
        } catch (...) {
            // Kept as text, because the editor that shows it belongs to the view and `watch` has
            // to be checked first.
            failure = currentErrorText();
        }
        if (!watch) {
            co_return;
        }
        if (failure) {
            // The incident is stored, its timed alarm not: the form stays with what was typed.
            planEditor_->showError("Der Einsatz ist gespeichert, der Zeitalarm nicht: " + *failure);
            co_return;
        }
    }
    // Last on purpose: this removes the view's own page, and nothing may use the view afterwards.
    context_.pages.popPage(*this);
}

} // namespace feldora
