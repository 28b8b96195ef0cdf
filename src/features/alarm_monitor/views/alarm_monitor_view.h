// The wall screen of unit statuses, with the alarm overlay on top.
#pragma once

#include "core/rules/alarm_check.h"
#include "core/store/incident_commands.h"
#include "ui/screen_context.h"
#include "ui/widgets/drawn_items.h"
#include "ui/widgets/text_layouts.h"
#include "ui/widgets/wall_screen.h"

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>

#include <map>
#include <optional>
#include <set>

namespace feldora {

// The status board: one card per unit, drawn by the widget itself.
// Every card is an accessible child of the board, named by call sign and status line.
class UnitBoard : public Gtk::DrawingArea {
public:
    static constexpr double kMaxCardWidth = 420, kRatio = 2.3, kGap = 16;
    // The least a card's content is drawn of its own size before the cards go a page at a time.
    static constexpr double kMinContentScale = 0.6;
    // A page at a time, a card's texts stay at least this large.
    static constexpr double kPagedContentScale = 0.8;
    UnitBoard();
    ~UnitBoard() override;
    void setData(std::vector<Unit> sortedUnits, std::vector<Incident> incidents);
    // The time the board's "seit" counts to: a played moment, or none for the clock.
    void setClock(std::optional<DateTime> at) { clock_ = at; }
    // The speak-request symbol's opacity; repaints only the symbols.
    void setBlink(double value);
    size_t cardCount() const { return units_.size(); }
    bool hasSpeakRequest() const;
    // The texts a card shows (for the screen tests): call sign, "type  •  seit mm:ss", incident
    // line (or empty), status line.
    std::vector<std::string> cardTexts(size_t index) const;

    // Where card `index` is drawn, in the widget's pixels.
    struct Box {
        double x, y, width, height;
    };
    Box cardBox(size_t index) const;

    // A text of a card as laid out into its place (layout coordinates at 1280 × 720).
    struct PlacedText {
        std::string markup;
        Box place;
        TextFit fit;
    };
    // The call sign and the status line of card `index`, fitted into their places.
    std::vector<PlacedText> placedTexts(size_t index, double scale);
    // The cards shown at once (all of them, or a page of them when even small cards do not all
    // fit), the first of them, and the "+ N weitere" line below a page (empty when all are shown).
    size_t cardsPerPage(double scale);
    size_t firstShown(double scale);
    std::string moreText(double scale);
    // Shows the next page of cards when they do not all fit.
    void nextPage();

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    // Where card `index` stands in the board's layout at 1280 × 720 (drawn scaled by wallScale);
    // a card on another page stands where it would on its own page.
    Box layoutBox(size_t index, double scale) const;
    // How the cards fill the board: columns, a card's size, its content's scale, and how many are
    // shown at once. As large as the width gives them where they all fit in the height; else more
    // columns and the content smaller (wrapped call signs never cut); else a page at a time.
    struct Arrangement {
        int columns = 1;
        double cardW = 0, cardH = 0, k = 1;
        size_t perPage = 0; // 0: all are shown
    };
    const Arrangement& arrangement(double scale) const;
    Arrangement arrange(double width, double height) const;
    Box slotBox(size_t slot, const Arrangement& a) const;
    // Where the "+ N weitere" line is drawn, in the widget's pixels.
    Box moreBox(double scale) const;
    // Whether drawn item `index` (a card, or after them the "+ N weitere" line) is shown now.
    bool shownNow(size_t index, double scale);
    // The call sign and the status line in a card of cardW × cardH at (0, 0), in its own units.
    std::vector<PlacedText> localTexts(size_t index, double cardW, double cardH) const;
    static std::string callsignMarkup(const std::string& callsign);
    static std::string statusMarkup(const std::string& status);
    // The height a card's content needs at width `w` (in the content's own units), and the scale
    // its call sign takes there (1 unless one of its words is wider than the place).
    std::pair<double, double> contentNeeds(double w) const;
    void exposeCards();

    DateTime now() const { return clock_.value_or(DateTime::now()); }

