/*
 * Draws the wall screen: a board of unit cards and, over it, the cards of running alarms. Signals
 * of the store or the played state lead to redraw, which picks the live or the played lists and
 * hands them to UnitBoard::setData and AlarmOverlayManager::update. Both widgets compute in layout
 * units of a 1280 × 720 screen and multiply by wallScale for pixels. Measuring and drawing go
 * through the same layout functions, and the drawn items given to setDrawnItems are renewed when
 * data, size or page change. A frame clock callback feeds blink and glow, which repaint small
 * areas instead of the whole screen.
 */
#include "features/alarm_monitor/views/alarm_monitor_view.h"

#include "ui/widgets/drawn_items.h"

#include "core/constants/window_config.h"
#include "core/records/text_limits.h"
#include "core/rules/playback_rules.h"
#include "platform/util/log.h"
#include "platform/util/text.h"
#include "ui/theme/colours.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace feldora {

namespace {

// Leaves a closed path for the caller to fill, stroke or clip. The new sub-path keeps cairo from
// joining the first arc to an earlier current point; the four arcs run clockwise from the top
// right corner, and cairo adds the straight sides between them.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

// Whether the part to be drawn reaches into the rectangle (in the context's user coordinates).
bool clipReaches(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h) {
    // Cairo gives the clip as rectangles in user space, so x, y, w and h are compared in the units
    // the context is scaled to. A clip that is no set of rectangles (a rounded one, say) gives an
    // error status, and the answer stays true: better drawn once too often than left out.
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr->cobj());
    bool reaches = true;
    if (list->status == CAIRO_STATUS_SUCCESS) {
        reaches = false;
        for (int i = 0; i < list->num_rectangles && !reaches; ++i) {
            const cairo_rectangle_t& r = list->rectangles[i];
            // Strict comparisons: a rectangle that merely touches the edge does not count as
            // reaching in.
            reaches = r.x < x + w && r.x + r.width > x && r.y < y + h && r.y + r.height > y;
        }
    }
    // The list belongs to this function and is released on the error path as well.
    cairo_rectangle_list_destroy(list);
    return reaches;
}

// Names and free text go into Pango markup, where a bare "&" or "<" would make the whole string
// invalid; what comes from records passes through here first.
std::string esc(const std::string& s) {
    return Glib::Markup::escape_text(s);
}

std::uint32_t stripeColour(FmsStatus s) {
    switch (s) {
    case FmsStatus::status1ReadyRadio:
    case FmsStatus::status2ReadyStation:
        return 0x2ECC71;
    case FmsStatus::status6OutOfService:
        return 0xE74C3C;
    default:
        return 0xF1C40F;
    }
}

} // namespace

// ---- board ----------------------------------------------------------------------------------

UnitBoard::UnitBoard() : Glib::ObjectBase("FeldoraUnitBoard") {
    // The first callback places a whole card, the second one text on it. The item index is the
    // unit's index in units_, and the index just past the last unit is the "+ n weitere" item, in
    // the order exposeCards lists them. No area means the item exists but is not on the present
    // page.
    exposeDrawnItems(
        *this,
        [this](size_t index) -> std::optional<DrawnArea> {
            const double scale = wallScale(*this);
            if (!shownNow(index, scale)) {
                return std::nullopt;
            }
            const Box box = index < units_.size() ? cardBox(index) : moreBox(scale);
            return DrawnArea{int(box.x), int(box.y), int(box.width), int(box.height)};
        },
        [this](size_t index, size_t part) -> std::optional<DrawnArea> {
            const double scale = wallScale(*this);
            if (index >= units_.size() || !shownNow(index, scale)) {
                return std::nullopt;
            }
            const std::vector<PlacedText> texts = placedTexts(index, scale);
            if (part >= texts.size()) {
                return std::nullopt;
            }
            const PlacedText& t = texts[part];
            // Position rounded down and size rounded up, so that fractions of a pixel do not shave
            // the text's area. fit.left shifts the area to where an aligned text really begins
            // within its place.
            return DrawnArea{int(std::floor((t.place.x + t.fit.left) * scale)),
                             int(std::floor(t.place.y * scale)), int(std::ceil(t.fit.width * scale)),
                             int(std::ceil(t.fit.height * scale))};
        });
    // Another size arranges the cards anew: whether they are shown a page at a time follows.
    signal_size_allocate().connect([this](Gtk::Allocation&) { exposeCards(); });
    // Runs for the widget's whole life; nextPage returns at once while the cards fit on one page.
    pageTimer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            nextPage();
            return true;
        },
        AlarmOverlayManager::kPageSeconds);
}

// The timer's callback holds a bare `this`, so it must not outlive the board.
UnitBoard::~UnitBoard() {
    pageTimer_.disconnect();
}

// Gives the height a card of width w needs and the smallest scale its texts are shrunk to, both in
// the card's own units before the factor k. The sum has to follow the vertical steps of localTexts
// and on_draw: with a call sign 30 high it is 12 + 30 + 4 + 28 + 24 + 8 = 106, or 134 when a unit
// has an incident line.
std::pair<double, double> UnitBoard::contentNeeds(double w) const {
    const double tw = w - 44;
    double callsignH = 0, callsignScale = 1;
    // The longest call signs stand for all: a shorter one never wraps into more lines.
    for (const std::string& c : longest_) {
        // The 30 keeps the call sign clear of the ☎ symbol: the text ends at 28 + (w - 44) - 30 =
        // w - 46 and the symbol starts at w - 44. The height of 1000 is generous on purpose, so
        // that the width decides how the text is wrapped or shrunk.
        const TextFit fit = texts_.fit(callsignMarkup(c), tw - 30, 1000);
        callsignH = std::max(callsignH, fit.height);
        callsignScale = std::min(callsignScale, fit.scale);
    }
    // The status lines at the bottom, at their size where the card is wide enough.
    for (const std::string& status : statuses_) {
        callsignScale =
            std::min(callsignScale, texts_.fit(statusMarkup(status), tw, 24, 0.5, Pango::ALIGN_RIGHT).scale);
    }
    // Call sign, type line, incident line (where a unit has one), status line.
    return {12 + callsignH + 4 + 28 + (anyIncidentLine_ ? 28 : 0) + 24 + 8, callsignScale};
}

