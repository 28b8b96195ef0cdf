/*
 * Shows one incident as a page: a card with master data, timed alarm, units and chronicle, or an
 * error page once the store no longer finds the incident. redraw() is the hub: store changes and
 * the start, cancelling and successful saving of an edit run through it, and it looks the record
 * up by id every time. Editing fills the form from the record and remembers that record, so that
 * saving can merge typed text with the stored text. Actions that wait for the store are
 * coroutines; they take a watch on alive_ before waiting and test it before they touch the view
 * again.
 */
#include "features/incidents/views/incident_detail_view.h"

#include "core/records/text_limits.h"
#include "features/incidents/views/operation_workspace_view.h"
#include "features/reports/report_printing.h"
#include "platform/util/log.h"
#include "ui/theme/app_themes.h"
#include "ui/theme/colours.h"
#include "ui/widgets/shortcuts.h"
#include "ui/widgets/status_badge.h"

#include <glibmm/markup.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <algorithm>

namespace feldora {

namespace {

// Record text goes into labels as Pango markup, so its special characters must be escaped first.
// An address such as "Hof & Garten" would otherwise make the whole markup invalid, and the label
// would not show it.
std::string esc(const std::string& text) {
    return Glib::Markup::escape_text(text);
}

// Expects finished markup: callers pass record text through esc() and add their own tags around
// it. The label is managed, so it belongs to the container it is packed into.
Gtk::Label* markupLabel(const std::string& markup) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_markup(markup);
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR); // a long word wraps too, within the card
    return label;
}

// Only the separator is created here; card, title and rows come from the caller, which keeps its
// own access to them. That way redraw() can change a heading or swap the rows without building the
// card again. Call it once per card, because a widget can have only one parent.
Gtk::Box* cardBox(Gtk::Box& card, Gtk::Label& title, Gtk::Box& rows) {
    card.get_style_context()->add_class("card");
    card.set_border_width(14);
    title.set_xalign(0);
    card.pack_start(title, Gtk::PACK_SHRINK);
    card.pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    card.pack_start(rows, Gtk::PACK_SHRINK);
    return &card;
}

} // namespace

// The order matters. build() creates the buttons and the plan editor that redraw() dereferences,
// so it comes before the subscription and the first redraw. show_all() also precedes redraw(),
// since a Gtk::Stack switches only to a child that is already visible.
IncidentDetailView::IncidentDetailView(ScreenContext context, std::string incidentId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context), incidentId_(std::move(incidentId)),
      priority_({{std::string(priorityLabel(IncidentPriority::low)), ""},
                 {std::string(priorityLabel(IncidentPriority::medium)), ""},
                 {std::string(priorityLabel(IncidentPriority::high)), ""}}) {
    set_name("incident-detail");
    get_style_context()->add_class("page");
    build();
    pack_start(stack_, Gtk::PACK_EXPAND_WIDGET);
    show_all();
    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
    redraw();
}

IncidentDetailView::~IncidentDetailView() {
    // The lambda connected in the constructor holds a bare this, which sigc++ cannot track.
    // Without the disconnect, the next store change would call redraw() on a destroyed view.
    storeConnection_.disconnect();
}

// The common way out for the back button, the error page, a take-over and a finished delete. The
// editing status set in _startEditing() must be given back here, as no later call of this view
// would do it.
void IncidentDetailView::leave() {
    // A card that goes in edit mode lets its window take snapshots again.
    if (editing_) {
        editing_ = false;
        context_.store().setEditingStatus(false);
    }
    // Callers treat the view as gone after this call. Anything still needed, such as the context
    // in _takeOver(), is copied beforehand.
    context_.pages.popPage(*this);
}

// ---- building --------------------------------------------------------------------------------

