/*
 * Shows one incident on a wall screen: its units, its chronicle, a map with the station and the
 * incident, and the weather. Changes in the store or in the played state lead to redraw, which
 * picks the incident, or turns to the waiting text, and refills the panels. Weather and radar take
 * their own path, from the feed's signal and a timer to showWeather. The last shown units,
 * position and home texts are kept, so that a redraw rebuilds the chips and moves the map only
 * when these differ. The map and the feed exist only with a web service, so methods using them
 * check first.
 */
#include "features/tactic_monitor/views/tactic_monitor_view.h"

#include "core/constants/window_config.h"
#include "core/records/text_limits.h"
#include "ui/theme/colours.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/widgets.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <cmath>

namespace feldora {

namespace {
constexpr const char* kPage = "#121212";

// Every text on this wall screen wraps between words, never inside one.
Gtk::Label* whiteLabel(const std::string& markup, const std::string& css = "") {
    // The label is managed, so the container it is packed into frees it. The caller's CSS follows
    // the white and wins where it sets a colour again, as the grey heading of the forces bar does.
    auto* label = Gtk::manage(new WholeWordsLabel());
    label->set_markup(markup);
    label->set_xalign(0);
    addWidgetCss(*label, "label { color: #FFFFFF; " + css + " }");
    return label;
}

// Needed for stored text placed inside markup: an ampersand or an angle bracket in a call sign
// would otherwise be read as markup and spoil the label.
std::string esc(const std::string& text) {
    return Glib::Markup::escape_text(text);
}
} // namespace

TacticMonitorView::TacticMonitorView(ScreenContext context, SituationFeed::Clock clock)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context), wall_(context.window) {
    set_name("tactic-monitor");
    // Readable from across the hall: the text grows with the screen beyond 1280 × 720.
    scaleTextWithWindow(*this);
    addWidgetCss(*this, std::string("box#tactic-monitor { background-color: ") + kPage + "; }");
    header_.setTitle(WindowConfig::getTitleForType(std::string(WindowType::tacticMonitor)));
    pack_start(header_, Gtk::PACK_SHRINK);

    auto* waitText = Gtk::manage(new WholeWordsLabel("Warten auf Einsatzfokus..."));
    waitText->set_name("waiting-text");
    addWidgetCss(*waitText, "label { color: #B0B0B0; font-size: 22px; }");
    waiting_.add(*waitText);
    addWidgetCss(waiting_, std::string("eventbox { background-color: ") + kPage + "; }");
    stack_.add(waiting_, "waiting");
    // Has to come before the feed is set up below, because it creates map_, which showHome fills.
    buildContent();
    stack_.add(content_, "content");
    pack_start(stack_, Gtk::PACK_EXPAND_WIDGET);
    show_all();

    const InstanceServices& services = context_.instance.services();
    if (services.web) {
        const auto settings = context_.store().getSettings();
        // Remembered before the first redraw, so that followHome finds the same texts there and
        // does not set the home a second time.
        shownHomeSettings_ = homeSettingsOf(settings);
        const map::LatLng home = homeLocation(settings);
        feed_ = std::make_unique<SituationFeed>(*services.web, services.urls, home, std::move(clock));
        // Connected before start(), so that no result the feed signals is missed.
        feedConnection_ = feed_->signalChanged().connect([this] { showWeather(); });
        showHome(home);
        feed_->start();
        // The note on old weather values follows the clock, not only new values.
        staleTimer_ = Glib::signal_timeout().connect_seconds(
            [this] {
                // Returning true keeps the timer going, every 30 seconds, until the destructor
                // disconnects it.
                showWeather();
                return true;
            },
            30);
    }
    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
    playedConnection_ = context_.instance.playedState().signalChanged().connect([this] { redraw(); });
    redraw();
    // A window's argument may carry no focus (or an older one): it asks the master for the state
    // as soon as it shows, so it follows what is running now, not only the next change.
    if (context_.store().isSubWindow()) {
        afterFirstFrame(*this, alive_.watch(), [this] { context_.store().rehydrateState().detach(); });
    }
}

// Takes the two stored texts unparsed, to be compared with the last ones. A missing key counts as
// an empty text, so a setting that is absent and one that is empty look the same.
std::pair<std::string, std::string>
TacticMonitorView::homeSettingsOf(const std::map<std::string, std::string>& settings) {
    auto text = [&](const char* key) {
        auto it = settings.find(key);
        return it == settings.end() ? std::string() : it->second;
    };
    return {text("home_lat"), text("home_lon")};
}