    std::vector<Unit> units_;
    std::vector<Incident> incidents_;
    std::optional<DateTime> clock_;
    double blink_ = 1;
    double drawnBlink_ = 1;
    unsigned page_ = 0;
    sigc::connection pageTimer_;
    std::vector<std::string> longest_;  // call signs, longest first
    std::vector<std::string> statuses_; // the status lines the cards show
    bool anyIncidentLine_ = false;
    mutable std::string arrangedFor_;
    mutable Arrangement arrangement_;
    mutable TextLayouts texts_{*this};
};

// The alarm cards over the board; the alarm check decides which are due. Every card shown is an
// accessible child ("EINSATZALARM", keyword, address, units).
class AlarmOverlayManager : public Gtk::DrawingArea {
public:
    explicit AlarmOverlayManager(WindowChannel channel);
    ~AlarmOverlayManager() override;
    // New lists from the host: runs the alarm check. The radio channels name a card's channel.
    void update(const std::vector<Incident>& incidents, const std::vector<Unit>& sortedUnits,
                const std::vector<RadioChannel>& channels = {});
    std::vector<Incident> displayedAlarms() const { return shownAlarms(); }
    // A played moment (a debriefing): the cards are those the monitors showed then, and nothing is
    // announced; none goes back to the live alarms.
    void setPlayback(std::optional<DateTime> at);
    // Takes every card down (a screen whose link to the master dropped: its alarms may be stale).
    void dismissAll();
    double pulse() const { return pulse_; }
    // The glow's blur radius; repaints only the glow around each card, not the card or the board.
    void setPulse(double blurRadius);
    // How far the glow reaches beyond a card at most.
    static constexpr double kMaxGlow = 24 + 24 / 3.0 + 2;
    // Seconds a card shows one page of its units when they do not all fit.
    static constexpr unsigned kPageSeconds = 5;
    // A card's content lower than this (in its own units, four cards on the screen) sets its lines
    // closer and its tiles smaller.
    static constexpr double kCompactBelow = 400;
    // The least size of the tiles' texts, of their own, at which all units are shown at once
    // rather than a page at a time in larger tiles.
    static constexpr double kEasilyRead = 0.45, kEasilyReadLow = 0.7;

    // A text drawn on card `card`, as the card lays it out now: its full text (the accessible
    // name), where it is drawn in the widget's pixels (none while it is on another page of the
    // units) and its place.
    struct CardText {
        std::string name;
        std::optional<DrawnArea> area;
        UnitBoard::Box place; // in the widget's pixels
        TextFit fit;
    };
    std::vector<CardText> cardTexts(size_t card);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    using Box = UnitBoard::Box;
    // Where the cards go when `count` are due (at most four are drawn), in the layout at
    // 1280 × 720 (drawn scaled by `scale`, wallScale).
    std::vector<Box> cardBoxes(size_t count, double scale) const;
    // Draws the card (or, without `cr`, only lays it out) and returns its texts in layout
    // coordinates.
    std::vector<CardText> _buildAlarmCard(const Cairo::RefPtr<Cairo::Context>& cr, const Incident& incident,
                                          double x, double y, double w, double h);
    struct CardContent {
        std::vector<CardText> texts;
        bool allUnitsShown = true;
        size_t capacity = 0;  // unit tiles that fit
        bool linesFit = true; // the lines above the tiles fit the card
        double tileScale = 1; // of the tiles' texts
        bool low = false;     // laid out as a low card
    };
    // The card's content laid out in a card of w × h at (0, 0), drawn when there is a context.
    CardContent _layCardContent(const Cairo::RefPtr<Cairo::Context>& cr, const Incident& incident, double w,
                                double h);
    // When the incident's alarm runs since: its launch in the chronicle, else when this screen
    // first showed it.
    DateTime alarmTime(const Incident& incident);
    // The accessible cards follow the alarms that are due.
    void exposeCards();
    std::vector<Incident> shownAlarms() const;
    DateTime now() const { return clock_.value_or(DateTime::now()); }

    std::optional<DateTime> clock_;

    AlarmWatch watch_;
    std::map<std::string, sigc::connection> timers_;
    std::vector<Incident> incidents_;
    std::vector<Unit> units_;
    std::vector<RadioChannel> channels_;
    // Units bound when a card came up: others bound while it shows are marked new.
    std::map<std::string, std::set<std::string>> firstUnits_;
    std::map<std::string, DateTime> shownSince_;
    unsigned page_ = 0;
    std::map<std::string, double> contentScales_; // by incident, card size and number of units
    sigc::connection pageTimer_;
    double pulse_ = 4;
    double drawnPulse_ = 4;
    TextLayouts texts_{*this};
};

class AlarmMonitorView : public Gtk::Box {
public:
    explicit AlarmMonitorView(ScreenContext context);
    ~AlarmMonitorView() override;

    UnitBoard& board() { return board_; }
    AlarmOverlayManager& overlay() { return overlay_; }
    const WallScreen& wallScreen() const { return wall_; }
    void redraw();

    // Whether the frame clock drives the screen now (only while something on it moves).
    bool animating() const { return tickId_ != 0; }

private:
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    void animateWhileSomethingMoves();
    // The overlay's alarm check on the store's lists (the board stays as drawn).
    void checkAlarms();

    ScreenContext context_;
    WallScreen wall_; // F11 full screen on the wall
    Gtk::Label title_;
    Gtk::Overlay layers_;
    Gtk::Stack body_;
    Gtk::Label empty_;
    UnitBoard board_;
    AlarmOverlayManager overlay_;
    sigc::connection storeConnection_;
    sigc::connection playedConnection_;
    sigc::connection secondTimer_;
    guint tickId_ = 0;
};

} // namespace feldora