void IncidentDetailView::build() {
    // The error page.
    auto* error = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    error->set_name("detail-error");
    auto* errorBar = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    errorBar->get_style_context()->add_class("title-bar");
    auto* errorTitle = Gtk::manage(new Gtk::Label("Fehler"));
    errorTitle->get_style_context()->add_class("title");
    errorTitle->set_xalign(0);
    errorBar->pack_start(*errorTitle, Gtk::PACK_EXPAND_WIDGET);
    error->pack_start(*errorBar, Gtk::PACK_SHRINK);
    auto* centre = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 20));
    centre->set_valign(Gtk::ALIGN_CENTER);
    centre->set_halign(Gtk::ALIGN_CENTER);
    centre->pack_start(*Gtk::manage(new Gtk::Label("Einsatz nicht mehr verfügbar.")), Gtk::PACK_SHRINK);
    auto* backButton = Gtk::manage(new Gtk::Button("Zurück zum Dashboard"));
    backButton->signal_clicked().connect([this] { leave(); });
    centre->pack_start(*backButton, Gtk::PACK_SHRINK);
    error->pack_start(*centre, Gtk::PACK_EXPAND_WIDGET);
    stack_.add(*error, "error");

    // The title bar.
    titleBar_.set_name("detail-title-bar");
    back_ = makeIconButton("go-previous-symbolic", "Zurück");
    back_->signal_clicked().connect([this] { leave(); });
    titleBar_.pack_start(*back_, Gtk::PACK_SHRINK);
    title_.set_name("detail-title");
    title_.set_xalign(0);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    titleBar_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
    print_ = makeIconButton("feldora-print-symbolic", "Einsatzbericht drucken");
    print_->set_name("detail-print");
    print_->signal_clicked().connect([this] { _printReport(); });
    addShortcut(context_.window, *print_, Shortcut::print);
    titleBar_.pack_start(*print_, Gtk::PACK_SHRINK);
    delete_ = makeIconButton("feldora-delete-symbolic", "Einsatz pflegen / löschen");
    delete_->set_name("detail-delete");
    // The handler cannot wait for a coroutine, so detach() lets it run on by itself. The coroutine
    // therefore has to watch for the view's end on its own.
    delete_->signal_clicked().connect([this] { _showDeleteConfirmationDialog().detach(); });
    edit_ = makeIconButton("feldora-edit-symbolic", "Bearbeiten");
    edit_->set_name("detail-edit");
    edit_->signal_clicked().connect([this] { _startEditing(); });
    cancel_ = makeIconButton("feldora-close-symbolic", "Abbrechen");
    cancel_->set_name("detail-cancel");
    cancel_->signal_clicked().connect([this] { _cancelEditing(); });
    save_ = makeIconButton("feldora-save-symbolic", "Speichern");
    save_->set_name("detail-save");
    save_->signal_clicked().connect([this] { _saveChanges().detach(); });
    // showTitle() decides which of these four buttons is seen: delete and edit while reading,
    // cancel and save while editing. The no-show-all flag stops the show_all() of the constructor
    // from revealing them together.
    for (Gtk::Button* b : {delete_, edit_, cancel_, save_}) {
        b->set_no_show_all(true);
        titleBar_.pack_start(*b, Gtk::PACK_SHRINK);
    }
    card_.pack_start(titleBar_, Gtk::PACK_SHRINK);

    // The page body: three cards, and the take-over button.
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16));
    body->set_border_width(16);
    masterTitle_.set_name("master-card-title");
    // masterRows_ stays empty here. redraw() fills it with either the read-only rows or the form.
    body->pack_start(*cardBox(masterCard_, masterTitle_, masterRows_), Gtk::PACK_SHRINK);
    // The timed alarm, while the incident is prepared.
    planEditor_ = std::make_unique<AlarmPlanEditor>(context_.instance.clock(), true);
    // The editor only reports the wish to set or cancel an alarm. Storing it, and passing a
    // failure back to the editor, is the work of the two coroutines connected here.
    planEditor_->signalSet().connect(
        [this](PlannedAlarm plan) { _setPlannedAlarm(std::move(plan)).detach(); });
    planEditor_->signalCancel().connect([this] { _cancelPlannedAlarm().detach(); });
    planCard_.set_name("plan-card");
    planCard_.get_style_context()->add_class("card");
    planCard_.set_border_width(12);
    planCard_.pack_start(*planEditor_, Gtk::PACK_SHRINK);
    // redraw() shows this card for a dispatched incident only. The flag makes an outer show_all()
    // skip the card together with its content, which is why redraw() calls show_all() on the
    // editor itself.
    planCard_.set_no_show_all(true);
    body->pack_start(planCard_, Gtk::PACK_SHRINK);
    unitsTitle_.set_name("units-card-title");
    body->pack_start(*cardBox(unitsCard_, unitsTitle_, unitRows_), Gtk::PACK_SHRINK);
    auto* chronicleTitle = Gtk::manage(new Gtk::Label());
    chronicleTitle->set_markup("<b>Chronik (Einsatztagebuch)</b>");
    body->pack_start(*cardBox(chronicleCard_, *chronicleTitle, chronicleRows_), Gtk::PACK_SHRINK);
    scroller->add(*body);
    card_.pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    takeOver_.set_label("Einsatz übernehmen");
    takeOver_.set_name("take-over");
    takeOver_.set_image_from_icon_name("feldora-play-symbolic", Gtk::ICON_SIZE_BUTTON);
    takeOver_.set_always_show_image(true);
    takeOver_.get_style_context()->add_class("danger");
    takeOver_.set_margin_start(16);
    takeOver_.set_margin_end(16);
    takeOver_.set_margin_bottom(16);
    // Kept out of show_all() as well, since showTitle() sets the visibility from the status and
    // the edit mode.
    takeOver_.set_no_show_all(true);
    takeOver_.signal_clicked().connect([this] { _takeOver().detach(); });
    card_.pack_start(takeOver_, Gtk::PACK_SHRINK);
    stack_.add(card_, "card");
    // The form is set up once, although formRows_ has no parent until editing begins. It has to be
    // ready now, because the first redraw() already fills it.
    _buildEditableDetails();
}