// Tries three things in turn: cards at natural size, then shrunk cards that still show every unit,
// then pages. In the result, perPage 0 means no paging; otherwise it is the number of unit cards
// on a page, without the place kept for the "more" text.
UnitBoard::Arrangement UnitBoard::arrange(double width, double height) const {
    // An empty board counts as one card, so that the row arithmetic below does not work with zero
    // rows.
    const size_t n = std::max<size_t>(1, units_.size());
    auto cardWidth = [&](int columns) {
        return std::min(kMaxCardWidth, (width - kGap * (columns + 1)) / columns);
    };
    auto rowsOf = [&](int columns) {
        // Division rounded up: 7 units in 3 columns give (7 + 2) / 3 = 3 rows.
        return (n + size_t(columns) - 1) / size_t(columns);
    };
    // As wide as the width gives them, as high as their ratio (or their content) asks.
    Arrangement natural;
    // The fewest columns that fill the width without a card wider than kMaxCardWidth. If the gap
    // were 10 and the widest card 300, a width of 1280 would give 1270 / 310 = 4.1, so 5 columns
    // of (1280 - 60) / 5 = 244 each.
    natural.columns = std::max(1, int(std::ceil((width - kGap) / (kMaxCardWidth + kGap))));
    natural.cardW = cardWidth(natural.columns);
    const auto [need, callsignScale] = contentNeeds(natural.cardW);
    natural.cardH = std::max(natural.cardW / kRatio, need);
    // The half unit absorbs rounding. A call sign or status that had to be shrunk also rules the
    // natural form out, even where the height is enough.
    if (kGap + double(rowsOf(natural.columns)) * (natural.cardH + kGap) <= height + 0.5 &&
        callsignScale >= 1) {
        return natural;
    }
    // Else the cards share the height: more columns and their content smaller, as large as it
    // stays where every card fits.
    std::optional<Arrangement> best;
    double bestSize = 0;
    // More columns than units would leave empty places and narrower cards for nothing, so the
    // search ends at n.
    for (int columns = natural.columns; columns <= natural.columns + 4 && size_t(columns) <= n; ++columns) {
        const double cardW = cardWidth(columns);
        const double rowH = (height - kGap * double(rowsOf(columns) + 1)) / double(rowsOf(columns));
        if (cardW < 80 || rowH < 40) {
            continue;
        }
        // Each step lays the content out in a card of cardW / k and shrinks the result by k, so a
        // smaller k gives the texts more room to the side as well. The small tolerance keeps the
        // last step in despite the error that repeated subtraction of 0.1 builds up.
        for (double k = 1.0; k > kMinContentScale - 1e-9; k -= 0.1) {
            const auto [kNeed, kScale] = contentNeeds(cardW / k);
            if (kNeed * k > rowH + 0.5) {
                continue;
            }
            // k * kScale is the size the texts really end up with: content at 0.8 with unshrunk
            // texts beats content at 1.0 whose call sign had to go down to 0.7. On a tie the
            // earlier candidate, with fewer columns, stays.
            if (k * kScale > bestSize + 1e-6) {
                bestSize = k * kScale;
                // A card takes no more than its row and no more than its ratio or content asks, so
                // spare height stays free below the cards instead of stretching them.
                best = Arrangement{columns, cardW, std::min(rowH, std::max(cardW / kRatio, kNeed * k)), k, 0};
            }
            break; // the largest content for these columns
        }
    }
    if (best) {
        return *best;
    }
    // Not even then: a page at a time, the last place saying how many more there are; as many
    // on a page as cards whose texts stay near their own size take.
    auto perPageOf = [&](const Arrangement& a) {
        // One place of the page is given to the "more" text: 4 columns and 3 rows hold 11 units.
        // At least one row and one unit remain however low the window is, since firstShown divides
        // by perPage.
        const double rows = std::max(1.0, std::floor((height - kGap) / (a.cardH + kGap)));
        return std::max<size_t>(1, size_t(a.columns) * size_t(rows) - 1);
    };
    Arrangement paged = natural;
    paged.perPage = perPageOf(paged);
    for (int columns = natural.columns; columns <= natural.columns + 4; ++columns) {
        const double cardW = cardWidth(columns);
        if (cardW < 80) {
            continue;
        }
        for (double k = 1.0; k > kPagedContentScale - 1e-9; k -= 0.1) {
            const auto [kNeed, kScale] = contentNeeds(cardW / k);
            // Here readability is the limit and the number of cards is what is sought, the reverse
            // of the search above.
            if (k * kScale < kPagedContentScale - 1e-6) {
                continue;
            }
            Arrangement a{columns, cardW, std::max(cardW / kRatio, kNeed * k), k, 0};
            a.perPage = perPageOf(a);
            // Strictly more cards are needed to replace the choice, so among equals the one with
            // fewer columns and larger content wins.
            if (a.perPage > paged.perPage) {
                paged = a;
            }
        }
    }
    return paged;
}

// Cached, because the layout measures many texts and is asked for several times in a single frame.
// The reference points to the one stored arrangement, which a later call with another size or
// other data overwrites, so don't keep it across such a change.
const UnitBoard::Arrangement& UnitBoard::arrangement(double scale) const {
    const int width = int(get_allocated_width() / scale), height = int(get_allocated_height() / scale);
    // The key names what arrange and contentNeeds read: size, number of units, incident line, call
    // signs and statuses. Anything new that influences the layout has to be added here, or the
    // board keeps an arrangement made for other data.
    std::string key = std::to_string(width) + ' ' + std::to_string(height) + ' ' +
                      std::to_string(units_.size()) + (anyIncidentLine_ ? " i" : " -");
    for (const std::string& c : longest_) {
        // The separator characters keep neighbouring texts apart, so that "A", "BC" and "AB", "C"
        // give different keys.
        key += '\x1f' + c;
    }
    for (const std::string& c : statuses_) {
        key += '\x1e' + c;
    }
    if (key != arrangedFor_) {
        arrangedFor_ = key;
        arrangement_ = arrange(width, height);
    }
    return arrangement_;
}

size_t UnitBoard::firstShown(double scale) {
    const size_t perPage = arrangement(scale).perPage;
    if (perPage == 0 || units_.empty()) {
        return 0;
    }
    const size_t pages = (units_.size() + perPage - 1) / perPage;
    // page_ just counts up and is brought into range here, so it needs no reset when units come or
    // go. With 25 units and 11 on a page there are 3 pages; page_ 4 gives 4 % 3 = 1, so the first
    // card is unit 11.
    return perPage * (page_ % pages);
}

// The last page may be shorter: with 25 units and 11 on a page it starts at 22 and shows 3.
size_t UnitBoard::cardsPerPage(double scale) {
    const size_t perPage = arrangement(scale).perPage;
    return perPage == 0 ? units_.size() : std::min(perPage, units_.size() - firstShown(scale));
}

// Counts the units not on the present page, earlier pages included: 3 of 25 shown gives "+ 22
// weitere". Empty when nothing is left out, which callers take as "no such item".
std::string UnitBoard::moreText(double scale) {
    const size_t shown = cardsPerPage(scale);
    return shown >= units_.size() ? std::string() : "+ " + std::to_string(units_.size() - shown) + " weitere";
}

// The index equal to units_.size() stands for the "more" text and is shown exactly when that text
// is not empty.
bool UnitBoard::shownNow(size_t index, double scale) {
    if (index >= units_.size()) {
        return index == units_.size() && !moreText(scale).empty();
    }
    const size_t first = firstShown(scale);
    return index >= first && index < first + cardsPerPage(scale);
}

// Other cards are now the ones with an area, so the drawn items are set again together with the
// repaint.
void UnitBoard::nextPage() {
    if (arrangement(wallScale(*this)).perPage == 0) {
        return;
    }
    ++page_;
    exposeCards();
    queue_draw();
}

// The slot after a full page's last card. It stays there on a shorter last page too, so the text
// does not jump from page to page. The result is in pixels, unlike slotBox.
UnitBoard::Box UnitBoard::moreBox(double scale) const {
    const Arrangement& a = arrangement(scale);
    const Box box = slotBox(a.perPage, a);
    return {box.x * scale, box.y * scale, box.width * scale, box.height * scale};
}

// Used both for measuring in contentNeeds and for placing in localTexts; different markup in the
// two would make the computed card size wrong for the text drawn.
std::string UnitBoard::statusMarkup(const std::string& status) {
    return "<b>" + esc(status) + "</b>";
}

std::string UnitBoard::callsignMarkup(const std::string& callsign) {
    return "<b><span size='x-large'>" + esc(callsign) + "</span></b>";
}

// Gives the call sign first and the status second, in the card's own units. on_draw reads them by
// these positions, and exposeCards names the parts in the same order.
std::vector<UnitBoard::PlacedText> UnitBoard::localTexts(size_t index, double cardW, double cardH) const {
    const std::vector<std::string> t = cardTexts(index);
    const double tx = 28, tw = cardW - 44;
    // The status line at the bottom, the call sign in what the lines between leave it: wrapped
    // or smaller, never cut.
    const std::string status = statusMarkup(t[3]);
    const TextFit statusFit = texts_.fit(status, tw, 24, 0.5, Pango::ALIGN_RIGHT);
    const double statusY = cardH - 8 - statusFit.height;
    const double below = 28 + (t[2].empty() ? 0 : 28);
    const double callsignH = std::max(16.0, statusY - 4 - below - 12);
    const std::string callsign = callsignMarkup(t[0]);
    return {{callsign, {tx, 12, tw - 30, callsignH}, texts_.fit(callsign, tw - 30, callsignH)},
            {status, {tx, statusY, tw, 24}, statusFit}};
}

// Turns localTexts into layout units of the whole board: sizes are divided by k to lay the card
// out and multiplied by k afterwards. With k 0.8 and a card at x 100, a text at 28 lands at 100 +
// 22.4 = 122.4. The factor to pixels is still to be applied by the caller.
std::vector<UnitBoard::PlacedText> UnitBoard::placedTexts(size_t index, double scale) {
    const Box box = layoutBox(index, scale);
    const double k = arrangement(scale).k;
    std::vector<PlacedText> texts = localTexts(index, box.width / k, box.height / k);
    for (PlacedText& t : texts) {
        t.place = {box.x + t.place.x * k, box.y + t.place.y * k, t.place.width * k, t.place.height * k};
        t.fit.left *= k;
        t.fit.width *= k;
        t.fit.height *= k;
    }
    return texts;
}

// In pixels, for the drawn item areas; layoutBox gives the same card in layout units, which is
// what drawing on the scaled context needs.
UnitBoard::Box UnitBoard::cardBox(size_t index) const {
    const double scale = wallScale(*this);
    const Box box = layoutBox(index, scale);
    return {box.x * scale, box.y * scale, box.width * scale, box.height * scale};
}