// Replaces all markers at once, so the incident's pin has to be added again each time. It is taken
// from shownPin_, which must therefore be up to date before the call; without a position the
// station stands alone.
void TacticMonitorView::showHome(const map::LatLng& home) {
    if (!map_) {
        return;
    }
    MapView::Marker house;
    house.position = home;
    house.shape = MapView::MarkerShape::house;
    house.size = 32;
    house.colour = 0xFF1E88E5;
    house.anchorY = 0.5;
    house.label = "Wache";
    std::vector<MapView::Marker> markers{house};
    if (shownPin_) {
        MapView::Marker pin;
        pin.position = {shownPin_->latitude, shownPin_->longitude};
        pin.label = "Einsatzort: " + shownText(shownPin_->address, kMaxAddressChars);
        markers.push_back(pin);
    }
    map_->setMarkers(std::move(markers));
    frameMap();
}

void TacticMonitorView::frameMap() {
    if (!map_ || !feed_) {
        return;
    }
    const map::LatLng home = feed_->home();
    if (!shownPin_) {
        map_->moveTo(home, 12);
        return;
    }
    // The closest view that holds the station and the incident with room for their symbols.
    const map::LatLng pin{shownPin_->latitude, shownPin_->longitude};
    // A widget that has no size yet reports almost nothing. The lower bounds keep the room left
    // after the margins positive: at least 320 - 120 = 200 across and 240 - 120 - 40 = 80 down.
    const double width = std::max(map_->get_allocated_width(), 320);
    const double height = std::max(map_->get_allocated_height(), 240);
    constexpr double kMargin = 60;
    int zoom = 16;
    // Starts close and steps outwards until both distances fit; each step halves them. With a map
    // 800 wide, 680 are usable: points 2000 pixels apart at zoom 16 are 1000 apart at 15 and 500
    // at 14, where the loop stops if the height fits too. Zoom 2 is taken untested when nothing
    // closer fits.
    for (; zoom > 2; --zoom) {
        const map::Point a = map::toWorldPixel(home, zoom);
        const map::Point b = map::toWorldPixel(pin, zoom);
        if (std::abs(a.x - b.x) <= width - 2 * kMargin && std::abs(a.y - b.y) <= height - 2 * kMargin - 40) {
            break;
        }
    }
    // Worked out again because the loop's points end with it, and for zoom 2 it never made any.
    // World pixels count downwards, so heights of 1000 and 1200 give a middle of 1080 instead of
    // 1100.
    const map::Point a = map::toWorldPixel(home, zoom);
    const map::Point b = map::toWorldPixel(pin, zoom);
    // The pin stands above its position: the middle is moved up by half its height.
    map_->moveTo(map::fromWorldPixel({(a.x + b.x) / 2, (a.y + b.y) / 2 - 20}, zoom), zoom);
}

void TacticMonitorView::followHome() {
    if (!feed_) {
        return;
    }
    // A location saved in the settings (in any window) moves the station here too.
    const auto settings = context_.store().getSettings();
    auto texts = homeSettingsOf(settings);
    // This runs with each redraw, so unchanged texts end it early.
    if (texts == shownHomeSettings_) {
        return;
    }
    // Kept even if the position turns out the same, for instance when a coordinate is only written
    // differently; the next redraw then stops at the comparison of the texts.
    shownHomeSettings_ = std::move(texts);
    const map::LatLng home = homeLocation(settings);
    const map::LatLng& shown = feed_->home();
    if (home.latitude == shown.latitude && home.longitude == shown.longitude) {
        return;
    }
    feed_->setHome(home);
    // Uses the pin of the last redraw. If that changes too, the rest of redraw has the markers set
    // again.
    showHome(home);
}

TacticMonitorView::~TacticMonitorView() {
    // These four callbacks hold a plain pointer to the view and would otherwise run after its end.
    // The delayed calls are guarded by alive_ instead. Without a web service the last two
    // connections are empty, and disconnecting them does nothing.
    storeConnection_.disconnect();
    playedConnection_.disconnect();
    feedConnection_.disconnect();
    staleTimer_.disconnect();
}

// Must choose its source by the same test as shownUnitList, or units of the live state would be
// matched with incidents of the played one. The reference points into that source and is meant for
// use at once, not for keeping.
const std::vector<Incident>& TacticMonitorView::shownIncidents() const {
    const PlayedState& played = context_.instance.playedState();
    return played.active() ? played.lists().incidents : context_.store().incidents();
}

const std::vector<Unit>& TacticMonitorView::shownUnitList() const {
    const PlayedState& played = context_.instance.playedState();
    return played.active() ? played.lists().units : context_.store().units();
}