// Builds one row with the bold name on the left. With neither check nor maxChars, the value goes
// straight into the row and takes the remaining width, as for "Funkkanal:". Otherwise value, check
// and length hint are stacked in a column: "Adresse:" in the form gets all three, "Bemerkungen:"
// only value and hint. The name is escaped here, so callers pass it plain.
Gtk::Widget* IncidentDetailView::labelled(const std::string& label, Gtk::Widget& value, Gtk::Label* check,
                                          size_t maxChars) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* name = markupLabel("<b>" + esc(label) + "</b>");
    // A common minimum width lets the values of all rows start at the same place. A longer name
    // would shift only its own row.
    name->set_size_request(120, -1);
    name->set_valign(Gtk::ALIGN_START);
    row->pack_start(*name, Gtk::PACK_SHRINK);
    if (!check && maxChars == 0) {
        row->pack_start(value, Gtk::PACK_EXPAND_WIDGET);
        return row;
    }
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    column->pack_start(value, Gtk::PACK_SHRINK);
    if (check) {
        check->set_xalign(0);
        // The mark must not appear when formRows_ or masterRows_ is shown as a whole;
        // _saveChanges() turns it on for a field that was left empty.
        check->set_no_show_all(true);
        addWidgetCss(*check, "label { color: #E53935; font-size: 11px; }");
        column->pack_start(*check, Gtk::PACK_SHRINK);
    }
    if (maxChars > 0) {
        column->pack_start(*lengthHintLabel(value, maxChars), Gtk::PACK_SHRINK);
    }
    row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
    return row;
}