// Places are filled row by row: with 4 columns, slot 5 is the second place of the second row.
UnitBoard::Box UnitBoard::slotBox(size_t slot, const Arrangement& a) const {
    const size_t columns = size_t(a.columns);
    return {kGap + double(slot % columns) * (a.cardW + kGap),
            kGap + double(slot / columns) * (a.cardH + kGap), a.cardW, a.cardH};
}

// While paging, a unit's place depends on its position within its page, whether or not that page
// is the one shown; callers check shownNow or stay within the page.
UnitBoard::Box UnitBoard::layoutBox(size_t index, double scale) const {
    const Arrangement& a = arrangement(scale);
    return slotBox(a.perPage == 0 ? index : index % a.perPage, a);
}

// Takes the units in the order they are to appear. Both lists are stored first, because cardTexts,
// used further down and in exposeCards, reads them.
void UnitBoard::setData(std::vector<Unit> sortedUnits, std::vector<Incident> incidents) {
    units_ = std::move(sortedUnits);
    incidents_ = std::move(incidents);
    // The longest call signs decide how large the cards' content can be.
    std::vector<const std::string*> byLength;
    anyIncidentLine_ = false;
    for (const Unit& u : units_) {
        // Pointers into units_, valid because the list is not touched again before the texts are
        // copied into longest_.
        byLength.push_back(&u.callsign());
        anyIncidentLine_ = anyIncidentLine_ || u.assignedIncidentId().has_value();
    }
    const size_t kept = std::min<size_t>(6, byLength.size());
    // Only the first `kept` places need an order, so the whole list is not sorted. Length is
    // counted in characters, not bytes, so that umlauts do not make a call sign count as longer.
    std::partial_sort(
        byLength.begin(), byLength.begin() + long(kept), byLength.end(),
        [](const std::string* a, const std::string* b) { return charCount(*a) > charCount(*b); });
    longest_.clear();
    for (size_t i = 0; i < kept; ++i) {
        longest_.push_back(*byLength[i]);
    }
    std::set<std::string> statuses;
    for (size_t i = 0; i < units_.size(); ++i) {
        statuses.insert(cardTexts(i)[3]);
    }
    // The set drops repeated statuses and orders them, so contentNeeds measures each wording once
    // and a mere change in the order of units does not alter the key in arrangement.
    statuses_.assign(statuses.begin(), statuses.end());
    exposeCards();
    queue_draw();
}

// Lists every unit, also those on other pages, and adds the "more" item last, so that an item's
// index stays the unit's index the area callbacks expect. The parts are call sign, then status,
// matching localTexts.
void UnitBoard::exposeCards() {
    std::vector<DrawnItem> cards;
    cards.reserve(units_.size() + 1);
    for (size_t i = 0; i < units_.size(); ++i) {
        std::vector<std::string> t = cardTexts(i);
        std::string description = units_[i].vehicleType();
        if (!t[2].empty()) {
            description += ", " + t[2];
        }
        cards.push_back({t[0] + ", " + t[3], description, DrawnRole::panel, {{t[0], ""}, {t[3], ""}}});
    }
    const std::string more = moreText(wallScale(*this));
    if (!more.empty()) {
        cards.push_back({more, "", DrawnRole::label});
    }
    setDrawnItems(*this, cards);
}

// Looks at all units, not just those on the present page, so the blink clock also runs while the
// asking unit's page is away.
bool UnitBoard::hasSpeakRequest() const {
    return std::any_of(units_.begin(), units_.end(),
                       [](const Unit& u) { return u.currentStatus() == FmsStatus::status5RequestSpeak; });
}

// Four texts by position: call sign, type with the time in this status, incident line, status. The
// third is empty when the unit has no incident or its incident is not in the list. An index out of
// range throws, because of at().
std::vector<std::string> UnitBoard::cardTexts(size_t index) const {
    const Unit& u = units_.at(index);
    // Whole seconds, the rest cut off. A status stamped later than the present moment gives a
    // negative number, which is raised to 0 where the text is built.
    std::int64_t seconds = (now().micros() - u.statusTimestamp().micros()) / 1'000'000;
    std::string incidentLine;
    if (u.assignedIncidentId()) {
        for (const Incident& i : incidents_) {
            if (i.id() == *u.assignedIncidentId()) {
                incidentLine = i.incidentNumber() + " | " + shownText(i.keyword(), kMaxKeywordChars);
            }
        }
    }
    return {u.callsign(),
            u.vehicleType() + "  •  seit " +
                _formatDuration(std::chrono::seconds(std::max<std::int64_t>(0, seconds))),
            incidentLine,
            "STATUS " + std::to_string(fmsNumber(u.currentStatus())) + " - " +
                upperCase(std::string(fmsLabel(u.currentStatus())))};
}

void UnitBoard::setBlink(double value) {
    blink_ = value;
    // A step too small to see is not drawn.
    if (std::abs(blink_ - drawnBlink_) < 0.05) {
        // drawnBlink_ is left alone here, so that small steps add up: drawn at 0.50, a value of
        // 0.53 is passed over and 0.56 is drawn.
        return;
    }
    drawnBlink_ = blink_;
    // Only the symbols of the units that ask to speak blink.
    const double scale = wallScale(*this);
    const double k = arrangement(scale).k;
    for (size_t i = 0; i < units_.size(); ++i) {
        if (units_[i].currentStatus() == FmsStatus::status5RequestSpeak && shownNow(i, scale)) {
            const Box box = layoutBox(i, scale);
            // The area lies around the symbol that on_draw puts 44 from the right edge and 8 from
            // the top, with a small margin. The added pixel makes up for cutting the numbers to
            // int. If the symbol moves, this has to move with it.
            queue_draw_area(int((box.x + box.width - 46 * k) * scale), int((box.y + 6 * k) * scale),
                            int(42 * k * scale) + 1, int(48 * k * scale) + 1);
        }
    }
}

bool UnitBoard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    texts_.nextFrame();
    // Laid out at 1280 × 720, drawn as large as the wall screen is.
    const double scale = wallScale(*this);
    // Scaling comes before the clip is asked for, so that the clip's extents are in the same
    // layout units as the boxes.
    cr->scale(scale, scale);
    const double k = arrangement(scale).k;
    // Only the cards in the part to be drawn (the glow of an alarm card, a blinking symbol).
    double clipX1 = 0, clipY1 = 0, clipX2 = 0, clipY2 = 0;
    cr->get_clip_extents(clipX1, clipY1, clipX2, clipY2);
    const size_t first = firstShown(scale), count = cardsPerPage(scale);
    for (size_t i = first; i < first + count; ++i) {
        const Unit& u = units_[i];
        const auto [x, y, boxW, boxH] = layoutBox(i, scale);
        // Blink and glow invalidate small areas many times a second; skipping the cards outside
        // them saves laying out their texts on those frames.
        if (x > clipX2 || y > clipY2 || x + boxW < clipX1 || y + boxH < clipY1) {
            continue;
        }
        // The card's content in its own units, drawn `k` as large.
        const double cardW = boxW / k, cardH = boxH / k;
        auto t = cardTexts(i);
        cr->save();
        cr->translate(x, y);
        cr->scale(k, k);
        // The rounded path is filled and then becomes the clip, so the stripe drawn as a plain
        // rectangle gets the card's rounded corners. The clip, translation and factor k end with
        // the restore below, before the next card.
        roundedRect(cr, 0, 0, cardW, cardH, 10);
        setSourceColour(cr, 0x2D2D2D);
        cr->fill_preserve();
        cr->clip();
        setSourceColour(cr, stripeColour(u.currentStatus()));
        cr->rectangle(0, 0, 14, cardH);
        cr->fill();
        const double tx = 28, tw = cardW - 44;
        const std::vector<PlacedText> placed = localTexts(i, cardW, cardH);
        setSourceColour(cr, 0xFFFFFF);
        const PlacedText& callsign = placed[0];
        texts_.drawFitted(cr, callsign.markup, callsign.place.x, callsign.place.y, callsign.place.width,
                          callsign.place.height);
        // From here each line starts where the one above really ended, so a call sign that wraps
        // pushes type and incident line down. localTexts has already limited its height so that
        // the status at the bottom stays free.
        double ty = 12 + callsign.fit.height;
        setSourceColour(cr, 0xB0B0B0);
        ty += texts_.draw(cr, esc(t[1]), tx, ty + 2, tw) + 8;
        if (!t[2].empty()) {
            setSourceColour(cr, 0xF1C40F);
            // The text goes first because its height sets the frame's: the frame is h + 6 high, 3
            // above the text and 3 below.
            double h = texts_.draw(cr, "<small>⚑ " + esc(t[2]) + "</small>", tx + 6, ty + 3, tw - 12);
            roundedRect(cr, tx, ty, tw, h + 6, 4);
            setSourceColour(cr, 0xF1C40F, 0.6);
            cr->set_line_width(1);
            cr->stroke();
        }
        setSourceColour(cr, fmsColor(u.currentStatus()));
        const PlacedText& status = placed[1];
        texts_.drawFitted(cr, status.markup, status.place.x, status.place.y, status.place.width,
                          status.place.height, 0.5, Pango::ALIGN_RIGHT);
        if (u.currentStatus() == FmsStatus::status5RequestSpeak) {
            setSourceColour(cr, 0x3498DB, blink_);
            texts_.draw(cr, "<span size='xx-large'>☎</span>", cardW - 44, 8, 36);
        }
        cr->restore();
    }
    // Drawn after the loop and in layout units, thus with slotBox instead of moreBox, whose pixels
    // would be scaled a second time by this context.
    if (const std::string more = moreText(scale); !more.empty()) {
        const Arrangement& a = arrangement(scale);
        const Box box = slotBox(a.perPage, a);
        setSourceColour(cr, 0xFFFFFF);
        texts_.drawFitted(cr, "<b><span size='x-large'>" + esc(more) + "</span></b>", box.x + 16,
                          box.y + box.height / 3, box.width - 32, box.height / 2, 0.5, Pango::ALIGN_CENTER);
    }
    return true;
}

