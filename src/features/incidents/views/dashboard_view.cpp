/*
 * Shows the incidents as a searchable, filtered list of cards and opens the pages and dialogs for
 * managing them. A change of the store, the search text or the filter leads to redraw, which picks
 * the incidents and gives `body_` their number, a key maker and a card maker. An IncidentCard
 * shows one incident with its units and only signals clicks; the view answers them by opening the
 * details or by changing the store, whose signal leads back to redraw. Work that waits runs in
 * detached coroutines, which check `alive_` before they touch the view again.
 */
#include "features/incidents/views/dashboard_view.h"

#include "core/protocol/messages.h"
#include "core/records/text_limits.h"
#include "core/rules/report_rules.h"
#include "features/incidents/views/create_incident_view.h"
#include "features/incidents/views/incident_detail_view.h"
#include "features/reports/report_printing.h"
#include "features/settings/views/radio_channel_view.h"
#include "features/units/views/alarm_loop_view.h"
#include "features/units/views/unit_management_view.h"
#include "platform/util/log.h"
#include "ui/theme/colours.h"
#include "ui/widgets/message_page.h"
#include "ui/widgets/shortcuts.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <cctype>

namespace feldora {

namespace {

// The round priority badge with its letter, read as a label with the priority's name.
class PriorityBadge : public Gtk::DrawingArea {
public:
    // A drawing area has no text a screen reader could find, so the priority's name is set
    // separately.
    PriorityBadge(std::uint32_t colour, char letter, const std::string& name)
        : colour_(colour), letter_(letter) {
        set_size_request(40, 40);
        set_valign(Gtk::ALIGN_CENTER);
        setAccessibleText(*this, "Priorität " + name);
    }

protected:
    // The radius is half the shorter side, so the disc stays round and inside the widget: an area
    // of 40 by 50 gives a radius of 20.
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        const double w = get_allocated_width(), h = get_allocated_height();
        setSourceColour(cr, colour_);
        cr->arc(w / 2, h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
        cr->fill();
        cr->set_source_rgb(1, 1, 1);
        cr->select_font_face("Sans", Cairo::FONT_SLANT_NORMAL, Cairo::FONT_WEIGHT_BOLD);
        cr->set_font_size(18);
        const std::string text(1, letter_);
        Cairo::TextExtents ext;
        cr->get_text_extents(text, ext);
        // Centres the visible ink, not the pen position: the bearings are the distance from the
        // pen to the ink. With a width of 40, ink 12 wide and a bearing of 1, x is 20 - 6 - 1 =
        // 13; the ink then runs from 14 to 26, its middle at 20.
        cr->move_to(w / 2 - ext.width / 2 - ext.x_bearing, h / 2 - ext.height / 2 - ext.y_bearing);
        cr->show_text(text);
        return true;
    }

private:
    std::uint32_t colour_;
    char letter_;
};

} // namespace

// Builds the card once from the state passed in and never updates it. A change shows only because
// redraw gets a different key and a new card is made, so whatever is displayed here must also go
// into `keyOf` there.
IncidentCard::IncidentCard(const Incident& incident, const std::vector<Unit>& boundUnits,
                           bool isActiveIncident)
    : id_(incident.id()) {
    set_name("incident-card");
    // Free texts cut before any layout; one line each, ended with "…" where the card is too narrow.
    const std::string keyword = shownText(incident.keyword(), kMaxKeywordChars);
    setAccessibleName(*this, keyword + " - " + incident.incidentNumber());
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14));
    row->get_style_context()->add_class("card");
    row->set_margin_start(12);
    row->set_margin_end(12);
    row->set_margin_top(5);
    row->set_margin_bottom(5);

    // Serves twice: its first letter stands in the badge, and the whole name completes the style
    // class of an active card's border.
    std::string name(priorityName(incident.priority()));
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // have.
    row->pack_start(*Gtk::manage(new PriorityBadge(priorityColor(incident.priority()),
                                                   char(std::toupper(static_cast<unsigned char>(name[0]))),
                                                   std::string(priorityLabel(incident.priority())))),
                    Gtk::PACK_SHRINK);

    bool speakRequest = false;
    // One unit asking to speak is enough to mark the whole card.
    for (const Unit& u : boundUnits) {
        speakRequest = speakRequest || u.currentStatus() == FmsStatus::status5RequestSpeak;
    }
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    auto* titleRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    if (speakRequest) {
        auto* phone = Gtk::manage(new Gtk::Image());
        phone->set_from_icon_name("feldora-phone-symbolic", Gtk::ICON_SIZE_BUTTON);
        phone->override_color(toRgba(0xFF3498DB));
        phone->set_name("speak-request");
        phone->set_tooltip_text("Sprechwunsch");
        titleRow->pack_start(*phone, Gtk::PACK_SHRINK);
    }
    auto* title = Gtk::manage(new Gtk::Label());
    title->set_name("incident-title");
    // The keyword is free text inside markup. Unescaped, an ampersand or angle bracket in it would
    // make the markup invalid and the title would be lost.
    title->set_markup("<b>" + Glib::Markup::escape_text(keyword + " - " + incident.incidentNumber()) +
                      "</b>");
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    title->set_xalign(0);
    titleRow->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
    texts->pack_start(*titleRow, Gtk::PACK_SHRINK);
    auto* subtitle = makeLabel(shownText(incident.address(), kMaxAddressChars) +
                                   " | Melder: " + shownText(incident.reporter(), kMaxReporterChars),
                               {"muted"});
    subtitle->set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(*subtitle, Gtk::PACK_SHRINK);
    row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);

    auto* chip = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    chip->set_name("unit-chip");
    chip->get_style_context()->add_class("chip");
    chip->set_valign(Gtk::ALIGN_CENTER);
    auto* car = Gtk::manage(new Gtk::Image());
    car->set_from_icon_name("feldora-car-symbolic", Gtk::ICON_SIZE_BUTTON);
    // The car is grey while no unit is bound and white from the first one on.
    car->override_color(toRgba(boundUnits.empty() ? 0xFFB0B0B0 : 0xFFFFFFFF));
    chip->pack_start(*car, Gtk::PACK_SHRINK);
    auto* count = Gtk::manage(new Gtk::Label(std::to_string(boundUnits.size())));
    count->set_name("unit-count");
    chip->pack_start(*count, Gtk::PACK_SHRINK);
    setAccessibleName(*chip, std::to_string(boundUnits.size()) + " Fahrzeuge");
    row->pack_start(*chip, Gtk::PACK_SHRINK);

    // Only a closed incident can go back to preparation, so the other cards do not have this
    // button.
    if (incident.status() == IncidentStatus::closed) {
        Gtk::Button* reuse =
            makeIconButton("feldora-restore-symbolic", "Einsatz wiederverwenden (Zurück in Vorbereitung)");
        reuse->get_image()->override_color(toRgba(0xFF2ECC71));
        reuse->set_valign(Gtk::ALIGN_CENTER);
        // The card does not touch the store itself; the view has connected the signal together
        // with the incident it belongs to.
        reuse->signal_clicked().connect([this] { reuse_.emit(); });
        row->pack_start(*reuse, Gtk::PACK_SHRINK);
    }
    Gtk::Button* del = makeIconButton("user-trash-symbolic", "Einsatz vollständig aus DB löschen");
    del->get_image()->override_color(toRgba(0xFFE53935));
    del->set_valign(Gtk::ALIGN_CENTER);
    del->signal_clicked().connect([this] { delete_.emit(); });
    row->pack_start(*del, Gtk::PACK_SHRINK);

    // The request to speak comes before the active state: an active incident with such a unit gets
    // only the request's border, and its priority border returns when the request has ended.
    if (speakRequest) {
        row->get_style_context()->add_class("border-speak-request");
        row->get_style_context()->add_class("raised");
        row->get_style_context()->add_class("speak-request");
    } else if (isActiveIncident) {
        row->get_style_context()->add_class("border-priority-" + name);
        row->get_style_context()->add_class("raised");
        row->get_style_context()->add_class("active-incident");
    }
    add(*row);
    show_all();
}

