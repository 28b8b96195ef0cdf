#include "features/incidents/views/operation_workspace_view.h"

#include "core/constants/window_config.h"
#include "core/database/sqlite.h"
#include "core/protocol/master_protocol.h"
#include "core/protocol/messages.h"
#include "core/records/text_limits.h"
#include "platform/util/log.h"
#include "ui/theme/colours.h"
#include "ui/widgets/shortcuts.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/widgets.h"

#include <gdkmm/cursor.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <cmath>

namespace feldora {

namespace {

constexpr const char* kCloseRefused =
    "Fehler: Der Einsatz kann nicht beendet werden, solange noch Einheiten aktiv "
    "gebunden sind (Status 3, 4 oder 5).";

// The incident the workspace shows: a window's comes with its argument; an embedded one shows the
// incident its window has just taken over, and keeps naming it whatever is selected later.
std::optional<std::string> shownIncidentId(const ScreenContext& context, OperationWorkspaceView::Form form) {
    if (form == OperationWorkspaceView::Form::embedded) {
        const std::optional<Incident>& active = context.store().activeIncident();
        return active ? std::optional<std::string>(active->id()) : std::nullopt;
    }
    return workspaceIncidentId(context.instance.windowArguments());
}

WorkspaceCommands::Form commandsForm(OperationWorkspaceView::Form form) {
    return form == OperationWorkspaceView::Form::window ? WorkspaceCommands::Form::window
                                                        : WorkspaceCommands::Form::embedded;
}

} // namespace

OperationWorkspaceView::OperationWorkspaceView(ScreenContext context, Form form, OneShotTimer retryTimer)
    : context_(context), form_(form),
      commands_(context.store(), context.channel(), commandsForm(form), shownIncidentId(context, form)),
      retryTimer_(std::move(retryTimer)) {
    set_name("operation-workspace");
    get_style_context()->add_class("page");
    spinner_.set_name("workspace-progress");
    spinner_.set_halign(Gtk::ALIGN_CENTER);
    spinner_.set_valign(Gtk::ALIGN_CENTER);
    spinner_.set_size_request(48, 48);
    spinner_.start();
    stack_.add(spinner_, "loading");
    buildContent();
    stack_.add(content_, "content");
    add(stack_);
    show_all();

    // Every pointer press anywhere on the screen, before any child takes it.
    anyPress_ = Gtk::GestureMultiPress::create(*this);
    anyPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
    anyPress_->signal_pressed().connect([this](int, double, double) { _triggerWindowFocus(); });

    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
    if (form_ == Form::window) {
        _setupIPCListener();
        // The window becoming active again counts as the program being resumed.
        activeConnection_ = context_.window.property_is_active().signal_changed().connect([this] {
            if (firstFrameSeen_ && context_.window.is_active()) {
                _triggerWindowFocus();
            }
        });
        afterFirstFrame(*this, alive_.watch(), [this] { firstFrame(); });
    }
    redraw();
}

OperationWorkspaceView::~OperationWorkspaceView() {
    storeConnection_.disconnect();
    activeConnection_.disconnect();
    if (scrollTickId_) {
        chronicleScroller_.remove_tick_callback(scrollTickId_);
    }
    if (mnemonicAdded_) {
        context_.window.remove_mnemonic(GDK_KEY_b, *closeButton_);
    }
    // The window's instance may be gone already (it goes before the screens): nothing of it is
    // touched here. The handler installed by _setupIPCListener answers nothing once this is gone.
}

void OperationWorkspaceView::firstFrame() {
    firstFrameSeen_ = true;
    focusFirstUnitOnce();
    // The window started from the master's state: nothing to ask for before the focus signal.
    _triggerWindowFocus();
}

void OperationWorkspaceView::_setupIPCListener() {
    // The window's store follows the master's changes; the chronicle then scrolls to its end. A
    // debriefing marks this window too.
    StateFollower* follower = context_.store().follower();
    if (!follower) {
        return; // the master's own window: its store follows the database
    }
    context_.channel().setMethodHandler(makeSubWindowHandler(
        *follower,
        [this, watch = alive_.watch()] {
            if (watch) {
                _scrollToBottom();
            }
        },
        &context_.instance.playedState()));
}

const Incident* OperationWorkspaceView::shownIncident() const {
    IncidentProvider& store = context_.store();
    if (!commands_.incidentId()) {
        return nullptr;
    }
    // The store's own record of it, which follows every reload.
    if (const Incident* current = store.findIncident(*commands_.incidentId())) {
        return current;
    }
    if (form_ == Form::embedded && store.activeIncident() &&
        store.activeIncident()->id() == *commands_.incidentId()) {
        return &*store.activeIncident(); // taken over, not yet in this window's lists
    }
    return nullptr;
}

// ---- building --------------------------------------------------------------------------------

void OperationWorkspaceView::buildContent() {
    titleBar_.set_name("workspace-title-bar");
    addWidgetCss(titleBar_, "box { background-color: #E74C3C; padding: 6px 12px; min-height: 44px; }");
    title_.set_name("workspace-title");
    title_.set_xalign(0);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    addWidgetCss(title_, "label { color: #FFFFFF; font-size: 20px; font-weight: bold; }");
    titleBar_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
    closeButton_ =
        makeIconButton("feldora-done-all-symbolic", withShortcut("Einsatz beenden", Shortcut::closeIncident));
    closeButton_->set_name("workspace-close");
    addWidgetCss(*closeButton_, "button { color: #FFFFFF; }");
    closeButton_->signal_clicked().connect([this] { _showCloseIncidentDialog().detach(); });
    titleBar_.pack_start(*closeButton_, Gtk::PACK_SHRINK);
    // Alt+B closes the incident without the mouse.
    context_.window.add_mnemonic(GDK_KEY_b, *closeButton_);
    mnemonicAdded_ = true;
    content_.pack_start(titleBar_, Gtk::PACK_SHRINK);

    auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    // Units.
    unitPanel_.set_size_request(300, -1);
    unitPanel_.set_name("unit-panel");
    unitHeader_.set_name("unit-header");
    unitHeader_.set_xalign(0);
    unitHeader_.set_margin_start(12);
    unitHeader_.set_margin_top(10);
    unitHeader_.set_margin_bottom(6);
    unitPanel_.pack_start(unitHeader_, Gtk::PACK_SHRINK);
    auto* unitScroller = Gtk::manage(new Gtk::ScrolledWindow());
    unitScroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    unitScroller->add(unitList_);
    unitPanel_.pack_start(*unitScroller, Gtk::PACK_EXPAND_WIDGET);
    unitPanel_.pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    auto* more = Gtk::manage(new Gtk::Button("Nachfordern"));
    more->set_name("request-units");
    more->set_image_from_icon_name("feldora-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    more->set_always_show_image(true);
    more->set_relief(Gtk::RELIEF_NONE);
    more->set_halign(Gtk::ALIGN_START);
    more->signal_clicked().connect([this] { _showRequestUnitDialog(); });
    unitPanel_.pack_start(*more, Gtk::PACK_SHRINK);
    body->pack_start(unitPanel_, Gtk::PACK_SHRINK);
    body->pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL)), Gtk::PACK_SHRINK);

    // Chronicle with the log input, then the handle, then the map: their widths are shares of a
    // grid of equal columns.
    // The chronicle's lines never widen the window: at the narrowest share they are clipped.
    chronicleScroller_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
    chronicleScroller_.set_name("chronicle");
    chronicleScroller_.add(chronicleList_);
    chroniclePanel_.pack_start(chronicleScroller_, Gtk::PACK_EXPAND_WIDGET);
    _buildLogInput();
    panels_.signalDragStarted().connect([this] { dragStartWeights_ = weights_; });
    panels_.signalDragged().connect([this](double dx) {
        weights_ = dragStartWeights_.dragged(dx);
        placePanels();
    });
    panels_.set_hexpand(true);
    panels_.set_vexpand(true);
    _buildMapPanel();
    panels_.setPanes(chroniclePanel_, map_);
    placePanels();
    body->pack_start(panels_, Gtk::PACK_EXPAND_WIDGET);
    content_.pack_start(*body, Gtk::PACK_EXPAND_WIDGET);
}