// ---- overlay --------------------------------------------------------------------------------

AlarmOverlayManager::AlarmOverlayManager(WindowChannel channel)
    : Glib::ObjectBase("FeldoraAlarmOverlay"),
      watch_(channel, AlarmCheck::Timers{[this](const std::string& id, std::function<void()> fire) {
                                             // One timer for each alarm id, kept so that it can be
                                             // cancelled. The entry is removed before `fire` runs:
                                             // what `fire` sets off then finds no finished timer
                                             // to cancel, and a timer it might start under the
                                             // same id is not erased afterwards. Returning false
                                             // ends the timeout after one run.
                                             timers_[id] = Glib::signal_timeout().connect_seconds(
                                                 [this, id, fire] {
                                                     timers_.erase(id);
                                                     fire();
                                                     return false;
                                                 },
                                                 AlarmCheck::kCardSeconds);
                                         },
                                         [this](const std::string& id) {
                                             if (auto it = timers_.find(id); it != timers_.end()) {
                                                 it->second.disconnect();
                                                 timers_.erase(it);
                                             }
                                         }}) {
    // A card taken away changes both what is drawn and the list of drawn items, and may give its
    // place to an alarm that was waiting.
    watch_.check().onDismissed = [this] {
        exposeCards();
        queue_draw();
    };
    set_no_show_all(false);
    exposeDrawnItems(
        *this,
        [this](size_t index) -> std::optional<DrawnArea> {
            const double scale = wallScale(*this);
            const std::vector<Box> boxes = cardBoxes(shownAlarms().size(), scale);
            if (index >= boxes.size()) {
                return std::nullopt;
            }
            const Box& box = boxes[index];
            return DrawnArea{int(box.x * scale), int(box.y * scale), int(box.width * scale),
                             int(box.height * scale)};
        },
        [this](size_t index, size_t part) -> std::optional<DrawnArea> {
            const std::vector<CardText> texts = cardTexts(index);
            // A text of a unit on another page has no area of its own, so the answer is empty for
            // it just as for a part that does not exist.
            return part < texts.size() ? texts[part].area : std::nullopt;
        });
    // Another size lays the cards out anew: which texts they show follows.
    signal_size_allocate().connect([this](Gtk::Allocation&) { exposeCards(); });
    // Units that do not all fit on a card are shown a page at a time.
    pageTimer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            // One counter for all cards: each takes it modulo its own number of pages, so cards
            // with different numbers of units turn together.
            ++page_;
            if (!shownAlarms().empty()) {
                exposeCards();
                queue_draw();
            }
            return true;
        },
        kPageSeconds);
}

AlarmOverlayManager::~AlarmOverlayManager() {
    pageTimer_.disconnect();
    // The card timers hold `this` as well, and those still running would fire into a destroyed
    // widget.
    for (auto& [id, timer] : timers_) {
        timer.disconnect();
    }
}

// Takes the present lists and notes which alarms are on show. It is called every second as well as
// on changes, so repeated calls with the same lists must not alter what was noted at an alarm's
// first appearance. setPlayback has to come first, since clock_ decides which alarms count.
void AlarmOverlayManager::update(const std::vector<Incident>& incidents, const std::vector<Unit>& sortedUnits,
                                 const std::vector<RadioChannel>& channels) {
    incidents_ = incidents;
    units_ = sortedUnits;
    channels_ = channels;
    // The watch raises alarms and runs their timers for live data; the incidents of a played
    // moment must not start any.
    if (!clock_) {
        watch_.update(incidents_, units_);
    }
    // A card that comes up keeps the units it came with; those bound later are new on it.
    std::set<std::string> shown;
    for (const Incident& incident : shownAlarms()) {
        shown.insert(incident.id());
        if (!firstUnits_.contains(incident.id())) {
            // operator[] makes the entry even when no unit is bound yet, so the alarm counts as
            // seen and units bound later are marked "NEU".
            std::set<std::string>& first = firstUnits_[incident.id()];
            for (const Unit& u : boundUnitsOf(incident.id(), units_)) {
                first.insert(u.id());
            }
            shownSince_[incident.id()] = now();
        }
    }
    // Alarms no longer shown are forgotten, which keeps both maps small; one that comes up again
    // starts with a new set of first units and a new time.
    std::erase_if(firstUnits_, [&](const auto& e) { return !shown.contains(e.first); });
    std::erase_if(shownSince_, [&](const auto& e) { return !shown.contains(e.first); });
    exposeCards();
    queue_draw();
}

// The one source for which alarms have a card. In a debriefing they follow from the played moment
// alone, otherwise from the watch; drawing, drawn items and animation all ask here, so their card
// indexes agree.
std::vector<Incident> AlarmOverlayManager::shownAlarms() const {
    if (clock_) {
        return playback::alarmsShownAt(incidents_, *clock_, AlarmCheck::kCardSeconds);
    }
    return watch_.check().displayedAlarms(incidents_);
}

// Sets the moment only; the caller follows with update, which renews the cards. No value means
// live.
void AlarmOverlayManager::setPlayback(std::optional<DateTime> at) {
    clock_ = at;
}

void AlarmOverlayManager::dismissAll() {
    for (auto& [id, timer] : timers_) {
        timer.disconnect();
    }
    timers_.clear();
    // A copy of the ids, because each dismiss changes what the watch holds while this loop still
    // runs.
    const std::vector<std::string> alarmed = watch_.check().alarmedIds();
    for (const std::string& id : alarmed) {
        watch_.check().dismiss(id);
    }
    exposeCards();
    queue_draw();
}

void AlarmOverlayManager::exposeCards() {
    std::vector<DrawnItem> cards;
    const std::vector<Incident> shown = shownAlarms();
    // The limit of four is the same as in cardBoxes. Listing more would give items without a box.
    for (size_t c = 0; c < shown.size() && c < 4; ++c) {
        const Incident& incident = shown[c];
        std::string units;
        for (const Unit& u : boundUnitsOf(incident.id(), units_)) {
            units += (units.empty() ? "" : ", ") + u.callsign();
        }
        DrawnItem card{"EINSATZALARM: " + shownText(incident.keyword(), kMaxKeywordChars) + ", " +
                           shownText(incident.address(), kMaxAddressChars),
                       "Alarmierte Einheiten: " + units, DrawnRole::panel};
        // The parts take the names and order of cardTexts, so that a part's index leads the area
        // callback to the same text. Units on a page not shown are in there too, without an area.
        for (const CardText& text : cardTexts(c)) {
            card.parts.push_back({text.name, ""});
        }
        cards.push_back(std::move(card));
    }
    setDrawnItems(*this, cards);
}

// Lays the card out without a context, so nothing is painted, and turns the result into pixels. A
// card index beyond the boxes gives an empty list.
std::vector<AlarmOverlayManager::CardText> AlarmOverlayManager::cardTexts(size_t card) {
    const std::vector<Incident> shown = shownAlarms();
    const double scale = wallScale(*this);
    const std::vector<Box> boxes = cardBoxes(shown.size(), scale);
    if (card >= boxes.size()) {
        return {};
    }
    const Box& b = boxes[card];
    std::vector<CardText> texts = _buildAlarmCard({}, shown[card], b.x, b.y, b.width, b.height);
    for (CardText& t : texts) {
        if (t.area) {
            // Worked out before t.place is scaled below; place and fit are both still in layout
            // units here, and the other order would apply the factor twice to the position.
            t.area = DrawnArea{int(std::floor((t.place.x + t.fit.left) * scale)),
                               int(std::floor(t.place.y * scale)), int(std::ceil(t.fit.width * scale)),
                               int(std::ceil(t.fit.height * scale))};
        }
        t.place = {t.place.x * scale, t.place.y * scale, t.place.width * scale, t.place.height * scale};
    }
    return texts;
}