// Wires the form widgets once for the life of the view. The texts stay in their widgets until
// currentForm() reads them, while priority, channel and units are written to form_ as soon as the
// user changes them.
void IncidentDetailView::_buildEditableDetails() {
    for (auto [field, name, check] :
         {std::tuple{&keyword_, "keyword", &keywordCheck_}, std::tuple{&address_, "address", &addressCheck_},
          std::tuple{&reporter_, "reporter", &reporterCheck_}}) {
        field->set_name(std::string("field-") + name);
        check->set_text("Pflichtfeld");
        check->set_name(std::string("check-") + name);
        hideWhenFilled(*field, *check);
    }
    setAccessibleName(keyword_, "Stichwort");
    setAccessibleName(address_, "Adresse");
    setAccessibleName(reporter_, "Melder");
    // The same constants cut the text in fillForm() and are handed to the merge in currentForm().
    // Input, display and saving must keep to one limit per field, so change the constant and not a
    // single call.
    capLength(keyword_, kMaxKeywordChars);
    capLength(address_, kMaxAddressChars);
    capLength(reporter_, kMaxReporterChars);
    capLength(remarks_, kMaxRemarksChars);
    // The title follows the keyword while the user types: entering "Brand" shows "Bearbeiten:
    // Brand". Text set by fillForm() must not do this, as the title then belongs to showTitle().
    keyword_.signal_changed().connect([this] {
        if (editing_ && !fillingForm_) {
            title_.set_text("Bearbeiten: " + keyword_.get_text());
        }
    });
    formRows_.pack_start(*labelled("Stichwort:", keyword_, &keywordCheck_, kMaxKeywordChars),
                         Gtk::PACK_SHRINK);
    formRows_.pack_start(*labelled("Adresse:", address_, &addressCheck_, kMaxAddressChars), Gtk::PACK_SHRINK);
    formRows_.pack_start(*labelled("Melder:", reporter_, &reporterCheck_, kMaxReporterChars),
                         Gtk::PACK_SHRINK);
    remarks_.set_name("field-remarks");
    setAccessibleName(remarks_, "Bemerkungen");
    remarks_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    remarks_.set_size_request(-1, 54); // up to three lines
    remarks_.get_style_context()->add_class("card");
    formRows_.pack_start(*labelled("Bemerkungen:", remarks_, nullptr, kMaxRemarksChars), Gtk::PACK_SHRINK);
    // The index follows the order of the segments in the constructor: 0 is low, 1 is medium, and
    // anything else counts as high. fillForm() maps the other way, so all three places must change
    // together.
    priority_.signalChanged().connect([this](int index) {
        if (!fillingForm_) {
            form_.priority = index == 0   ? IncidentPriority::low
                             : index == 1 ? IncidentPriority::medium
                                          : IncidentPriority::high;
        }
    });
    formRows_.pack_start(*labelled("Priorität:", priority_), Gtk::PACK_SHRINK);
    channel_.set_name("field-channel");
    channel_.set_tooltip_text("Kanal auswählen...");
    setAccessibleName(channel_, "Kanal auswählen...");
    channel_.signal_changed().connect([this] {
        // Needed for more than tidiness: fillForm() empties the list after it has set
        // form_.channelId. Without this return, the change signalled by remove_all() would reset
        // the channel to none before it is selected again.
        if (fillingForm_) {
            return;
        }
        const std::string id = channel_.get_active_id();
        // An empty id means no channel and is kept as nullopt, so form_ never holds an optional
        // around an empty string from this handler.
        form_.channelId = id.empty() ? std::nullopt : std::optional<std::string>(id);
    });
    themePopupLikeWindow(channel_);
    formRows_.pack_start(*labelled("Funkkanal:", channel_), Gtk::PACK_SHRINK);
    vehicles_.set_name("field-vehicles");
    vehicles_.set_image_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
    vehicles_.set_image_position(Gtk::POS_RIGHT);
    vehicles_.set_always_show_image(true);
    // The button only opens the picker. Its label is the summary of form_.unitIds, renewed by
    // fillForm() and by each tick in the dialog.
    vehicles_.signal_clicked().connect([this] { _showUnitSelectionDialog(); });
    formRows_.pack_start(*labelled("Fahrzeuge:", vehicles_), Gtk::PACK_SHRINK);
    formRows_.show_all();
}

// ---- the form ---------------------------------------------------------------------------------

void IncidentDetailView::fillForm(const Incident& incident) {
    IncidentProvider& store = context_.store();
    // While this flag is up, the handlers of keyword, priority and channel ignore changes, so that
    // filling is not taken for input. It is lowered at the very end; an early return added in
    // between would leave the form deaf to the user.
    fillingForm_ = true;
    // A text longer than its field takes (from an older file or another writer) shows cut; saving
    // the field untouched keeps it whole (currentForm).
    keyword_.set_text(shownText(incident.keyword(), kMaxKeywordChars));
    address_.set_text(shownText(incident.address(), kMaxAddressChars));
    reporter_.set_text(shownText(incident.reporter(), kMaxReporterChars));
    remarks_.get_buffer()->set_text(shownText(incident.remarks(), kMaxRemarksChars));
    // The selector's handler is muted during the fill, so form_ gets the value directly and the
    // selector merely displays it.
    form_.priority = incident.priority();
    priority_.select(incident.priority() == IncidentPriority::low      ? 0
                     : incident.priority() == IncidentPriority::medium ? 1
                                                                       : 2);
    form_.channelId = incident.radioChannelId();
    // The form is filled again and again, so the old ids go first. The binding is read from the
    // store's units and not from the incident.
    form_.unitIds.clear();
    for (const Unit& u : boundUnitsOf(incident.id(), store.units())) {
        form_.unitIds.push_back(u.id());
    }
    // The channels on offer are fetched anew with each fill. As redraw() does not refill while
    // editing, the user keeps the list from the moment editing began.
    offeredChannels_ = offeredChannels(store.radioChannels(), incident.id());
    channel_.remove_all();
    channel_.append("", "Kein Kanal");
    for (const RadioChannel& c : offeredChannels_) {
        channel_.append(c.id(), c.name());
    }
    // If the id is not among the offered channels, the box stays without a choice. form_.channelId
    // keeps it all the same, so currentForm() still passes it on when the user leaves the field
    // alone.
    channel_.set_active_id(form_.channelId.value_or(""));
    vehicles_.set_label(vehicleSummary(form_.unitIds.size()));
    // Marks left by an earlier refused save do not belong to the freshly filled form.
    for (Gtk::Label* check : {&keywordCheck_, &addressCheck_, &reporterCheck_}) {
        check->hide();
    }
    fillingForm_ = false;
}