bool IncidentCard::on_button_release_event(GdkEventButton* event) {
    // A release that a button of the row has handled reaches the row as well: the button did
    // its own job, the row does nothing.
    GtkWidget* target = nullptr;
    // GTK stores the widget that owns a GDK window as that window's user data, so this finds the
    // widget in which the release happened.
    gdk_window_get_user_data(event->window, reinterpret_cast<gpointer*>(&target));
    // Climbs from that widget to the card itself, which is not tested. A button on the way means
    // the click was meant for it, as with the delete button, and the details must not open as
    // well.
    for (GtkWidget* w = target; w && w != GTK_WIDGET(gobj()); w = gtk_widget_get_parent(w)) {
        if (GTK_IS_BUTTON(w)) {
            return false;
        }
    }
    // Only the primary button opens the incident; other buttons are passed on unhandled.
    if (event->button == 1) {
        open_.emit();
        return true;
    }
    return false;
}

// The order of the filter entries has to match DashboardStatusFilter, because redraw casts the
// selected position to that type.
DashboardView::DashboardView(ScreenContext context)
    : context_(context), filter_({{"Alle", "feldora-clear-all-symbolic"},
                                  {"Vorbereitung", "feldora-assignment-symbolic"},
                                  {"Aktiv", "feldora-lightning-symbolic"},
                                  {"Archiv", "feldora-archive-symbolic"}}),
      debriefingPanel_(context) {
    set_name("dashboard");
    page_.get_style_context()->add_class("page");

    search_.set_placeholder_text("Einsatz durchsuchen (Stichwort, Ort, Nr, Melder)...");
    setAccessibleName(search_, "Einsatz durchsuchen");
    search_.signal_changed().connect([this] { redraw(); });
    addShortcut(context_.window, search_, Shortcut::search, "grab-focus");
    header_.setCentre(search_);
    Gtk::Button* units = makeIconButton("feldora-car-symbolic", "Fahrzeuge verwalten");
    units->signal_clicked().connect(
        [this] { context_.pages.push(std::make_unique<UnitManagementView>(context_)); });
    Gtk::Button* channels = makeIconButton("feldora-antenna-symbolic", "Funkkanäle verwalten");
    channels->signal_clicked().connect(
        [this] { context_.pages.push(std::make_unique<RadioChannelView>(context_)); });
    Gtk::Button* loops = makeIconButton("feldora-alarm-symbolic", "Alarmschleifen verwalten");
    loops->signal_clicked().connect(
        [this] { context_.pages.push(std::make_unique<AlarmLoopView>(context_)); });
    Gtk::Button* print = makeIconButton("feldora-print-symbolic", "Tagesbericht drucken");
    print->signal_clicked().connect([this] { _printDayReport().detach(); });
    addShortcut(context_.window, *print, Shortcut::print);
    header_.addEnd(*print);
    header_.addEnd(*units);
    header_.addEnd(*channels);
    header_.addEnd(*loops);
    // The debriefing opens below the header; while a day plays it stays open in every dashboard.
    setAccessibleName(debriefing_, "Nachbesprechung");
    debriefing_.set_tooltip_text("Einen Tag auf allen Bildschirmen wiedergeben");
    debriefing_.signal_clicked().connect([this] {
        // Read before the change: a hidden panel is to open. The days are loaded on each opening,
        // so the list is fresh then, and closing loads nothing.
        const bool open = !debriefingPanel_.get_visible();
        debriefingPanel_.set_visible(open);
        if (open) {
            debriefingPanel_.loadDays().detach();
        }
    });
    header_.addEnd(debriefing_);
    page_.pack_start(header_, Gtk::PACK_SHRINK);
    page_.pack_start(debriefingPanel_, Gtk::PACK_SHRINK);

    filter_.set_margin_start(12);
    filter_.set_margin_end(12);
    filter_.set_margin_top(10);
    filter_.set_margin_bottom(10);
    filter_.signalChanged().connect([this](int) { redraw(); });
    page_.pack_start(filter_, Gtk::PACK_SHRINK);
    plan_ = std::make_unique<AlarmPlanList>(context_.instance.clock());
    plan_->set_margin_start(16);
    plan_->set_margin_end(16);
    plan_->set_margin_bottom(8);
    page_.pack_start(*plan_, Gtk::PACK_SHRINK);
    page_.pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);

    page_.pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
    page_.pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    page_.pack_start(dayTimes_, Gtk::PACK_SHRINK);
    // The page is the overlay's main child; the round button added further down floats above it
    // and takes no room from the list.
    add(page_);

    Gtk::Button* fab = makeFloatingButton("Neuen Einsatz anlegen");
    fab->signal_clicked().connect(
        [this] { context_.pages.push(std::make_unique<CreateIncidentView>(context_)); });
    addShortcut(context_.window, *fab, Shortcut::newIncident);
    add_overlay(*fab);

    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
    show_all();
    debriefingPanel_.follow();
    // Has to follow show_all, which would otherwise leave the panel open in any case. A dashboard
    // made while a day is being played starts with it open.
    debriefingPanel_.set_visible(context_.instance.playedState().active());
    redraw();

    // After the first frame, once: in multi-window mode the tactical monitor opens beside.
    Glib::signal_idle().connect_once([this, watch = alive_.watch()] {
        // `watch` is tested first because the second condition already reads a member.
        if (watch && context_.store().windowMode() == AppWindowMode::multiWindow) {
            requestTacticalMonitor().detach();
        }
    });
}