DateTime AlarmOverlayManager::alarmTime(const Incident& incident) {
    const std::vector<TimelineEntry>& timeline = incident.timeline();
    // Searched from the end, so that an incident activated more than once runs from its latest
    // activation line. Without such a line, the time its card first came up here is used, and
    // failing that the present moment, which shows as zero seconds.
    for (auto it = timeline.rbegin(); it != timeline.rend(); ++it) {
        if (it->message() == kActivationLine) {
            return it->timestamp();
        }
    }
    auto since = shownSince_.find(incident.id());
    return since == shownSince_.end() ? now() : since->second;
}

// Called on each frame while an alarm is shown. As with the blink, small changes are compared with
// the value last drawn, so they add up to a repaint in the end.
void AlarmOverlayManager::setPulse(double blurRadius) {
    pulse_ = blurRadius;
    // A glow that has grown or shrunk by less than a pixel looks the same: not drawn again.
    if (std::abs(pulse_ - drawnPulse_) < 1.0) {
        return;
    }
    drawnPulse_ = pulse_;
    // The glow changes around the cards; the cards themselves and the board stay as drawn.
    const size_t shown = shownAlarms().size();
    const double scale = wallScale(*this);
    for (const Box& box : cardBoxes(shown, scale)) {
        const int inside = 4; // the card's border, which the glow touches
        const int x1 = int((box.x - kMaxGlow) * scale), y1 = int((box.y - kMaxGlow) * scale);
        const int x2 = int((box.x + box.width + kMaxGlow) * scale) + 1;
        const int y2 = int((box.y + box.height + kMaxGlow) * scale) + 1;
        const int glow = int((kMaxGlow + inside) * scale) + 1;
        // Four strips instead of one rectangle: the middle of the card stays out of the clip, and
        // _buildAlarmCard then skips the content. Their depth inside the card, 4, has to stay
        // below the 8 that _buildAlarmCard leaves at the edge, or each glow frame would lay out
        // the texts again.
        queue_draw_area(x1, y1, x2 - x1, glow);        // above
        queue_draw_area(x1, y2 - glow, x2 - x1, glow); // below
        queue_draw_area(x1, y1, glow, y2 - y1);        // left
        queue_draw_area(x2 - glow, y1, glow, y2 - y1); // right
    }
}

bool AlarmOverlayManager::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    texts_.nextFrame();
    std::vector<Incident> shown = shownAlarms();
    if (shown.empty()) {
        return false; // the board shows through
    }
    // A dark veil of 60 % (0x99 of 255) over the whole board. It is painted before the cards,
    // which stand out against it.
    cr->set_source_rgba(0, 0, 0, 0x99 / 255.0);
    cr->paint();
    // Laid out at 1280 × 720, drawn as large as the wall screen is.
    const double scale = wallScale(*this);
    cr->scale(scale, scale);
    const std::vector<Box> boxes = cardBoxes(shown.size(), scale);
    for (size_t i = 0; i < boxes.size(); ++i) {
        _buildAlarmCard(cr, shown[i], boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height);
    }
    return true;
}

// Boxes in layout units, in the order of the alarms. At 1280 × 720 the usable area is 1232 × 672:
// one card is 900 wide and starts at 24 + 166 = 190; two are 606 wide, the second at 650; three or
// four are 608 × 328, the second row at 368. No alarm gives no box.
std::vector<AlarmOverlayManager::Box> AlarmOverlayManager::cardBoxes(size_t count, double scale) const {
    const double W = get_allocated_width() / scale, H = get_allocated_height() / scale, m = 24;
    const double aw = W - 2 * m, ah = H - 2 * m;
    std::vector<Box> boxes;
    if (count == 1) {
        // As high as the screen allows: the card holds the whole alarm.
        const double w = std::min(900.0, aw), h = std::max(std::min(450.0, ah), ah);
        boxes.push_back({m + (aw - w) / 2, m + (ah - h) / 2, w, h});
    } else if (count == 2) {
        const double w = (aw - 20) / 2;
        boxes.push_back({m, m, w, ah});
        boxes.push_back({m + w + 20, m, w, ah});
    } else {
        // At most four cards: the others wait for a free place.
        const double w = (aw - 16) / 2, h = (ah - 16) / 2;
        for (size_t i = 0; i < std::min<size_t>(4, count); ++i) {
            boxes.push_back({m + double(i % 2) * (w + 16), m + double(i / 2) * (h + 16), w, h});
        }
    }
    return boxes;
}

// Paints the card when there is a context and measures it when there is none; both ways return the
// same texts, in layout units. The content is laid out in a card of w / k by h / k and drawn k as
// large, with k found by trial and remembered.
std::vector<AlarmOverlayManager::CardText>
AlarmOverlayManager::_buildAlarmCard(const Cairo::RefPtr<Cairo::Context>& cr, const Incident& incident,
                                     double x, double y, double w, double h) {
    if (cr) {
        // The pulsing red glow: blur grows from 4 to 24 and back.
        const double blur = pulse_, spread = pulse_ / 3;
        // Eight translucent layers from the widest to the narrowest, so the red is densest next to
        // the card and fades outwards. At a pulse of 24 the spread is 8, and the layers reach from
        // 8 + 24 = 32 down to 8 + 3 = 11 beyond the edge; kMaxGlow has to cover the widest.
        for (int i = 8; i >= 1; --i) {
            const double grow = spread + blur * i / 8.0;
            roundedRect(cr, x - grow, y - grow, w + 2 * grow, h + 2 * grow, 16 + grow);
            setSourceColour(cr, 0xE53935, 0.8 / 8.0);
            cr->fill();
        }
        // The card's solid fill covers the part of the glow that lies beneath it, so the glow
        // shows around the card and not through it.
        roundedRect(cr, x, y, w, h, 16);
        setSourceColour(cr, 0x2D2D2D);
        cr->fill_preserve();
        setSourceColour(cr, 0xE53935);
        cr->set_line_width(3.5);
        cr->stroke();
    }
    // A frame of the glow repaints only the ring around the card: its content stays as drawn.
    if (cr && !clipReaches(cr, x + 8, y + 8, w - 16, h - 16)) {
        return {};
    }
    // The card's content as large as it fits: every unit at the largest size that holds them all
    // while their call signs stay easily read, else a page of them at a time in larger tiles.
    std::string key = incident.id() + ' ' + std::to_string(int(w)) + ' ' + std::to_string(int(h)) + ' ' +
                      std::to_string(boundUnitsOf(incident.id(), units_).size()) + ' ' +
                      std::to_string(incident.reporter().size()) + ' ' +
                      std::to_string(incident.remarks().size());
    // Finding the scale means laying out the content up to six times, too much for every frame.
    // The scale is kept for as long as the key stays the same.
    auto known = contentScales_.find(key);
    if (known == contentScales_.end()) {
        // Every unit at once where their texts stay easily read, the largest such; else the
        // largest tiles, a page at a time.
        // A page shows a few units where it can (four), at least two.
        double chosenAll = 0, bestAll = 0, chosenFew = 0, bestFew = 0, chosenTwo = 0, bestTwo = 0;
        const size_t units = boundUnitsOf(incident.id(), units_).size();
        // Steps 1.0, 0.9 down to 0.5; the limit of 0.45 lies between two steps, so rounding errors
        // cannot drop the last one. Three candidates are followed at once: all units readable, a
        // page of four (or all units, if fewer), a page of two.
        for (double k = 1.0; k > 0.45; k -= 0.1) {
            const CardContent content = _layCardContent({}, incident, w / k, h / k);
            if (!content.linesFit) {
                continue;
            }
            // A card at 0.8 with full-size tiles gives 0.8 and beats one at 1.0 whose tiles shrank
            // to 0.7. On a tie the larger k stays, which keeps the lines above the tiles larger.
            const double tiles = k * content.tileScale; // how large the tiles' texts come out
            // A low card's tiles start smaller: they need more of their size to be read.
            const double easilyRead = content.low ? kEasilyReadLow : kEasilyRead;
            if (content.allUnitsShown && tiles >= easilyRead && tiles > bestAll + 1e-6) {
                chosenAll = k;
                bestAll = tiles;
            }
            const bool all = content.allUnitsShown;
            if ((all || content.capacity >= std::min<size_t>(4, units)) && tiles > bestFew + 1e-6) {
                chosenFew = k;
                bestFew = tiles;
            }
            if ((all || content.capacity >= 2) && tiles > bestTwo + 1e-6) {
                chosenTwo = k;
                bestTwo = tiles;
            }
        }
        // Showing all units comes first, then four on a page, then two. If no step met even that,
        // 0.5 gives the content the most room.
        double chosen = chosenAll > 0 ? chosenAll : chosenFew > 0 ? chosenFew : chosenTwo;
        chosen = chosen > 0 ? chosen : 0.5;
        // Every new size or unit count makes a new key, so the map would grow without end.
        // Emptying it costs nothing but new trials; `known` is set again right after, since
        // clear() makes the old iterator invalid.
        if (contentScales_.size() > 64) {
            contentScales_.clear();
        }
        known = contentScales_.emplace(key, chosen).first;
    }
    const double k = known->second;
    if (cr) {
        cr->save();
        roundedRect(cr, x, y, w, h, 16);
        cr->clip();
        cr->translate(x, y);
        cr->scale(k, k);
    }
    // Must be given the same w / k and h / k as in the trial, otherwise the content would not fit
    // the way it was chosen.
    std::vector<CardText> texts = _layCardContent(cr, incident, w / k, h / k).texts;
    if (cr) {
        cr->restore();
    }
    for (CardText& t : texts) {
        t.place = {x + t.place.x * k, y + t.place.y * k, t.place.width * k, t.place.height * k};
        t.fit.left *= k;
        t.fit.width *= k;
        t.fit.height *= k;
    }
    return texts;
}