// Puts the form together from two sources: priority, channel and units come from form_, the four
// texts from their widgets. Nothing is changed, so it may be called at any time.
MasterDataForm IncidentDetailView::currentForm() const {
    MasterDataForm form = form_;
    form.keyword = keyword_.get_text();
    form.address = address_.get_text();
    form.reporter = reporter_.get_text();
    // The cast only serves to reach the buffer from a const method; the buffer is read, not
    // written.
    form.remarks = const_cast<Gtk::TextView&>(remarks_).get_buffer()->get_text();
    // The merge goes against the record that filled the fields, not the store's present one. Only
    // that record tells whether a cut text was left as shown, and it may have been replaced in the
    // store since editing began.
    if (lastSeeded_) {
        form.keyword = savedText(lastSeeded_->keyword(), form.keyword, kMaxKeywordChars);
        form.address = savedText(lastSeeded_->address(), form.address, kMaxAddressChars);
        form.reporter = savedText(lastSeeded_->reporter(), form.reporter, kMaxReporterChars);
        form.remarks = savedText(lastSeeded_->remarks(), form.remarks, kMaxRemarksChars);
    }
    return form;
}

// The form is filled before editing_ goes up, and redraw() comes last to swap the read-only rows
// for the form. If the incident is gone, nothing is set, so no editing status is left behind in
// the store.
void IncidentDetailView::_startEditing() {
    const Incident* incident = context_.store().findIncident(incidentId_);
    if (!incident) {
        return;
    }
    context_.store().setEditingStatus(true);
    fillForm(*incident);
    // Goes together with every fillForm(): currentForm() merges against this record, and redraw()
    // compares identities with it. A fill without it would merge typed text with the wrong
    // original.
    lastSeeded_ = *incident;
    editing_ = true;
    redraw();
}

// Typed input is dropped by filling the form from the store's present record, which may be newer
// than the one editing started with. The editing status is released even when the incident is
// gone; redraw() then shows the error page.
void IncidentDetailView::_cancelEditing() {
    context_.store().setEditingStatus(false);
    editing_ = false;
    if (const Incident* incident = context_.store().findIncident(incidentId_)) {
        fillForm(*incident);
        lastSeeded_ = *incident;
    }
    redraw();
}

void IncidentDetailView::_printReport() {
    const Incident* incident = context_.store().findIncident(incidentId_);
    if (!incident) {
        return;
    }
    // The report is put together from the store's state at the click. The shared pointer lets the
    // detached printing keep the document after this method has returned.
    printReport(context_.window, std::make_shared<ReportDocument>(incidentReport(
                                     *incident, context_.store().units(), context_.store().radioChannels(),
                                     context_.store().participation(incidentId_), DateTime::now())))
        .detach();
}

// Checks the form, builds the changed record, then waits for the store. Missing fields end it
// before anything is sent, with the form still open. After the wait, success closes the form and
// failure puts the editing status back.
Task<void> IncidentDetailView::_saveChanges() {
    auto watch = alive_.watch();
    IncidentProvider& store = context_.store();
    const Incident* incident = store.findIncident(incidentId_);
    if (!incident) {
        co_return;
    }
    const MasterDataForm form = currentForm();
    const std::vector<std::string> missing = _missingFields(form);
    // Each mark is set in both directions, so a field filled since the last attempt loses its
    // mark. If only "address" is reported missing, the address mark is shown and the other two are
    // hidden.
    keywordCheck_.set_visible(std::count(missing.begin(), missing.end(), "keyword") > 0);
    addressCheck_.set_visible(std::count(missing.begin(), missing.end(), "address") > 0);
    reporterCheck_.set_visible(std::count(missing.begin(), missing.end(), "reporter") > 0);
    if (!missing.empty()) {
        co_return;
    }
    // incident points into the store, whose records may change during the wait. It is used up
    // here; after co_await only the finished copy matters.
    Incident edited = _editedIncident(*incident, form, store.units());
    // Given back before the save, so the store is not held off from snapshots while it runs.
    // editing_ stays true, so a redraw() in the meantime keeps the form and what was typed.
    store.setEditingStatus(false);
    bool stored = true;
    try {
        co_await store.saveIncident(edited);
    } catch (...) {
        stored = false; // the window's red bar says why
    }
    // The page may have been closed during the wait. This test has to come before any use of
    // members, on success as well as on failure.
    if (!watch) {
        co_return;
    }
    if (!stored) {
        // The form stays in edit mode with what was typed, cut off from snapshots again.
        store.setEditingStatus(true);
        co_return;
    }
    // A redraw set off by the store during the save still saw edit mode. This one switches to the
    // read-only rows and refills the form if the record's identity has changed.
    editing_ = false;
    redraw();
}