void OperationWorkspaceView::_buildLogInput() {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    row->set_border_width(8);
    logInput_.set_name("log-input");
    logInput_.set_placeholder_text("Lagemeldung...");
    setAccessibleName(logInput_, "Lagemeldung...");
    logInput_.set_tooltip_text("Lagemeldung");
    addShortcut(context_.window, logInput_, Shortcut::situationReport, "grab-focus");
    logInput_.set_hexpand(true);
    // Its width comes from the panel: at the narrowest share the panel must not widen the window.
    logInput_.set_width_chars(1);
    logInput_.signal_activate().connect([this] { _submitLog(logInput_.get_text()).detach(); });
    row->pack_start(logInput_, Gtk::PACK_EXPAND_WIDGET);
    Gtk::Button* send = makeIconButton("feldora-send-symbolic", "Lagemeldung senden");
    send->set_name("log-send");
    send->signal_clicked().connect([this] { _submitLog(logInput_.get_text()).detach(); });
    row->pack_start(*send, Gtk::PACK_SHRINK);
    capLength(logInput_, kMaxReportChars);
    auto* withHint = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    withHint->pack_start(*row, Gtk::PACK_SHRINK);
    Gtk::Label* hint = lengthHintLabel(logInput_, kMaxReportChars);
    hint->set_margin_start(8);
    hint->set_margin_bottom(4);
    hint->set_line_wrap(true); // as narrow as the panel may get
    withHint->pack_start(*hint, Gtk::PACK_SHRINK);
    chroniclePanel_.pack_start(*withHint, Gtk::PACK_SHRINK);
}