// Lays out and, with a context, draws the content in its own units from (0, 0). One pass serves
// both: each step of cy stands outside the `if (cr)` blocks, so that a measured card and a drawn
// one put their texts in the same places. Keep it so when adding a line.
AlarmOverlayManager::CardContent AlarmOverlayManager::_layCardContent(const Cairo::RefPtr<Cairo::Context>& cr,
                                                                      const Incident& incident, double w,
                                                                      double h) {
    const double x = 0, y = 0;
    std::vector<CardText> texts;
    // One text in its place: drawn when there is a context, laid out in any case.
    auto text = [&](const std::string& name, const std::string& markup, double tx, double ty, double tw,
                    double th, double minScale = 0.5, Pango::Alignment align = Pango::ALIGN_LEFT) {
        // Returns the fit so that callers can move cy by the height really used, not by the height
        // allowed. The texts' order here becomes the order of the card's parts.
        const TextFit fit = cr ? texts_.drawFitted(cr, markup, tx, ty, tw, th, minScale, align)
                               : texts_.fit(markup, tw, th, minScale, align);
        // Drawn (its area follows from place and fit in the widget's pixels, see cardTexts).
        texts.push_back({name, DrawnArea{}, {tx, ty, tw, th}, fit});
        return fit;
    };
    auto colour = [&](std::uint32_t c, double alpha = 1.0) {
        if (cr) {
            setSourceColour(cr, c, alpha);
        }
    };
    // A low card (four on the screen) sets its lines closer and smaller, so that its units keep
    // room.
    const bool compact = h < kCompactBelow;
    // h has already been divided by k, so the same card may be compact at one scale and full at
    // another: 328 high is 328 at 1.0 but about 547 at 0.6. The form used is returned, as the
    // limit for easily read tiles depends on it.
    const double margin = compact ? 12 : 24;
    const double ix = x + margin, iw = w - 2 * margin, bottom = y + h - margin;
    double cy = y + margin;
    const DateTime since = alarmTime(incident);
    const std::int64_t seconds = std::max<std::int64_t>(0, (now().micros() - since.micros()) / 1'000'000);
    const std::string timeText =
        "ALARM " + since.format("HH:mm:ss") + " · seit " + _formatDuration(std::chrono::seconds(seconds));
    const std::string keyword = shownText(incident.keyword(), kMaxKeywordChars);
    const std::string address = shownText(incident.address(), kMaxAddressChars);
    const IncidentPriority priority = incident.priority();
    const std::string priorityText = "PRIORITÄT: " + upperCase(std::string(priorityLabel(priority)));
    // A dash without a radio channel, the bare id when the channel is not in the list, its name
    // otherwise.
    std::string channel = "–";
    if (incident.radioChannelId()) {
        channel = *incident.radioChannelId();
        for (const RadioChannel& c : channels_) {
            if (c.id() == *incident.radioChannelId()) {
                channel = c.name();
            }
        }
    }
    const std::string channelText = "FUNK: " + channel;
    const std::string reporter = shownText(incident.reporter(), kMaxReporterChars);
    const std::string remarks = shownText(incident.remarks(), kMaxRemarksChars);
    // Pango takes the size in 1024ths of a point. The inner text is put in as it is, so it has to
    // be escaped already.
    auto span = [](int size, const std::string& inner) {
        return "<span size='" + std::to_string(size) + "'>" + inner + "</span>";
    };
    if (compact) {
        // "EINSATZALARM" and the time on one line; keyword, address; priority, channel and
        // reporter on one line; the remarks.
        const double titleW = iw * 0.45;
        colour(0xE53935);
        const double titleH =
            text("EINSATZALARM",
                 "<span size='17000' weight='heavy' letter_spacing='2048'>EINSATZALARM</span>", ix, cy,
                 titleW, 26, 0.6)
                .height;
        colour(0xF1C40F);
        text(timeText, span(12000, "<b>" + esc(timeText) + "</b>"), ix + titleW + 8, cy + 3, iw - titleW - 8,
             22, 0.5, Pango::ALIGN_RIGHT);
        // Title and time share this line; the minimum of 22 is the time's height, so a title that
        // shrank does not let the next line run into it.
        cy += std::max(titleH, 22.0) + 4;
        colour(0xFFFFFF);
        cy += text("STICHWORT: [" + keyword + "]",
                   span(15000, "<b>STICHWORT: </b><span foreground='#E53935' weight='heavy'>[" +
                                   esc(keyword) + "]</span>"),
                   ix, cy, iw, 40, 0.6)
                  .height +
              3;
        cy += text("ADRESSE: " + address, span(13000, "<b>ADRESSE: </b>" + esc(address)), ix, cy, iw, 36, 0.6)
                  .height +
              5;
        // With a card 608 wide, iw is 584 and 34 % of it would be 198, so the pill stops at 180
        // and the channel gets (584 - 180 - 10) * 0.4 = 157. The row has a fixed height: a missing
        // reporter leaves its place empty and nothing below moves.
        const double rowH = 22, pillW = std::min(180.0, iw * 0.34);
        if (cr) {
            roundedRect(cr, ix, cy, pillW, rowH, 6);
            setSourceColour(cr, priorityColor(priority));
            cr->fill();
        }
        colour(0xFFFFFF);
        text(priorityText, span(11000, "<b>" + esc(priorityText) + "</b>"), ix + 8, cy + 3, pillW - 16,
             rowH - 6);
        const double channelX = ix + pillW + 10, channelW = (iw - pillW - 10) * 0.4;
        text(channelText, span(12000, "<b>FUNK: </b>" + esc(channel)), channelX, cy + 2, channelW, rowH - 4);
        if (!reporter.empty()) {
            const double reporterX = channelX + channelW + 8;
            text("MELDER: " + reporter, span(12000, "<b>MELDER: </b>" + esc(reporter)), reporterX, cy + 2,
                 ix + iw - reporterX, rowH - 4, 0.6);
        }
        cy += rowH + 4;
        if (!remarks.empty()) {
            cy += text("BEMERKUNGEN: " + remarks, span(11000, "<b>BEMERKUNGEN: </b>" + esc(remarks)), ix, cy,
                       iw, 30, 0.8)
                      .height +
                  4;
        }
    } else {
        colour(0xE53935);
        cy += text("EINSATZALARM",
                   "<span size='32000' weight='heavy' letter_spacing='3072'>EINSATZALARM</span>", ix, cy, iw,
                   50, 0.6, Pango::ALIGN_CENTER)
                  .height +
              8;
        if (cr) {
            cr->rectangle(ix, cy, iw, 2);
            cr->fill();
        }
        // Two for the rule and twelve of space below it, added whether or not the rule is drawn.
        cy += 14;
        colour(0xFFFFFF);
        cy += text("STICHWORT: [" + keyword + "]",
                   span(22000, "<b>STICHWORT: </b><span foreground='#E53935' weight='heavy'>[" +
                                   esc(keyword) + "]</span>"),
                   ix, cy, iw, 64, 0.6)
                  .height +
              8;
        cy += text("ADRESSE: " + address, span(20000, "<b>ADRESSE: </b>" + esc(address)), ix, cy, iw, 58, 0.6)
                  .height +
              10;

        // Priority in its colour, the radio channel, and since when the alarm runs.
        const double rowH = 30, pillW = std::min(260.0, iw * 0.3);
        if (cr) {
            roundedRect(cr, ix, cy, pillW, rowH, 8);
            setSourceColour(cr, priorityColor(priority));
            cr->fill();
        }
        colour(0xFFFFFF);
        text(priorityText, span(15000, "<b>" + esc(priorityText) + "</b>"), ix + 10, cy + 3, pillW - 20,
             rowH - 6);
        const double channelX = ix + pillW + 16, channelW = (iw - pillW - 16) * 0.45;
        text(channelText, span(16000, "<b>FUNK: </b>" + esc(channel)), channelX, cy + 2, channelW, rowH - 4);
        const double timeX = channelX + channelW + 16, timeW = ix + iw - timeX;
        colour(0xF1C40F);
        text(timeText, span(16000, "<b>" + esc(timeText) + "</b>"), timeX, cy + 2, timeW, rowH - 4, 0.5,
             Pango::ALIGN_RIGHT);
        cy += rowH + 10;
        colour(0xFFFFFF);
        if (!reporter.empty()) {
            cy += text("MELDER: " + reporter, span(16000, "<b>MELDER: </b>" + esc(reporter)), ix, cy, iw, 26,
                       0.7)
                      .height +
                  6;
        }
        // An absent reporter or absent remarks take no height, which leaves more for the tiles;
        // with a long text the tiles have to shrink or turn pages instead.
        if (!remarks.empty()) {
            cy += text("BEMERKUNGEN: " + remarks, span(15000, "<b>BEMERKUNGEN: </b>" + esc(remarks)), ix, cy,
                       iw, 44, 0.8)
                      .height +
                  8;
        }
    }

    const std::vector<Unit> bound = boundUnitsOf(incident.id(), units_);
    colour(0xB0B0B0);
    const std::string heading = "ALARMIERTE EINHEITEN (" + std::to_string(bound.size()) + "):";
    // On a low card the number of units not shown stands beside the heading, not in a tile's place.
    const double headingY = cy, headingW = compact ? iw * 0.62 : iw;
    cy += text(heading, span(compact ? 11000 : 18000, "<b>" + esc(heading) + "</b>"), ix, cy, headingW,
               compact ? 17 : 28)
              .height +
          (compact ? 4 : 10);

    // The tiles: three in a row at full size; smaller (and so more in a row) until all fit, and
    // where even the smallest do not, a page at a time with the number of the others, in the
    // largest tiles that still show a few.
    // A low card's tiles are two in a row at full size, each line of them one line wide.
    const double baseH = compact ? 44 : 96, perRow = compact ? 2 : 3;
    const double areaH = std::max(0.0, bottom - cy), gap = compact ? 8 : 10;
    // The lines above the tiles, and a row of tiles if there are units, within the card.
    const bool linesFit = cy + (bound.empty() ? 0.0 : baseH * 0.6) <= bottom;
    // Smaller tiles get narrower as well, so more stand in a row: 3 / 0.8 = 3.75 gives 4, 3 / 0.6
    // gives 5.
    auto columnsAt = [&](double s) {
        return compact ? int(perRow) : std::max(int(perRow), int(std::lround(perRow / s)));
    };
    auto capacityAt = [&](double s) {
        // A gap is added to the height because n rows have only n - 1 gaps. With 300 high on a
        // full card, size 1.0 gives 310 / 106 = 2 rows of 3, thus 6; size 0.8 gives 310 / 86.8 = 3
        // rows of 4, thus 12. Ten units would take 0.8, since 0.9 holds 9.
        return size_t(columnsAt(s)) * size_t(std::max(0, int((areaH + gap) / (baseH * s + gap))));
    };
    const std::vector<double> sizes = {1.0, 0.9, 0.8, 0.7, 0.6};
    double scale = 0;
    for (double s : sizes) {
        // Sizes go from large to small, so the first that holds all units is the largest. Without
        // units, 1.0 is taken at once.
        if (capacityAt(s) >= bound.size()) {
            scale = s;
            break;
        }
    }
    if (scale == 0) {
        const size_t few = std::min<size_t>(compact ? 2 : 4, bound.size());
        for (double s : sizes) {
            if (capacityAt(s) >= few) {
                scale = s;
                break;
            }
        }
    }
    if (scale == 0) {
        scale = sizes.back();
    }
    const int columns = columnsAt(scale);
    const size_t capacity = capacityAt(scale);
    size_t first = 0, count = bound.size();
    if (bound.size() > capacity) {
        // On a full card the last place of the page is kept for the "+ n weitere" tile; a low card
        // says it beside the heading and uses all places. With 14 units and room for 12, a full
        // card shows 11 on the first page and 3 on the second. No room at all gives one page with
        // nothing on it instead of a division by zero.
        const size_t perPage = capacity > 1 && !compact ? capacity - 1 : capacity;
        const size_t pages = perPage == 0 ? 1 : (bound.size() + perPage - 1) / perPage;
        first = perPage * (page_ % pages);
        count = std::min(perPage, bound.size() - first);
    }
    const double tileW = (iw - gap * (columns - 1)) / columns, tileH = baseH * scale;
    const std::set<std::string> none;
    auto firstIt = firstUnits_.find(incident.id());
    // Without an entry for this incident nobody can be told apart as new, so isNew asks for the
    // entry too and does not rely on the empty set, which would mark every unit.
    const std::set<std::string>& original = firstIt == firstUnits_.end() ? none : firstIt->second;
    auto size = [&](int base) {
        return std::to_string(int(base * scale));
    };
    for (size_t i = 0; i < bound.size(); ++i) {
        const Unit& u = bound[i];
        const bool onPage = i >= first && i < first + count;
        // For a unit before the page this wraps round to a huge number, and the position made from
        // it means nothing; the `!onPage` branch leaves before it is used.
        const size_t at = i - first;
        const double tx = ix + double(at % size_t(columns)) * (tileW + gap);
        const double ty = cy + double(at / size_t(columns)) * (tileH + gap);
        const bool isNew = firstIt != firstUnits_.end() && !original.contains(u.id());
        const std::string status = "STATUS " + std::to_string(fmsNumber(u.currentStatus())) + " - " +
                                   upperCase(std::string(fmsLabel(u.currentStatus())));
        if (!onPage) {
            // Units on other pages keep their call sign and status in the list, without an area,
            // so that the drawn items name them all.
            texts.push_back({u.callsign(), std::nullopt, {}, {}});
            texts.push_back({status, std::nullopt, {}, {}});
            continue;
        }
        if (cr) {
            roundedRect(cr, tx, ty, tileW, tileH, compact ? 6 : 8);
            setSourceColour(cr, 0x1E1E1E);
            cr->fill_preserve();
            setSourceColour(cr, isNew ? 0xF1C40F : 0xE53935, isNew ? 1.0 : 0.4);
            cr->set_line_width(isNew ? 2.5 : 1);
            cr->stroke();
        }
        const double pad = (compact ? 7 : 10) * scale, inner = tileW - 2 * pad;
        if (compact) {
            // Call sign, then status and the "NEU" of a unit sent later.
            colour(0xFFFFFF);
            text(u.callsign(), span(int(13000 * scale), "<b>" + esc(u.callsign()) + "</b>"), tx + pad,
                 ty + 4 * scale, inner, 20 * scale);
            const double statusW = isNew ? inner * 0.8 : inner;
            colour(fmsColor(u.currentStatus()));
            text(status, span(int(10500 * scale), "<b>" + esc(status) + "</b>"), tx + pad, ty + 25 * scale,
                 statusW, 16 * scale);
            if (isNew) {
                colour(0xF1C40F);
                text("NEU", span(int(10500 * scale), "<b>NEU</b>"), tx + pad + statusW, ty + 25 * scale,
                     inner - statusW, 16 * scale, 0.5, Pango::ALIGN_RIGHT);
            }
            continue;
        }
        // Call sign, type (and "NEU"), status one below the other; the status takes what the call
        // sign leaves, so a call sign on one line gives it room for its own size.
        colour(0xFFFFFF);
        const double callsignH =
            text(u.callsign(), "<span size='" + size(16000) + "'><b>" + esc(u.callsign()) + "</b></span>",
                 tx + pad, ty + 8 * scale, inner, 42 * scale)
                .height;
        // On a tile 96 high, a call sign 24 high puts the type at 36 and the status at 56, with 96
        // - 4 - 56 = 36 left for it. A call sign that takes its full 42 leaves 96 - 4 - 74 = 18,
        // exactly the least the status is given.
        const double typeY = ty + 8 * scale + callsignH + 4 * scale;
        colour(0xB0B0B0);
        const double typeW = isNew ? inner * 0.7 : inner;
        if (cr) {
            // Drawn directly and not through `text`, so the vehicle type is not among the card's
            // parts. Its place is fixed by typeY, so nothing below depends on it when just
            // measuring.
            texts_.drawFitted(cr, "<span size='" + size(13000) + "'>" + esc(u.vehicleType()) + "</span>",
                              tx + pad, typeY, typeW, 18 * scale, 0.7);
        }
        if (isNew) {
            colour(0xF1C40F);
            text("NEU", "<span size='" + size(12000) + "'><b>NEU</b></span>", tx + pad + typeW, typeY,
                 inner - typeW, 18 * scale, 0.5, Pango::ALIGN_RIGHT);
        }
        colour(fmsColor(u.currentStatus()));
        const double statusY = typeY + 20 * scale;
        text(status, "<span size='" + size(12000) + "'><b>" + esc(status) + "</b></span>", tx + pad, statusY,
             inner, std::max(18 * scale, ty + tileH - 4 * scale - statusY));
    }
    if (count < bound.size() && compact) {
        const std::string more = "+ " + std::to_string(bound.size() - count) + " weitere";
        colour(0xFFFFFF);
        text(more, span(12000, "<b>" + esc(more) + "</b>"), ix + headingW, headingY, iw - headingW, 17, 0.5,
             Pango::ALIGN_RIGHT);
    } else if (count < bound.size()) {
        // The place right after the last tile on the page. On a shorter last page the text moves
        // up with the tiles, unlike on the board.
        const size_t at = count;
        const double tx = ix + double(at % size_t(columns)) * (tileW + gap);
        const double ty = cy + double(at / size_t(columns)) * (tileH + gap);
        const std::string more = "+ " + std::to_string(bound.size() - count) + " weitere";
        colour(0xFFFFFF);
        text(more, "<span size='" + size(18000) + "'><b>" + esc(more) + "</b></span>", tx + 6, ty + tileH / 4,
             tileW - 12, tileH / 2, 0.5, Pango::ALIGN_CENTER);
    }
    // Capacity counts the places of a page, including the one the "+ n weitere" tile may take.
    // _buildAlarmCard compares these values across its trial scales.
    return {std::move(texts), count == bound.size(), capacity, linesFit, scale, compact};
}