// Ticks go straight into form_.unitIds but reach the store only with _saveChanges(). The dialog
// thus needs no cancel of its own: _cancelEditing() undoes the choice by refilling the form.
// Opening it again replaces the previous dialog, with form_.unitIds ticked.
void IncidentDetailView::_showUnitSelectionDialog() {
    unitDialog_ = std::make_unique<UnitPickerDialog>(
        "Zugeordnete Einsatzkräfte bearbeiten", context_.window,
        selectableUnits(context_.store().units(), incidentId_),
        UnitPickerLook{.name = "unit-selection-dialog",
                       .emptyMarkup = "Keine Einsatzkräfte verfügbar.",
                       .detail =
                           [](const Unit& u) {
                               return u.vehicleType() + " | Status " +
                                      std::string(fmsName(u.currentStatus()));
                           }},
        form_.unitIds);
    unitDialog_->signalToggled().connect([this](const std::string& id, bool ticked) {
        // An id is added only if absent and removed only if present, so a repeated signal does no
        // harm. From A and B, ticking C gives A, B, C; ticking C again changes nothing.
        auto it = std::find(form_.unitIds.begin(), form_.unitIds.end(), id);
        if (ticked && it == form_.unitIds.end()) {
            form_.unitIds.push_back(id);
        } else if (!ticked && it != form_.unitIds.end()) {
            form_.unitIds.erase(it);
        }
        vehicles_.set_label(vehicleSummary(form_.unitIds.size()));
    });
    confirmWithKeys(*unitDialog_, *unitDialog_->add_button("Fertig", Gtk::RESPONSE_OK), Gtk::RESPONSE_OK);
    // Any response just closes the dialog. It is hidden and not destroyed, because it is still
    // sending this very signal; the next opening or the end of the view frees it.
    unitDialog_->signal_response().connect([this](int) { unitDialog_->hide(); });
    unitDialog_->show_all();
}

// ---- take-over and delete -----------------------------------------------------------------------

Task<void> IncidentDetailView::_takeOver() {
    // Taken before the wait, because activating the incident can last long enough for the user to
    // close the page.
    auto watch = alive_.watch();
    IncidentProvider& store = context_.store();
    co_await store.activateIncident(incidentId_);
    if (!watch) {
        co_return;
    }
    // The window mode decides what follows. With several windows, this one shows a message for
    // 2000 ms and drops the card; with a single window, the workspace takes the card's place.
    if (store.windowMode() != AppWindowMode::singleWindow) {
        context_.pages.showMessage("Einsatz wurde erfolgreich aktiviert und gestartet.", 2000);
        leave();
        co_return;
    }
    // One window for everything: the card gives way to the workspace of the running incident.
    ScreenContext context = context_;
    // The copy made above outlives this page. After leave(), context_ may be gone with the view,
    // but the push still needs the page stack and a context for the new workspace.
    leave();
    context.pages.push(
        std::make_unique<OperationWorkspaceView>(context, OperationWorkspaceView::Form::embedded));
}

// The plan is taken by value, as the coroutine still needs it after the wait for the message with
// the alarm time.
Task<void> IncidentDetailView::_setPlannedAlarm(PlannedAlarm plan) {
    auto watch = alive_.watch();
    std::optional<std::string> failure;
    try {
        co_await context_.store().setPlannedAlarm(incidentId_, plan);
    } catch (...) {
        // The text is fetched inside the handler, while the exception is still the current one.
        // Showing it has to wait until the watch has been tested.
        failure = currentErrorText();
    }
    if (!watch) {
        co_return;
    }
    if (failure) {
        // What was typed stays; the card says why.
        planEditor_->showError("Der Zeitalarm wurde nicht gespeichert: " + *failure);
    } else {
        context_.pages.showMessage(
            "Zeitalarm gespeichert: " + plan.alarmAt.format("dd.MM.yyyy HH:mm") + " Uhr", 2000);
    }
}

