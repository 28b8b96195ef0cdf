// The situation around the focused incident on a wall screen: its units with their radio status,
// its chronicle (newest first), a street map with the station and the incident's pin (once any
// window has found its address) and the rain radar, and the current weather at the station.
#pragma once

#include "core/services/situation_feed.h"
#include "ui/screen_context.h"
#include "ui/widgets/chronicle_list.h"
#include "ui/widgets/map_view.h"
#include "ui/widgets/page_header.h"
#include "ui/widgets/wall_screen.h"
#include "ui/widgets/whole_words_label.h"

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace feldora {

class TacticMonitorView : public Gtk::Box {
public:
    explicit TacticMonitorView(ScreenContext context,
                               SituationFeed::Clock clock = SituationFeed::mainLoopClock());
    ~TacticMonitorView() override;

    // The incident shown: the focused one, else the store's active one; when that one is closed
    // or gone, the running incident taken over last; null when there is none.
    const Incident* shownIncident() const;
    // The lists shown: a debriefing's played moment, else the store's.
    const std::vector<Incident>& shownIncidents() const;
    const std::vector<Unit>& shownUnitList() const;
    SituationFeed* feed() const { return feed_.get(); }
    MapView* mapView() const { return map_; }
    const WallScreen& wallScreen() const { return wall_; }

private:
    void redraw();
    void buildContent();
    Gtk::Widget* buildMeteo();
    Gtk::Widget* weatherTile(const char* icon, const char* colour, const char* caption,
                             WholeWordsLabel& value);
    void showForces(const Incident& incident);
    void showChronicle(const Incident& incident);
    void showWeather();
    // The station, and the shown incident's pin where its position is known, framed together.
    void showHome(const map::LatLng& home);
    void frameMap();
    void followHome();
    static std::pair<std::string, std::string>
    homeSettingsOf(const std::map<std::string, std::string>& settings);

    ScreenContext context_;
    WallScreen wall_;
    std::unique_ptr<SituationFeed> feed_;
    PageHeader header_;
    Gtk::Stack stack_;
    Gtk::EventBox waiting_;
    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::FlowBox forces_;
    WholeWordsLabel noForces_;
    Gtk::Grid panels_;
    WholeWordsLabel chronicleTitle_;
    WholeWordsLabel chronicleAddress_;
    Gtk::ScrolledWindow chronicleScroller_;
    // Newest first, the time in red above each message.
    ChronicleList chronicleList_{
        {.timeFormat = "HH:mm:ss",
         .newestFirst = true,
         .timeAbove = true,
         .separators = true,
         .wholeWords = true,
         .messageCss = "color: #FFFFFF;",
         .timeCss = "color: #FF5252; font-weight: bold;",
         .emptyMarkup = "<span foreground='#9E9E9E'>Keine Logeinträge vorhanden.</span>"}};
    MapView* map_ = nullptr;
    WholeWordsLabel staleNote_;
    WholeWordsLabel weatherOffline_;
    WholeWordsLabel temperature_;
    WholeWordsLabel condition_;
    WholeWordsLabel wind_;
    std::pair<std::string, std::string> shownHomeSettings_; // "home_lat", "home_lon" as shown
    std::optional<std::string> lastShownId_;
    std::optional<IncidentPosition> shownPin_;
    std::vector<Unit> shownUnits_;
    bool forcesBuilt_ = false;
    sigc::connection storeConnection_;
    sigc::connection playedConnection_;
    sigc::connection feedConnection_;
    sigc::connection staleTimer_;
    LifetimeToken alive_;
};

} // namespace feldora