DashboardView::~DashboardView() {
    // The handler holds a bare `this`, so the store must not call it after the view is gone.
    storeConnection_.disconnect();
}

// The ids in display order as of the last redraw, including incidents whose card has not been made
// yet.
std::vector<std::string> DashboardView::listedIncidentIds() const {
    return listed_;
}

// Can run often, on each typed letter too. It takes a snapshot of the shown incidents and the
// bound units, and leaves it to `body_` to compare keys and make the cards that are needed.
void DashboardView::redraw() {
    IncidentProvider& store = context_.store();
    plan_->show(store.incidents());
    auto shown = dashboardIncidents(store.incidents(), store.units(),
                                    DashboardStatusFilter(filter_.selected()), search_.get_text());
    // One key per card: whatever the card shows. An unchanged key keeps its card. Keys and cards
    // are made later too (on scrolling), so the makers hold their own copies of what they need.
    auto bound = std::make_shared<const std::unordered_map<std::string, std::vector<Unit>>>(
        unitsByIncident(store.units()));
    // A copy, like the other data for the makers, since the active incident can change before a
    // card is made. Empty when there is none.
    const std::string activeId = store.activeIncident() ? store.activeIncident()->id() : std::string();
    // Returns a reference without copying the units. It stays valid because each copy of this
    // function shares ownership of the map, and the list for incidents without units is static.
    auto boundTo = [bound](const std::string& id) -> const std::vector<Unit>& {
        static const std::vector<Unit> kNone;
        auto it = bound->find(id);
        return it == bound->end() ? kNone : it->second;
    };
    // The ids have to be taken before `shown` is moved into the shared snapshot below.
    listed_.clear();
    listed_.reserve(shown.size());
    for (const Incident& incident : shown) {
        listed_.push_back(incident.id());
    }
    auto incidents = std::make_shared<const std::vector<Incident>>(std::move(shown));
    // Whatever the card displays must be part of the key; a detail left out here would go on
    // showing its old value. The texts are cut as on the card, so a change beyond the cut does not
    // rebuild it.
    auto keyOf = [incidents, boundTo, activeId](size_t index) {
        const Incident& incident = (*incidents)[index];
        std::string key = incident.id();
        for (const std::string& part :
             {incident.incidentNumber(), shownText(incident.keyword(), kMaxKeywordChars),
              shownText(incident.address(), kMaxAddressChars),
              shownText(incident.reporter(), kMaxReporterChars),
              std::string(priorityName(incident.priority())), std::string(statusName(incident.status()))}) {
            // The separator keeps neighbouring parts apart: without it, "ab" and "c" would give
            // the same key as "a" and "bc".
            key += '\x1f';
            key += part;
        }
        // The border of the active incident is part of the card, so becoming active or ceasing to
        // be has to change the key.
        if (incident.id() == activeId) {
            key += "\x1f*";
        }
        // Unit ids and states cover the count in the chip and the request to speak: when unit u7
        // goes from 5 to 4, its part changes from "u7:5" to "u7:4" and the card is made again.
        for (const Unit& u : boundTo(incident.id())) {
            key += '\x1f';
            key += u.id();
            key += ':';
            key += std::to_string(fmsNumber(u.currentStatus()));
        }
        return key;
    };
    body_.show(incidents->size(), keyOf, [this, incidents, boundTo, activeId](size_t index) {
        const Incident& incident = (*incidents)[index];
        auto* card = new IncidentCard(incident, boundTo(incident.id()), incident.id() == activeId);
        // Each handler owns a copy of the incident as the card shows it, independent of later
        // redraws.
        card->signalOpen().connect([this, incident] { openDetail(incident); });
        card->signalReuse().connect([this, incident] { reuse(incident).detach(); });
        card->signalDelete().connect([this, incident] { remove(incident).detach(); });
        return card;
    });
}