Task<void> IncidentDetailView::_cancelPlannedAlarm() {
    auto watch = alive_.watch();
    std::optional<std::string> failure;
    try {
        co_await context_.store().cancelPlannedAlarm(incidentId_);
    } catch (...) {
        failure = currentErrorText();
    }
    // Only a failure is reported here; a cancelled alarm brings no message. The editor is touched
    // only while the view lives.
    if (watch && failure) {
        planEditor_->showError("Der Zeitalarm wurde nicht aufgehoben: " + *failure);
    }
}

Task<void> IncidentDetailView::_showDeleteConfirmationDialog() {
    auto watch = alive_.watch();
    ConfirmOptions options;
    options.title = "Einsatz endgültig löschen?";
    options.text = "Diese Aktion kann nicht rückgängig gemacht werden. Alle zugehörigen Daten, inklusive der "
                   "Chronik, werden unwiderruflich gelöscht und zugewiesene Einheiten freigegeben.";
    options.confirmLabel = "Löschen";
    // The delete is handed over as a function, so that confirmThenDelete() can run it after
    // asking. Its result tells whether the incident was deleted.
    std::function<Task<void>()> remove = [this] {
        return context_.store().deleteIncident(incidentId_);
    };
    const bool deleted = co_await confirmThenDelete(context_.window, options, watch, remove);
    // Without a delete the card stays open as it was. If the view went away during the question or
    // the delete, there is no page left to close.
    if (deleted && watch) {
        leave();
    }
}

// ---- showing ----------------------------------------------------------------------------------

void IncidentDetailView::showTitle(const Incident& incident) {
    // Colours, title and buttons depend on priority, status and edit mode, so all are set anew
    // with each redraw.
    const TitleColours colours = titleColours(incident.priority());
    addWidgetCss(titleBar_, "box { background-color: " + cssColour(colours.background) +
                                "; padding: 6px 10px; min-height: 44px; }");
    addWidgetCss(title_, "label { color: " + cssColour(colours.foreground) +
                             "; font-size: 20px; font-weight: bold; }");
    for (Gtk::Button* b : {back_, print_, edit_, cancel_, save_}) {
        b->get_image()->override_color(toRgba(colours.foreground));
    }
    delete_->get_image()->override_color(toRgba(colours.deleteIcon));
    // In edit mode the title comes from the field, not the record. A store change that triggers a
    // redraw would otherwise replace the typed keyword in the title with the stored one.
    title_.set_text(editing_ ? std::string("Bearbeiten: " + keyword_.get_text())
                             : shownText(incident.keyword(), kMaxKeywordChars));
    const bool active = incident.status() == IncidentStatus::active;
    delete_->set_visible(!editing_);
    edit_->set_visible(!editing_);
    cancel_->set_visible(editing_);
    save_->set_visible(editing_);
    // For an active incident the button stays visible but cannot be pressed, and its tooltip gives
    // the reason.
    delete_->set_sensitive(!active);
    delete_->set_tooltip_text(active ? "Aktive Einsätze können nicht gelöscht werden"
                                     : "Einsatz pflegen / löschen");
    // Hidden during editing, so that a take-over cannot close the card over unsaved input.
    takeOver_.set_visible(incident.status() == IncidentStatus::dispatched && !editing_);
}