const Incident* TacticMonitorView::shownIncident() const {
    // A debriefing shows the played moment: its focus is the running incident taken over last.
    const PlayedState& played = context_.instance.playedState();
    IncidentProvider& store = context_.store();
    std::optional<std::string> wanted =
        played.active() ? played.lists().focusedIncidentId : store.focusedIncidentId();
    // Only the live state falls back to the active incident. A played moment without a focus leads
    // to the waiting text, even if incidents run in it.
    if (!wanted && !played.active() && store.activeIncident()) {
        wanted = store.activeIncident()->id();
    }
    if (!wanted) {
        return nullptr;
    }
    const Incident* found = nullptr;
    for (const Incident& incident : shownIncidents()) {
        if (incident.id() == *wanted) {
            found = &incident;
        }
    }
    // A focus on an incident that is closed or no longer in the list does not blank the screen;
    // the search below looks for a running one.
    if (found && found->status() != IncidentStatus::closed) {
        return found;
    }
    // The focused incident was closed (or is gone): the running incident taken over last.
    const Incident* next = nullptr;
    std::optional<DateTime> nextStart;
    for (const Incident& incident : shownIncidents()) {
        if (incident.status() != IncidentStatus::active) {
            continue;
        }
        std::optional<DateTime> start;
        for (const TimelineEntry& e : incident.timeline()) {
            if (!start || e.timestamp() > *start) {
                start = e.timestamp();
            }
        }
        // The first running incident is taken in any case, so one without timeline entries can
        // still be shown. Any later one with a time replaces it, while one without a time never
        // replaces another. Equal times keep the earlier in the list. With nothing running the
        // result is null.
        if (!next || (start && (!nextStart || *start > *nextStart))) {
            next = &incident;
            nextStart = start;
        }
    }
    return next;
}

void TacticMonitorView::buildContent() {
    addWidgetCss(content_, std::string("box { background-color: ") + kPage + "; }");
    // Forces bar.
    auto* forcesBox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    forcesBox->set_border_width(12);
    forcesBox->pack_start(*whiteLabel("<b>EINGESETZTE KRÄFTE</b>", "color: #B0B0B0;"), Gtk::PACK_SHRINK);
    forces_.set_name("forces");
    forces_.set_selection_mode(Gtk::SELECTION_NONE);
    forces_.set_max_children_per_line(30);
    forces_.set_row_spacing(6);
    forces_.set_column_spacing(6);
    forces_.set_homogeneous(false);
    forcesBox->pack_start(forces_, Gtk::PACK_SHRINK);
    noForces_.set_text("Keine Fahrzeuge zugewiesen");
    noForces_.set_name("no-forces");
    noForces_.set_xalign(0);
    addWidgetCss(noForces_, "label { color: #9E9E9E; }");
    // Keeps the constructor's show_all from revealing the text; showForces alone decides when it
    // is seen. The two weather notes are held back in the same way for showWeather.
    noForces_.set_no_show_all(true);
    forcesBox->pack_start(noForces_, Gtk::PACK_SHRINK);
    content_.pack_start(*forcesBox, Gtk::PACK_SHRINK);

    // Chronicle 4 : map 4 : weather 2.
    panels_.set_column_homogeneous(true);
    panels_.set_column_spacing(8);
    panels_.set_border_width(8);
    auto* chronicle = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    chronicleTitle_.set_name("chronicle-title");
    chronicleTitle_.set_xalign(0);
    chronicleTitle_.set_max_width_chars(1); // its width comes from the column
    addWidgetCss(chronicleTitle_, "label { color: #FFFFFF; font-weight: bold; }");
    chronicleAddress_.set_xalign(0);
    chronicleAddress_.set_max_width_chars(1);
    addWidgetCss(chronicleAddress_, "label { color: #B0B0B0; }");
    chronicle->pack_start(chronicleTitle_, Gtk::PACK_SHRINK);
    chronicle->pack_start(chronicleAddress_, Gtk::PACK_SHRINK);
    chronicle->pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    chronicleScroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    chronicleScroller_.add(chronicleList_);
    chronicleScroller_.set_vexpand(true);
    chronicle->pack_start(chronicleScroller_, Gtk::PACK_EXPAND_WIDGET);
    // The panels share ten equal columns with gaps of 8. In a grid 1288 wide, borders and gaps
    // take 16 + 72, leaving 120 for each column: the chronicle gets 4 × 120 + 3 × 8 = 504 and the
    // weather 2 × 120 + 8 = 248, if the contents need no more.
    panels_.attach(*chronicle, 0, 0, 4, 1);

    const InstanceServices& services = context_.instance.services();
    if (services.web) {
        // The grid owns the managed map; map_ only points to it and stays null without a web
        // service.
        map_ = Gtk::manage(new MapView(*services.web, services.tiles.get()));
        map_->addTileLayer(streetMapLayer(services.urls.tile));
        map_->setZoomRange(1, 18);
        map_->set_hexpand(true);
        map_->set_vexpand(true);
        panels_.attach(*map_, 4, 0, 4, 1);
    }
    panels_.attach(*buildMeteo(), 8, 0, 2, 1);
    panels_.set_vexpand(true);
    content_.pack_start(panels_, Gtk::PACK_EXPAND_WIDGET);
}