void OperationWorkspaceView::_buildMapPanel() {
    const InstanceServices& services = context_.instance.services();
    if (!services.web) {
        return; // no web client in this process: no map
    }
    map_ = Gtk::manage(new MapView(*services.web, services.tiles.get()));
    map_->addTileLayer(streetMapLayer(services.urls.tile));
    map_->moveTo({51.16, 10.45}, 14);
    map_->set_hexpand(true);
    map_->set_vexpand(true);
}

void OperationWorkspaceView::placePanels() {
    panels_.setShares(weights_.chronicleShare(), weights_.mapShare());
}

Glib::RefPtr<Gtk::GestureLongPress> OperationWorkspaceView::longPressOf(const Gtk::Widget& row) const {
    auto* unitRow = dynamic_cast<const WorkspaceUnitRow*>(&row);
    return unitRow ? unitRow->longPress() : Glib::RefPtr<Gtk::GestureLongPress>();
}

std::vector<Gtk::Button*> OperationWorkspaceView::unitRows() const {
    std::vector<Gtk::Button*> rows;
    for (Gtk::Widget* child : const_cast<Gtk::Box&>(unitList_).get_children()) {
        if (auto* button = dynamic_cast<Gtk::Button*>(child)) {
            rows.push_back(button);
        }
    }
    return rows;
}

void OperationWorkspaceView::dragHandle(double dx) {
    weights_ = weights_.dragged(dx);
    placePanels();
}

Gtk::Button* OperationWorkspaceView::makeUnitRow(const Unit& unit) {
    auto* row = Gtk::manage(new WorkspaceUnitRow(unit));
    row->signalStatusAsked().connect([this, row] { _showFmsStatusDialog(row->unit()); });
    row->signalReleaseAsked().connect([this, row] { _showUnassignUnitDialog(row->unit()); });
    row->signalStatusKey().connect(
        [this, id = unit.id()](FmsStatus status) { commands_.setStatus(id, status); });
    return row;
}