// Creates fresh rows at each call and relies on redraw() having emptied masterRows_ before.
// Remarks get a row only if there are some; the other rows are always present.
void IncidentDetailView::_buildReadOnlyDetails(const Incident& incident) {
    const StatusChip chip = statusChip(incident.status());
    auto* status = Gtk::manage(new StatusBadge(chip.text, chip.colour, chip.opacity));
    status->set_halign(Gtk::ALIGN_START);
    masterRows_.pack_start(*labelled("Status:", *status), Gtk::PACK_SHRINK);
    // Cut first, escaped second. The other way round, the cut could fall inside an escaped
    // character and leave invalid markup.
    masterRows_.pack_start(
        *labelled("Adresse:", *markupLabel(esc(shownText(incident.address(), kMaxAddressChars)))),
        Gtk::PACK_SHRINK);
    masterRows_.pack_start(
        *labelled("Melder:", *markupLabel(esc(shownText(incident.reporter(), kMaxReporterChars)))),
        Gtk::PACK_SHRINK);
    if (!incident.remarks().empty()) {
        masterRows_.pack_start(
            *labelled("Bemerkungen:", *markupLabel(esc(shownText(incident.remarks(), kMaxRemarksChars)))),
            Gtk::PACK_SHRINK);
    }
    masterRows_.pack_start(
        *labelled("Funkkanal:", *markupLabel(esc(_getChannelName(incident.radioChannelId(),
                                                                 context_.store().radioChannels())))),
        Gtk::PACK_SHRINK);
}

void IncidentDetailView::showUnitsCard(const Incident& incident) {
    // The bound units are looked up once, so heading and rows agree: two units give "(2)" and two
    // rows, none gives "(0)" and the note below.
    const std::vector<Unit> bound = boundUnitsOf(incident.id(), context_.store().units());
    unitsTitle_.set_markup("<b>Zugeordnete Einheiten (" + std::to_string(bound.size()) + ")</b>");
    // The rows are built from scratch each time; without this, every redraw would append them
    // again.
    deleteAllChildren(unitRows_);
    if (bound.empty()) {
        unitRows_.pack_start(*markupLabel("<i>Keine Einheiten zugeordnet.</i>"), Gtk::PACK_SHRINK);
    }
    for (const Unit& u : bound) {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
        row->set_name("bound-unit");
        setAccessibleName(*row, u.callsign());
        auto* icon = Gtk::manage(new Gtk::Image());
        icon->set_from_icon_name("feldora-car-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
        icon->override_color(toRgba(fmsColor(u.currentStatus())));
        row->pack_start(*icon, Gtk::PACK_SHRINK);
        // Callsign and vehicle type are escaped one by one, so that the bold tags around the
        // callsign keep their meaning.
        row->pack_start(*markupLabel("<b>" + esc(u.callsign()) + "</b>\n" + esc(u.vehicleType())),
                        Gtk::PACK_EXPAND_WIDGET);
        row->pack_start(*StatusBadge::unitChip(u.currentStatus()), Gtk::PACK_SHRINK);
        unitRows_.pack_start(*row, Gtk::PACK_SHRINK);
    }
    unitRows_.show_all();
}

// Brings the whole page in line with the store and may be called at any time after build(). The
// lookup is repeated at each call, so the card gives way to the error page when the incident
// disappears and returns if it is found again.
void IncidentDetailView::redraw() {
    const Incident* incident = context_.store().findIncident(incidentId_);
    if (!incident) {
        stack_.set_visible_child("error");
        return;
    }
    stack_.set_visible_child("card");
    // A new record refills the form, never while editing.
    if (!editing_ && (!lastSeeded_ || lastSeeded_->identity() != incident->identity())) {
        // Reached on the first redraw, when nothing has been seeded yet, and later when the
        // identity differs. During editing lastSeeded_ stays as it is, because the typed text is
        // merged against it.
        fillForm(*incident);
        lastSeeded_ = *incident;
    }
    showTitle(*incident);
    masterTitle_.set_markup("<b>Einsatzstammkarte - " + esc(incident->incidentNumber()) + "</b>");
    // get_children() returns a list of its own, so removing children inside the loop does not
    // disturb it.
    for (Gtk::Widget* child : masterRows_.get_children()) {
        masterRows_.remove(*child);
        // formRows_ is a member and is used again, so it is only taken out. The other rows were
        // made for one redraw and are freed here.
        if (child != &formRows_) {
            delete child;
        }
    }
    if (editing_) {
        masterRows_.pack_start(formRows_, Gtk::PACK_SHRINK);
    } else {
        _buildReadOnlyDetails(*incident);
    }
    masterRows_.show_all();
    const bool prepared = incident->status() == IncidentStatus::dispatched;
    if (prepared) {
        planEditor_->show(context_.store().units(), incident->plannedAlarm());
        // planCard_ is skipped by every outer show_all(), and its content with it, so the editor
        // has to be shown separately.
        planEditor_->show_all();
    }
    planCard_.set_visible(prepared);
    showUnitsCard(*incident);
    chronicleRows_.show(*incident);
}

} // namespace feldora