// ---- screen ---------------------------------------------------------------------------------

AlarmMonitorView::AlarmMonitorView(ScreenContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context), wall_(context.window),
      overlay_(context.channel()) {
    set_name("alarm-monitor");
    override_background_color(Gdk::RGBA("#1E1E1E"));
    // The title grows with the wall screen as the drawn board does.
    scaleTextWithWindow(title_);
    title_.set_markup(
        "<b><span size='x-large' foreground='#FFFFFF'>" +
        Glib::Markup::escape_text(WindowConfig::getTitleForType(std::string(WindowType::alarmMonitor))) +
        "</span></b>");
    title_.set_name("alarm-monitor-title");
    title_.set_xalign(0);
    title_.set_margin_start(16);
    title_.set_margin_top(10);
    title_.set_margin_bottom(10);
    pack_start(title_, Gtk::PACK_SHRINK);
    empty_.set_markup("<span foreground='#B0B0B0' size='large'>Keine Fahrzeuge konfiguriert.</span>");
    empty_.set_name("empty-text");
    body_.add(board_, "board");
    body_.add(empty_, "empty");
    // Board and empty text share a stack of which one is visible, and the alarms lie over both.
    // The overlay lets pointer events through to what is below.
    layers_.add(body_);
    layers_.add_overlay(overlay_);
    layers_.set_overlay_pass_through(overlay_, true);
    pack_start(layers_, Gtk::PACK_EXPAND_WIDGET);
    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
    playedConnection_ = context_.instance.playedState().signalChanged().connect([this] { redraw(); });
    // The elapsed times run: the board is drawn again every second (its texts are laid out anew
    // only where they changed). The overlay gets the lists every second too: its first check is
    // at this tick or the first store notification, whichever comes first.
    secondTimer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            if (board_.get_mapped()) {
                board_.queue_draw();
            }
            checkAlarms();
            animateWhileSomethingMoves(); // an alarm card's time is up
            return true;
        },
        1);
    // A stack shows a child only once that child is visible, so the choice comes after show_all.
    // The empty text stands until the first signal brings the lists, because the constructor does
    // not call redraw itself.
    show_all();
    body_.set_visible_child("empty");
}