void OperationWorkspaceView::_buildUnitPanel(const std::vector<Unit>& units) {
    unitHeader_.set_markup("<b>Einsatzkräfte (" + std::to_string(units.size()) + ")</b>");
    if (unitsBuilt_ && units == shownUnits_) {
        return;
    }
    unitsBuilt_ = true;
    shownUnits_ = units;
    // Keep the keyboard focus on the same unit across a redraw, wherever the re-sort puts it. The
    // window's focus widget counts, not whether the window is active: a dialog may be in front.
    if (std::optional<std::string> focused = focusedUnitId()) {
        keyboardUnit_ = focused;
    }
    const bool focusInList = keyboardUnit_ && focusedUnitId();
    deleteAllChildren(unitList_);
    for (const Unit& u : units) {
        Gtk::Button* row = makeUnitRow(u);
        unitList_.pack_start(*row, Gtk::PACK_SHRINK);
        if (focusInList && u.id() == *keyboardUnit_) {
            row->grab_focus();
        }
    }
    unitList_.show_all();
    focusFirstUnitOnce();
}

std::optional<std::string> OperationWorkspaceView::focusedUnitId() const {
    const Gtk::Widget* focus = context_.window.get_focus();
    for (const Gtk::Widget* child : unitList_.get_children()) {
        if (auto* row = dynamic_cast<const WorkspaceUnitRow*>(child); row && row == focus) {
            return row->unit().id();
        }
    }
    return std::nullopt;
}

void OperationWorkspaceView::focusUnit(const std::string& unitId) {
    for (Gtk::Widget* child : unitList_.get_children()) {
        if (auto* row = dynamic_cast<WorkspaceUnitRow*>(child); row && row->unit().id() == unitId) {
            row->grab_focus();
        }
    }
}

void OperationWorkspaceView::focusFirstUnitOnce() {
    // A workspace window opens with the keyboard on its first unit, so the status keys work at
    // once; unless the user has put the keyboard somewhere in the workspace already.
    if (form_ != Form::window || unitFocusGiven_ || !firstFrameSeen_) {
        return;
    }
    const std::vector<Gtk::Button*> rows = unitRows();
    if (rows.empty()) {
        return;
    }
    unitFocusGiven_ = true;
    Gtk::Widget* focus = context_.window.get_focus();
    if (!focus || !focus->is_ancestor(*this) || focus == closeButton_) {
        rows.front()->grab_focus();
    }
}

void OperationWorkspaceView::_buildTimelinePanel(const Incident& incident) {
    chronicleList_.show(incident);
}

// ---- state ----------------------------------------------------------------------------------

void OperationWorkspaceView::redraw() {
    const Incident* incident = shownIncident();
    if (!incident) {
        stack_.set_visible_child("loading");
        return;
    }
    stack_.set_visible_child("content");
    title_.set_text(WindowConfig::getTitleForType(std::string(WindowType::incidentWorkspace)) + ": " +
                    incident->incidentNumber() + " - " + shownText(incident->keyword(), kMaxKeywordChars));
    _buildUnitPanel(workspaceUnits(incident->id(), context_.store().units()));
    _buildTimelinePanel(*incident);
    if (map_) {
        // A position belongs to the address it was found for; one found by any window is kept
        // with the incident and used here without asking the geocoder again.
        if (position_ && positionAddress_ != incident->address()) {
            position_.reset();
        }
        if (std::optional<IncidentPosition> stored = incident->position(); stored && !position_) {
            position_ = map::LatLng{stored->latitude, stored->longitude};
            positionAddress_ = stored->address;
            map_->setNotice("");
            map_->moveTo(*position_, 15);
        }
        std::vector<MapView::Marker> markers;
        if (position_) {
            MapView::Marker pin;
            pin.position = *position_;
            pin.label = "Einsatzort: " + shownText(incident->address(), kMaxAddressChars);
            markers.push_back(pin);
        }
        map_->setMarkers(std::move(markers));
    }
    // Geocoding after a redraw that shows the incident without a position; an address that found
    // nothing is looked up again at most every 30 seconds.
    const auto now = std::chrono::steady_clock::now();
    if (map_ && !position_ && !lookupUnderWay_ && pacer_.mayLookUp(incident->address(), now)) {
        pacer_.lookedUp(incident->address(), now);
        _geocodeIncidentAddress(*incident).detach();
    }
}