// The value label is a member of the view, handed in by reference, so showWeather can change its
// text later without searching the tile. The other widgets are managed and belong to the tile.
Gtk::Widget* TacticMonitorView::weatherTile(const char* icon, const char* colour, const char* caption,
                                            WholeWordsLabel& value) {
    auto* tile = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    tile->set_margin_top(10);
    auto* image = Gtk::manage(new Gtk::Image());
    image->set_from_icon_name(icon, Gtk::ICON_SIZE_DIALOG);
    image->set_pixel_size(36);
    // A symbolic icon is drawn in the widget's text colour, so this tints the picture.
    image->override_color(Gdk::RGBA(colour));
    tile->pack_start(*image, Gtk::PACK_SHRINK);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    auto* captionLabel = Gtk::manage(new WholeWordsLabel(caption));
    captionLabel->set_name("weather-caption");
    captionLabel->set_xalign(0);
    // The column may be narrower than "Windgeschwindigkeit" in a small window: the word is drawn
    // smaller there, whole.
    captionLabel->set_max_width_chars(1);
    addWidgetCss(*captionLabel, "label { color: #9E9E9E; }");
    texts->pack_start(*captionLabel, Gtk::PACK_SHRINK);
    value.set_xalign(0);
    // A condition such as "Leicht bewölkt" wraps between its words in a narrow column.
    value.set_max_width_chars(1); // its width comes from the column, not from the text
    addWidgetCss(value, "label { color: #FFFFFF; font-size: 20px; font-weight: bold; }");
    texts->pack_start(value, Gtk::PACK_SHRINK);
    tile->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    return tile;
}

Gtk::Widget* TacticMonitorView::buildMeteo() {
    auto* meteo = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    meteo->set_name("meteo");
    meteo->set_margin_end(8); // its texts keep off the window's edge
    meteo->pack_start(*whiteLabel("<b>METEO LIVE</b>"), Gtk::PACK_SHRINK);
    staleNote_.set_name("weather-stale");
    staleNote_.set_xalign(0);
    addWidgetCss(staleNote_, "label { color: #9E9E9E; font-size: 11px; }");
    staleNote_.set_no_show_all(true);
    meteo->pack_start(staleNote_, Gtk::PACK_SHRINK);
    weatherOffline_.set_name("weather-offline");
    weatherOffline_.set_text(SituationFeed::kWeatherUnavailable);
    weatherOffline_.set_xalign(0);
    addWidgetCss(weatherOffline_, "label { color: #FF8A65; font-weight: bold; }");
    weatherOffline_.set_no_show_all(true);
    meteo->pack_start(weatherOffline_, Gtk::PACK_SHRINK);
    meteo->pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    temperature_.set_name("weather-temperature");
    condition_.set_name("weather-condition");
    wind_.set_name("weather-wind");
    // A default set of texts fills the tiles until the feed reports. Without a web service they
    // stay for good.
    const WeatherTexts initial;
    temperature_.set_text(initial.temperature);
    condition_.set_text(initial.condition);
    wind_.set_text(initial.wind);
    meteo->pack_start(*weatherTile("feldora-thermometer-symbolic", "#FF9800", "Temperatur", temperature_),
                      Gtk::PACK_SHRINK);
    meteo->pack_start(*weatherTile("feldora-cloud-symbolic", "#42A5F5", "Lage", condition_),
                      Gtk::PACK_SHRINK);
    meteo->pack_start(*weatherTile("feldora-wind-symbolic", "#26A69A", "Windgeschwindigkeit", wind_),
                      Gtk::PACK_SHRINK);
    return meteo;
}