// Only the id is passed on, so the detail view does not depend on this card's copy.
void DashboardView::openDetail(const Incident& incident) {
    logLine("[Dashboard-Click] Verwaltungsebene: Öffne Detailansicht für Incident-ID: " + incident.id());
    context_.pages.push(std::make_unique<IncidentDetailView>(context_, incident.id()));
}

// Takes the incident by value because the detached coroutine outlives the click and the card. The
// message appears after the store has finished, and only if the view still exists.
Task<void> DashboardView::reuse(Incident incident) {
    auto watch = alive_.watch();
    co_await context_.store().reactivateIncident(incident.id());
    if (watch) {
        context_.pages.showMessage("Einsatz " + incident.incidentNumber() +
                                   " steht wieder zur Vorbereitung bereit.");
    }
}

// Asks before anything is deleted. The copy of the incident belongs to the coroutine, so its
// number can still be named in the message when the record itself is gone.
Task<void> DashboardView::remove(Incident incident) {
    auto watch = alive_.watch();
    ConfirmOptions options;
    options.title = "Einsatz unwiderruflich löschen?";
    options.text = "Bist du sicher, dass du den Einsatz \"" +
                   shownText(incident.keyword(), kMaxKeywordChars) + " (Nr. " + incident.incidentNumber() +
                   ")\" vollständig und unwiderruflich aus der Datenbank löschen möchtest?\n\nEventuell noch "
                   "gebundene Kräfte werden automatisch auf Status 2 (Frei auf Wache) gesetzt.";
    options.confirmLabel = "Ja, endgültig löschen";
    options.warningIcon = true;
    // Handed over as a function, not started here. It uses `this`, which is why `watch` goes along
    // with it.
    std::function<Task<void>()> deleteIt = [this, id = incident.id()] {
        return context_.store().deleteIncident(id);
    };
    const bool deleted = co_await confirmThenDelete(context_.window, options, watch, deleteIt);
    // Nothing is reported when the result is false.
    if (deleted && watch) {
        context_.pages.showMessage("Einsatz " + incident.incidentNumber() + " erfolgreich gelöscht.");
    }
}