Task<void> OperationWorkspaceView::_geocodeIncidentAddress(Incident incident) {
    auto watch = alive_.watch();
    if (lookupUnderWay_) {
        co_return;
    }
    lookupUnderWay_ = true;
    const InstanceServices& services = context_.instance.services();
    const AddressLookup found = co_await feldora::_geocodeIncidentAddress(*services.web, services.urls,
                                                                          incident.address(), &requests_);
    if (!watch) {
        co_return;
    }
    lookupUnderWay_ = false;
    switch (found.kind) {
    case AddressLookup::Kind::found: {
        lookupBackoff_.reset();
        lookupRetry_.cancel();
        map_->setNotice("");
        position_ = found.position;
        positionAddress_ = incident.address();
        map_->moveTo(*found.position, 15);
        IncidentPosition kept{found.position->latitude, found.position->longitude, incident.address()};
        _keepPosition(incident.id(), std::move(kept)).detach();
        break;
    }
    case AddressLookup::Kind::notFound:
        // Asked again no more often than the pacer allows, on a redraw, as before.
        lookupBackoff_.reset();
        lookupRetry_.cancel();
        map_->setNotice(kNotFoundNotice);
        break;
    case AddressLookup::Kind::failed: {
        // Tried again by itself while this incident is shown, with growing pauses.
        map_->setNotice(kLookupFailedNotice);
        const std::string address = incident.address();
        lookupRetry_.start(retryTimer_, lookupBackoff_.next(), [this, address, watch] {
            if (!watch || position_ || lookupUnderWay_) {
                return;
            }
            const Incident* shown = shownIncident();
            if (shown && shown->address() == address) {
                pacer_.lookedUp(address, std::chrono::steady_clock::now());
                _geocodeIncidentAddress(*shown).detach();
            }
        });
        break;
    }
    }
    redraw();
}

Task<void> OperationWorkspaceView::_keepPosition(std::string incidentId, IncidentPosition position) {
    const Incident* shown = shownIncident();
    if (!shown || shown->id() != incidentId || shown->position()) {
        co_return; // kept already, or another incident by now
    }
    try {
        co_await context_.store().saveIncidentPosition(incidentId, position);
    } catch (...) {
        // The map here shows the pin all the same; the next window asks the geocoder itself.
        logLine("[Workspace] Einsatzort konnte nicht gespeichert werden: " + currentErrorText());
    }
}

// ---- commands -------------------------------------------------------------------------------

Task<void> OperationWorkspaceView::_submitLog(std::string text) {
    auto watch = alive_.watch();
    // The field is emptied once the report is stored, and only if it still holds that report; a
    // blank text or a report that was not stored (the window says why) stays in it.
    bool stored = false;
    try {
        stored = co_await commands_._submitLog(text);
    } catch (...) {
        // told by the window's red bar
    }
    if (!watch || !stored) {
        co_return;
    }
    if (logInput_.get_text().raw() == text) {
        logInput_.set_text("");
    }
    _scrollToBottom();
}