// The store and the played state hold callbacks with a bare `this`, as the timer does, so they are
// cut before the members go.
AlarmMonitorView::~AlarmMonitorView() {
    storeConnection_.disconnect();
    playedConnection_.disconnect();
    secondTimer_.disconnect();
    if (tickId_) {
        remove_tick_callback(tickId_);
    }
}

// Safe to call as often as wanted: a tickId_ other than 0 means the callback is running, and no
// second one is added. It stops by itself in onTick, so whatever may start a movement has to call
// this.
void AlarmMonitorView::animateWhileSomethingMoves() {
    // Blink (700 ms each way) and glow pulse (1200 ms each way, 4 → 24, eased) run on the frame
    // clock, which runs only while one of them is to be seen.
    const bool moves = board_.hasSpeakRequest() || !overlay_.displayedAlarms().empty();
    if (moves && !tickId_) {
        tickId_ = add_tick_callback(sigc::mem_fun(*this, &AlarmMonitorView::onTick));
    }
}

bool AlarmMonitorView::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    if (!board_.hasSpeakRequest() && overlay_.displayedAlarms().empty()) {
        // Returning false removes the callback; the id is cleared with it, so that the next alarm
        // can start a new one and the destructor does not remove it twice.
        tickId_ = 0;
        return false; // nothing moves: the frame clock may rest
    }
    const double ms = double(clock->get_frame_time()) / 1000.0;
    // Rises from 0 to 1 in one period and falls back in the next: with 700 ms it is 0.5 at 350, 1
    // at 700 and 0.5 again at 1050. The frame time is in microseconds, hence the division by 1000
    // above.
    auto triangle = [](double t, double period) {
        double p = std::fmod(t, 2 * period) / period;
        return p <= 1 ? p : 2 - p;
    };
    if (board_.hasSpeakRequest()) {
        board_.setBlink(triangle(ms, 700));
    }
    if (!overlay_.displayedAlarms().empty()) {
        const double e = triangle(ms, 1200);
        // Slow at both ends and quick in the middle: e of 0.25 gives 0.125 and a glow of 6.5, 0.5
        // gives 14, 0.75 gives 0.875 and 21.5.
        const double eased = e < 0.5 ? 2 * e * e : 1 - std::pow(-2 * e + 2, 2) / 2;
        overlay_.setPulse(4 + 20 * eased);
    }
    return true;
}

// The one place that gives the board its data. All lists come from the same source, live or
// played, so that units and incidents of two different moments are never mixed on the screen.
void AlarmMonitorView::redraw() {
    // A debriefing shows the played moment; the store goes on following the live state.
    const PlayedState& played = context_.instance.playedState();
    const IncidentProvider& store = context_.store();
    const std::optional<DateTime> clock = played.active() ? std::optional(played.at()) : std::nullopt;
    const std::vector<Incident>& incidents = clock ? played.lists().incidents : store.incidents();
    std::vector<Unit> units = unitsByCallsign(clock ? played.lists().units : store.units());
    board_.setClock(clock);
    // Copied, not moved: the units are needed again for the choice of the visible child and for
    // the overlay.
    board_.setData(units, incidents);
    body_.set_visible_child(units.empty() ? static_cast<Gtk::Widget&>(empty_) : board_);
    // Before update, which reads the moment to decide whether the live watch may run and which
    // alarms are shown.
    overlay_.setPlayback(clock);
    overlay_.update(incidents, units, clock ? played.lists().radioChannels : store.radioChannels());
    animateWhileSomethingMoves();
}

// Feeds the overlay alone, from the live lists. The board needs no new data here, as its elapsed
// times are worked out when it is drawn.
void AlarmMonitorView::checkAlarms() {
    const PlayedState& played = context_.instance.playedState();
    if (played.active()) {
        return; // the played moment changes with the master's steps
    }
    IncidentProvider& store = context_.store();
    overlay_.update(store.incidents(), unitsByCallsign(store.units()), store.radioChannels());
}

} // namespace feldora