// Asks window 0 to open the monitor, with no data of its own. A failure is only logged, as the
// dashboard works without that window. Nothing of the view is used after the wait, so no `watch`
// is needed.
Task<void> DashboardView::requestTacticalMonitor() {
    try {
        Value argument = Value::object();
        argument["type"] = std::string(WindowType::tacticMonitor);
        argument["data"] = Value::object();
        co_await context_.channel().invokeMethod(0, msg::createWindow, std::move(argument));
    } catch (...) {
        logLine("[Dashboard] Taktischer Monitor konnte nicht gestartet werden: " + currentErrorText());
    }
}

// Lets the user choose a day, gathers its incidents and starts printing without waiting for the
// end of it.
Task<void> DashboardView::_printDayReport() {
    auto watch = alive_.watch();
    std::optional<std::string> day =
        co_await chooseReportDay(context_.window, report::daysWithIncidents(context_.store().incidents()),
                                 report::dayOf(DateTime::now()));
    // No day means that none was chosen. The view may also have been closed while the dialog was
    // open.
    if (!watch || !day) {
        co_return;
    }
    // Read from the store again after the dialog, as incidents may have been added or deleted
    // while it was open.
    std::vector<Incident> ofDay = report::incidentsOfDay(context_.store().incidents(), *day);
    if (ofDay.empty()) {
        context_.pages.showMessage("Keine Einsätze am " + report::germanDay(*day) + ".");
        co_return;
    }
    // The report is put together now from the current state. Shared ownership keeps the document
    // alive for the detached printing after this coroutine has ended; a home address that is not
    // set becomes an empty text.
    printReport(context_.window,
                std::make_shared<ReportDocument>(
                    dayReport(*day, ofDay, context_.store().units(), context_.store().radioChannels(),
                              context_.store().participation(),
                              context_.database().getSetting("home_address").value_or(""), DateTime::now())))
        .detach();
}

} // namespace feldora