void OperationWorkspaceView::_scrollToBottom() {
    // After the next frame, once the list has its new height: 300 ms, easing out.
    postToLoop([this, watch = alive_.watch()] {
        if (!watch || !chronicleScroller_.get_mapped()) {
            return;
        }
        if (scrollTickId_) {
            chronicleScroller_.remove_tick_callback(scrollTickId_);
        }
        auto adjustment = chronicleScroller_.get_vadjustment();
        const double from = adjustment->get_value();
        const gint64 start = g_get_monotonic_time();
        scrollTickId_ = chronicleScroller_.add_tick_callback(
            [this, adjustment, from, start](const Glib::RefPtr<Gdk::FrameClock>&) {
                const double t = std::min(1.0, double(g_get_monotonic_time() - start) / 300'000.0);
                const double eased = 1 - std::pow(1 - t, 3);
                const double to = adjustment->get_upper() - adjustment->get_page_size();
                adjustment->set_value(from + (to - from) * eased);
                if (t >= 1.0) {
                    scrollTickId_ = 0;
                    return false;
                }
                return true;
            });
    });
}

void OperationWorkspaceView::_showFmsStatusDialog(const Unit& unit) {
    statusDialog_ = std::make_unique<FmsStatusDialog>(context_.window, unit);
    statusDialog_->signalChosen().connect(
        [this, unitId = unit.id()](FmsStatus status) { commands_.setStatus(unitId, status); });
    statusDialog_->signal_response().connect([this](int) { statusDialog_->hide(); });
    // Once the dialog is gone (a status chosen, or cancelled) the keyboard is back on the unit,
    // wherever its new status sorts it.
    statusDialog_->signal_hide().connect([this, unitId = unit.id()] {
        keyboardUnit_ = unitId;
        focusUnit(unitId);
    });
    statusDialog_->show();
}

void OperationWorkspaceView::_showUnassignUnitDialog(const Unit& unit) {
    // Released at once, in any status, without asking.
    commands_.release(unit.id());
}

void OperationWorkspaceView::_showRequestUnitDialog() {
    requestDialog_ =
        std::make_unique<RequestUnitsDialog>(context_.window, freeUnits(context_.store().units()));
    requestDialog_->signalConfirmed().connect([this](std::vector<std::string> selection) {
        std::string logText = requestLogText(requestDialog_->offered(), selection);
        request(std::move(selection), std::move(logText)).detach();
    });
    requestDialog_->show();
}

Task<void> OperationWorkspaceView::request(std::vector<std::string> unitIds, std::string logText) {
    // A write that is not stored ends the command here; the window's red bar says why.
    try {
        co_await commands_.request(std::move(unitIds), std::move(logText));
    } catch (...) {
    }
}

Task<void> OperationWorkspaceView::_showCloseIncidentDialog() {
    auto watch = alive_.watch();
    ConfirmOptions options;
    options.title = "Einsatz beenden und archivieren?";
    options.text = "Möchtest du diesen Einsatz wirklich abschließen? Alle zugewiesenen Einsatzkräfte werden "
                   "automatisch freigegeben und in den Status 2 (Einsatzbereit auf Wache) versetzt. Das "
                   "Einsatzfenster wird anschließend geschlossen.";
    options.cancelLabel = "ABBRECHEN";
    options.confirmLabel = "EINSATZ BEENDEN";
    options.confirmClass = "confirm-green";
    const bool yes = co_await confirmDialog(context_.window, options);
    if (!watch || !yes) {
        co_return;
    }
    bool closed = false;
    std::optional<std::string> failure;
    try {
        closed = co_await commands_.close();
    } catch (...) {
        failure = sql::userReason(std::current_exception());
    }
    if (!watch) {
        co_return; // a closed window: the master has taken it down
    }
    if (failure) {
        // Not stored (a full disk, a master that is gone): that, not bound units, is the reason.
        context_.pages.showMessage("Der Einsatz wurde nicht beendet: " + *failure,
                                   PageStack::kMessageDurationMs * 2, true);
        co_return;
    }
    if (closed) {
        if (form_ == Form::embedded) {
            context_.pages.popPage(*this);
        }
        co_return;
    }
    context_.pages.showMessage(kCloseRefused, 5000, true);
}

} // namespace feldora
