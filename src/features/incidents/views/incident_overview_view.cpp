/*
 * Lists the incidents as cards under a status filter, and starts prepared ones or opens running
 * ones. redraw() derives the list from the store on every store change and filter change, and
 * keeps the ids in card order in listed_, so that an index reported by the list leads back to an
 * incident. Button and Enter key take the same path: an incident with bound units is launched at
 * once, one without goes through a dialog whose units are assigned before the launch. Failures of
 * these steps are shown as a message while the screen still exists.
 */
#include "features/incidents/views/incident_overview_view.h"

#include "core/constants/window_config.h"
#include "core/records/text_limits.h"
#include "core/store/incident_commands.h"
#include "platform/util/log.h"
#include "ui/theme/app_themes.h"
#include "ui/theme/colours.h"
#include "ui/widgets/shortcuts.h"

#include <glibmm/markup.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <algorithm>

namespace feldora {

// The segments must stand in the order of OverviewStatusFilter, because the selected index is cast
// to that type. plan_ has to exist before the first redraw(), which fills it.
IncidentOverviewView::IncidentOverviewView(ScreenContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context),
      filter_({{"Operativ", "feldora-shield-symbolic"},
               {"Vorbereitung", "feldora-assignment-symbolic"},
               {"Aktiv", "feldora-lightning-symbolic"},
               {"Archiv", "feldora-archive-symbolic"}}) {
    set_name("incident-overview");
    get_style_context()->add_class("page");
    header_.setTitle(WindowConfig::getTitleForType(std::string(WindowType::incidentOverview)));
    Gtk::Button* monitor = makeIconButton("feldora-monitor-symbolic", "Taktischen Monitor öffnen");
    monitor->signal_clicked().connect([this] { _handleManualTacticMonitorOpen().detach(); });
    header_.addEnd(*monitor);
    pack_start(header_, Gtk::PACK_SHRINK);
    filter_.set_margin_start(12);
    filter_.set_margin_end(12);
    filter_.set_margin_top(10);
    filter_.set_margin_bottom(10);
    // The reported index is not needed, as redraw() asks the filter for its selection.
    filter_.signalChanged().connect([this](int) { redraw(); });
    pack_start(filter_, Gtk::PACK_SHRINK);
    plan_ = std::make_unique<AlarmPlanList>(context_.instance.clock());
    plan_->set_margin_start(16);
    plan_->set_margin_end(16);
    plan_->set_margin_bottom(8);
    pack_start(*plan_, Gtk::PACK_SHRINK);
    pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
    // Up and Down go through the incidents, Enter starts the chosen one (or opens it if it runs).
    body_.signalActivated().connect([this](size_t index) {
        // The index counts cards, so it is translated through listed_ and the incident is looked
        // up anew. An index beyond the list or an incident that has gone is ignored.
        if (index >= listed_.size()) {
            return;
        }
        const Incident* incident = context_.store().findIncident(listed_[index]);
        if (!incident) {
            return;
        }
        // A closed incident matches neither branch, so Enter does nothing on it.
        if (incident->status() == IncidentStatus::dispatched) {
            _startAlarm(*incident).detach();
        } else if (incident->status() == IncidentStatus::active) {
            _reopenActiveWorkspace(*incident).detach();
        }
    });
    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
    show_all();
    redraw();
    // The window opens with the keyboard on the first incident.
    afterFirstFrame(*this, alive_.watch(), [this] {
        // Only if no card has the focus yet, so that a card the user has already chosen is not
        // left again.
        if (!body_.focusedCard()) {
            body_.focusCard(0);
        }
    });
}

IncidentOverviewView::~IncidentOverviewView() {
    // The connected lambda holds a bare this; a store change after the end of the view would
    // otherwise still call redraw().
    storeConnection_.disconnect();
}

std::vector<Incident>
IncidentOverviewView::_getFilteredIncidents(const std::vector<Incident>& incidents) const {
    // Plain cast from segment index to filter, so a new segment needs an enumerator at the same
    // position.
    auto filter = OverviewStatusFilter(filter_.selected());
    std::vector<Incident> out;
    for (const Incident& i : incidents) {
        bool keep = false;
        switch (filter) {
        case OverviewStatusFilter::operative:
            // Takes in everything that is not closed. Of one dispatched, one active and one closed
            // incident, this filter keeps the first two, while the archive keeps the last.
            keep = i.status() != IncidentStatus::closed;
            break;
        case OverviewStatusFilter::dispatched:
            keep = i.status() == IncidentStatus::dispatched;
            break;
        case OverviewStatusFilter::active:
            keep = i.status() == IncidentStatus::active;
            break;
        case OverviewStatusFilter::closed:
            keep = i.status() == IncidentStatus::closed;
            break;
        }
        if (keep) {
            // The result holds copies, so ordering them later leaves the store's own list
            // untouched.
            out.push_back(i);
        }
    }
    return out;
}

void IncidentOverviewView::redraw() {
    IncidentProvider& store = context_.store();
    // The list of timed alarms gets all incidents and does not depend on the chosen filter.
    plan_->show(store.incidents());
    std::vector<Incident> shown = _getFilteredIncidents(store.incidents());
    // Has to happen before listed_ is filled, since ids and cards must share one order.
    orderActiveFirst(shown);
    // The card with the keyboard focus keeps it across the rebuild (or its place does, when the
    // incident has left the list).
    std::optional<size_t> focused = body_.focusedCard();
    // The id must be read before listed_ is cleared: the focused position means something only in
    // the old list.
    std::string focusedId = focused && *focused < listed_.size() ? listed_[*focused] : std::string();
    listed_.clear();
    // Both functions passed to the card list share these vectors. Shared ownership keeps the data
    // alive even if they are called after redraw() has returned.
    auto incidents = std::make_shared<const std::vector<Incident>>(std::move(shown));
    auto unitCounts = std::make_shared<std::vector<size_t>>();
    {
        // Units are grouped once for all cards. An incident that is not in the map has no bound
        // units and counts 0.
        const auto bound = unitsByIncident(store.units());
        for (const Incident& incident : *incidents) {
            listed_.push_back(incident.id());
            auto it = bound.find(incident.id());
            unitCounts->push_back(it == bound.end() ? 0 : it->second.size());
        }
    }
    // A card is made anew only when what it shows changed: the others stay as they are (with the
    // keyboard focus on them).
    body_.show(
        incidents->size(),
        [incidents, unitCounts](size_t index) {
            const Incident& incident = (*incidents)[index];
            // The key stands for everything on a card that can change. Whatever makeCard() newly
            // shows must be added here too, or the old card would stay on screen with outdated
            // content.
            std::string key = incident.id();
            for (const std::string& part :
                 {incident.incidentNumber(), shownText(incident.keyword(), kMaxKeywordChars),
                  shownText(incident.address(), kMaxAddressChars),
                  std::string(priorityName(incident.priority())), std::string(statusName(incident.status())),
                  std::to_string((*unitCounts)[index]),
                  incident.plannedAlarm() ? incident.plannedAlarm()->alarmAt.toIsoString() : std::string()}) {
                // The separator keeps neighbouring parts apart. Without it, keyword "AB" with
                // address "C" and keyword "A" with address "BC" would give the same key.
                key += '\x1f';
                key += part;
            }
            return key;
        },
        [this, incidents, unitCounts](size_t index) {
            return makeCard((*incidents)[index], (*unitCounts)[index]);
        });
    if (focused && !listed_.empty() && !body_.focusedCard()) {
        // Runs only if the rebuild lost the focus. The same incident is sought first, at its new
        // place. If it has left the list, the old position is used, at most the last one: position
        // 2 in a list that now has two cards becomes min(2, 1) = 1.
        auto at = std::find(listed_.begin(), listed_.end(), focusedId);
        body_.focusCard(at != listed_.end() ? size_t(at - listed_.begin())
                                            : std::min(*focused, listed_.size() - 1));
    }
}

// Builds the card for one state of the incident; a change of content leads to a new card, not to
// an update of this one. The card is made with plain new and not managed, so the caller has to
// take charge of it.
Gtk::Widget* IncidentOverviewView::makeCard(const Incident& incident, size_t unitCount) {
    auto* card = new Gtk::EventBox();
    card->set_name("overview-card");
    // Free texts cut before any layout; one line each, ended with "…" where the card is too narrow.
    const std::string keyword = shownText(incident.keyword(), kMaxKeywordChars);
    setAccessibleName(*card, incident.incidentNumber() + " - " + keyword);
    if (incident.status() == IncidentStatus::dispatched) {
        card->set_tooltip_text("Pfeiltasten: Einsatz wählen · Eingabe: Einsatz starten");
    } else if (incident.status() == IncidentStatus::active) {
        card->set_tooltip_text("Pfeiltasten: Einsatz wählen · Eingabe: Einsatz öffnen");
    }
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    box->get_style_context()->add_class("card");
    addWidgetCss(*box, ".card { border: 2px solid " + cssColour(priorityColor(incident.priority())) + "; }");
    box->set_margin_start(12);
    box->set_margin_end(12);
    box->set_margin_top(6);
    box->set_margin_bottom(6);
    auto* top = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    auto* title = Gtk::manage(new Gtk::Label());
    // Number and keyword are escaped together before the bold tags are put around them; the tags
    // themselves must stay markup.
    title->set_markup("<b>" + Glib::Markup::escape_text(incident.incidentNumber() + " - " + keyword) +
                      "</b>");
    title->set_xalign(0);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(*title, Gtk::PACK_SHRINK);
    auto* address = makeLabel(shownText(incident.address(), kMaxAddressChars), {"muted"});
    address->set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(*address, Gtk::PACK_SHRINK);
    // A plan counts only while the incident is prepared, so a started or closed one shows no alarm
    // time even if its record still has a plan.
    if (incident.status() == IncidentStatus::dispatched && incident.plannedAlarm()) {
        auto* planned = makeLabel(
            "Zeitalarm: " + incident.plannedAlarm()->alarmAt.format("dd.MM.yyyy HH:mm") + " Uhr", {"muted"});
        planned->set_name("planned-alarm");
        planned->set_xalign(0);
        texts->pack_start(*planned, Gtk::PACK_SHRINK);
    }
    top->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    auto* chip = makeLabel(std::to_string(unitCount) + " Fzg.", {"chip"});
    chip->set_name("unit-count");
    chip->set_valign(Gtk::ALIGN_CENTER);
    top->pack_start(*chip, Gtk::PACK_SHRINK);
    box->pack_start(*top, Gtk::PACK_SHRINK);
    box->pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    // The one element at the foot of the card: start button, open button or a plain note. The
    // click handler below needs it to tell clicks on it from clicks on the rest of the card.
    Gtk::Widget* element = nullptr;
    if (incident.status() == IncidentStatus::dispatched) {
        auto* start = Gtk::manage(new Gtk::Button("EINSATZ STARTEN"));
        start->set_image_from_icon_name("feldora-alarm-symbolic", Gtk::ICON_SIZE_BUTTON);
        start->set_always_show_image(true);
        start->get_style_context()->add_class("danger");
        start->set_tooltip_text(withShortcut("Einsatz starten", "Return"));
        // Only the id is kept. The incident may have changed or disappeared since the card was
        // made, so the click works with the store's present record, or does nothing.
        start->signal_clicked().connect([this, id = incident.id()] {
            if (const Incident* current = context_.store().findIncident(id)) {
                _startAlarm(*current).detach();
            }
        });
        element = start;
    } else if (incident.status() == IncidentStatus::active) {
        auto* open = Gtk::manage(new Gtk::Button("EINSATZ LÄUFT (ÖFFNEN)"));
        open->set_image_from_icon_name("window-new-symbolic", Gtk::ICON_SIZE_BUTTON);
        open->set_always_show_image(true);
        addWidgetCss(*open, "button { background-image: none; background-color: #FF5252; color: #FFFFFF; }");
        open->signal_clicked().connect([this, id = incident.id()] {
            if (const Incident* current = context_.store().findIncident(id)) {
                _reopenActiveWorkspace(*current).detach();
            }
        });
        element = open;
    } else {
        auto* done = makeLabel("✔ Abgearbeitet / Archiviert", {"chip"});
        element = done;
    }
    element->set_halign(Gtk::ALIGN_END);
    box->pack_start(*element, Gtk::PACK_SHRINK);
    card->add(*box);
    if (incident.status() == IncidentStatus::active) {
        // Only a running incident opens by a click anywhere on its card. A prepared one starts by
        // its button or by Enter, so a stray click on the card sets nothing off.
        card->signal_button_release_event().connect([this, id = incident.id(), element](GdkEventButton* e) {
            // A click on the card's own button is that button's: it opens the workspace once.
            GtkWidget* target = gtk_get_event_widget(reinterpret_cast<GdkEvent*>(e));
            // The event may come from the button itself or from something inside it, such as its
            // icon or label, so both cases are tested.
            if (target && (target == element->gobj() || gtk_widget_is_ancestor(target, element->gobj()))) {
                return false;
            }
            const Incident* current = context_.store().findIncident(id);
            // Only the left mouse button opens the workspace, and only if the incident still
            // exists.
            if (e->button == 1 && current) {
                _reopenActiveWorkspace(*current).detach();
            }
            return false;
        });
    }
    return card;
}

// Takes the incident by value, because callers pass a record found in the store and the coroutine
// can outlast it. Units already bound make the dialog needless, so the launch follows directly.
Task<void> IncidentOverviewView::_startAlarm(Incident incident) {
    if (hasBoundUnits(incident.id(), context_.store().units())) {
        co_await _executeLaunch(incident);
    } else {
        _showFirstUnitAlarmDialog(incident);
    }
}

void IncidentOverviewView::_showFirstUnitAlarmDialog(const Incident& incident) {
    // A choice from an earlier dialog that was cancelled must not slip into this launch.
    selection_.clear();
    dialog_ = std::make_unique<UnitPickerDialog>(
        "Erstalarme festlegen: " + incident.incidentNumber(), context_.window,
        freeUnits(context_.store().units()),
        UnitPickerLook{
            .name = "first-unit-dialog",
            .width = 450,
            .intro =
                "Wähle die Kräfte für den Erstangriff aus. Falls keine Kräfte gewählt werden, startet der "
                "Einsatz ohne gebundene Einheiten.",
            .emptyMarkup = "<b>Keine freien Einsatzkräfte im Status 1 oder 2 verfügbar.</b>",
            .tooltip = "Pfeiltasten: Einheit wählen · Leertaste: an- oder abwählen",
            .detail = [](const Unit& u) {
                return u.vehicleType() + " | Status " + std::to_string(fmsNumber(u.currentStatus()));
            }});
    // selection_ mirrors the dialog's ticks, so confirmFirstUnits() reads the choice without the
    // dialog.
    dialog_->signalToggled().connect([this](const std::string&, bool) { selection_ = dialog_->selection(); });
    Gtk::Button* cancel = dialog_->add_button("Abbrechen", Gtk::RESPONSE_CANCEL);
    cancel->get_style_context()->add_class("cancel");
    cancel->set_relief(Gtk::RELIEF_NONE);
    Gtk::Button* arm = dialog_->add_button("EINSATZ SCHARF SCHALTEN", Gtk::RESPONSE_OK);
    arm->set_image_from_icon_name("feldora-lightning-symbolic", Gtk::ICON_SIZE_BUTTON);
    arm->set_always_show_image(true);
    arm->get_style_context()->add_class("danger");
    arm->set_tooltip_text("Einsatz scharf schalten");
    confirmWithKeys(*dialog_, *arm, Gtk::RESPONSE_OK);
    // The incident is captured as a copy, as the reference passed in is no longer valid when the
    // user answers. Every answer but OK, closing the window included, ends here without a launch.
    // The dialog is only hidden, since it is still sending this signal.
    dialog_->signal_response().connect([this, incident](int response) {
        dialog_->hide();
        if (response == Gtk::RESPONSE_OK) {
            confirmFirstUnits(incident).detach();
        }
    });
    dialog_->show_all();
    // The keyboard starts on the first unit offered (arrow keys and Space tick, Ctrl+Enter arms).
    dialog_->focusFirstUnit();
}

Task<void> IncidentOverviewView::confirmFirstUnits(Incident incident) {
    auto watch = alive_.watch();
    // Copied before the wait, because selection_ is cleared when another dialog opens. An empty
    // choice is passed on too: the incident may start without units, as the dialog's text says.
    std::vector<std::string> chosen = selection_;
    // The first units, then the launch; units that are not bound end it, and the screen says why.
    std::optional<std::string> failure;
    try {
        co_await assignFirstUnits(context_.channel(), incident.id(), std::move(chosen));
    } catch (...) {
        failure = currentErrorText();
    }
    // Both the message and the launch below use the view, so neither may run once it is closed.
    if (!watch) {
        co_return;
    }
    if (failure) {
        showLaunchFailure(*failure);
        co_return;
    }
    // Reached only when the units have been assigned. The launch reports its own failure, so none
    // is handled here.
    co_await _executeLaunch(incident);
}

void IncidentOverviewView::showLaunchFailure(const std::string& reason) {
    // Shown for twice the usual time. Both a failed assignment and a failed launch end up here, so
    // the user reads the same wording for either.
    context_.pages.showMessage("Der Einsatz wurde nicht gestartet: " + reason,
                               PageStack::kMessageDurationMs * 2, true);
}

// The steps themselves are the store's: they use nothing of this screen after their first wait,
// so a screen closed meanwhile is never touched. A step that is not stored ends the launch (no
// workspace opens) and the screen says why.
Task<void> IncidentOverviewView::_executeLaunch(Incident incident) {
    // The watch matters only for the message: a launch under way goes on when the screen closes,
    // but a failure is then not shown here.
    auto watch = alive_.watch();
    std::optional<std::string> failure;
    try {
        co_await launchIncident(context_.store(), context_.channel(), std::move(incident));
    } catch (...) {
        failure = currentErrorText();
    }
    if (failure && watch) {
        showLaunchFailure(*failure);
    }
}

// Store, channel and record are handed over, and nothing of this view is used after the wait, so
// no watch is needed.
Task<void> IncidentOverviewView::_reopenActiveWorkspace(Incident incident) {
    co_await reopenIncidentWorkspace(context_.store(), context_.channel(), std::move(incident));
}

Task<void> IncidentOverviewView::_handleManualTacticMonitorOpen() {
    // Like reopening a workspace, this works with store and channel alone and leaves the view
    // untouched afterwards.
    co_await requestTacticMonitor(context_.store(), context_.channel());
}

} // namespace feldora