void TacticMonitorView::showWeather() {
    if (!feed_) {
        return;
    }
    temperature_.set_text(feed_->weather().temperature);
    condition_.set_text(feed_->weather().condition);
    wind_.set_text(feed_->weather().wind);
    const std::string note = feed_->staleNote();
    staleNote_.set_text(note);
    staleNote_.set_visible(!note.empty());
    weatherOffline_.set_visible(feed_->weatherUnavailable());
    if (map_ && feed_->radarTemplate()) {
        // The radar layer is added once, over the street map, when the feed first has a template.
        // Later templates are put into the same layer, so repeated calls from the timer do not
        // pile up layers.
        if (map_->layer("radar")) {
            map_->setLayerTemplate("radar", *feed_->radarTemplate());
        } else {
            map::TileLayer radar;
            radar.id = "radar";
            radar.urlTemplate = *feed_->radarTemplate();
            radar.opacity = 0.6;
            radar.minZoom = 1;
            radar.maxZoom = 10;
            radar.keepOnDisk = false;
            map_->addTileLayer(radar);
        }
    }
}

void TacticMonitorView::showForces(const Incident& incident) {
    std::vector<Unit> units = boundUnitsOf(incident.id(), shownUnitList());
    // Units with the same status keep the order they came in: statuses 4, 3, 4 become 3, 4, 4,
    // with the two fours in their old sequence. Chips of equal status therefore do not swap places
    // between redraws.
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
        return fmsNumber(a.currentStatus()) < fmsNumber(b.currentStatus());
    });
    // Compared after sorting, as the chips stand. The flag matters for the first call: an incident
    // without units would equal the still empty shownUnits_, and the text for no vehicles would
    // never appear.
    if (forcesBuilt_ && units == shownUnits_) {
        return;
    }
    forcesBuilt_ = true;
    shownUnits_ = units;
    deleteAllChildren(forces_);
    for (const Unit& u : units) {
        auto* chip = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        chip->set_name("force-chip");
        addWidgetCss(*chip, "box { background-color: " + cssColour(fmsColor(u.currentStatus())) +
                                "; border-radius: 16px; padding: 4px 6px 4px 12px; }");
        // The call sign wraps between its words in a window narrower than the chip would be.
        Gtk::Label* name = whiteLabel("<b>" + esc(u.callsign()) + "</b>");
        name->set_name("force-callsign");
        chip->pack_start(*name, Gtk::PACK_SHRINK);
        chip->pack_start(*Gtk::manage(new StatusBadge(u.currentStatus(), 10, 0x59000000)), Gtk::PACK_SHRINK);
        // Gives assistive technology the call sign and the status number together, as one name for
        // the chip.
        setAccessibleName(*chip, u.callsign() + " - Status " + std::to_string(fmsNumber(u.currentStatus())));
        forces_.add(*chip);
    }
    forces_.show_all();
    noForces_.set_visible(units.empty());
}

void TacticMonitorView::showChronicle(const Incident& incident) {
    // Set as plain text, so unlike the chips' markup it needs no escaping.
    chronicleTitle_.set_text("EINSATZTAGEBUCH - " + incident.incidentNumber() + " (" +
                             shownText(incident.keyword(), kMaxKeywordChars) + ")");
    chronicleAddress_.set_text(shownText(incident.address(), kMaxAddressChars));
    chronicleList_.show(incident);
}

void TacticMonitorView::redraw() {
    // Comes before the incident is chosen, so a moved station is taken over even while the waiting
    // text shows.
    followHome();
    const Incident* incident = shownIncident();
    if (!incident) {
        stack_.set_visible_child("waiting");
        // Forgetting the incident makes the next one count as new, even if the same one returns,
        // so its map is framed again.
        lastShownId_.reset();
        shownPin_.reset();
        return;
    }
    stack_.set_visible_child("content");
    showForces(*incident);
    showChronicle(*incident);
    const std::optional<IncidentPosition> pin = incident->position();
    // Compares the position as well as the id, because an incident can appear before its position
    // is known. Redraws that change neither leave the map's view alone.
    if (lastShownId_ != incident->id() || pin != shownPin_) {
        lastShownId_ = incident->id();
        shownPin_ = pin;
        // Another incident or its position found: the station and the incident's pin, framed
        // together once this frame is drawn (the station alone while the position is unknown).
        if (map_ && feed_) {
            // Framing needs the map's real size, which it may not have until the content page has
            // been laid out. The home is read when the call runs, so a station moved in between is
            // the one shown.
            Glib::signal_idle().connect_once([this, watch = alive_.watch()] {
                if (watch) {
                    showHome(feed_->home());
                }
            });
        }
    }
}

} // namespace feldora
