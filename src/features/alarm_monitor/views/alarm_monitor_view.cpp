#include "features/alarm_monitor/views/alarm_monitor_view.h"

#include "ui/widgets/drawn_items.h"

#include "core/constants/window_config.h"
#include "core/records/text_limits.h"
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
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr->cobj());
    bool reaches = true;
    if (list->status == CAIRO_STATUS_SUCCESS) {
        reaches = false;
        for (int i = 0; i < list->num_rectangles && !reaches; ++i) {
            const cairo_rectangle_t& r = list->rectangles[i];
            reaches = r.x < x + w && r.x + r.width > x && r.y < y + h && r.y + r.height > y;
        }
    }
    cairo_rectangle_list_destroy(list);
    return reaches;
}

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
    exposeDrawnItems(
        *this,
        [this](size_t index) -> std::optional<DrawnArea> {
            if (index >= units_.size()) {
                return std::nullopt;
            }
            const Box box = cardBox(index);
            return DrawnArea{int(box.x), int(box.y), int(box.width), int(box.height)};
        },
        [this](size_t index, size_t part) -> std::optional<DrawnArea> {
            if (index >= units_.size()) {
                return std::nullopt;
            }
            const double scale = wallScale(*this);
            const std::vector<PlacedText> texts = placedTexts(index, scale);
            if (part >= texts.size()) {
                return std::nullopt;
            }
            const PlacedText& t = texts[part];
            return DrawnArea{int(std::floor((t.place.x + t.fit.left) * scale)),
                             int(std::floor(t.place.y * scale)), int(std::ceil(t.fit.width * scale)),
                             int(std::ceil(t.fit.height * scale))};
        });
}

std::vector<UnitBoard::PlacedText> UnitBoard::placedTexts(size_t index, double scale) {
    const auto [x, y, cardW, cardH] = layoutBox(index, scale);
    const std::vector<std::string> t = cardTexts(index);
    const double tx = x + 28, tw = cardW - 44;
    // The status line at the bottom, the call sign in what the lines between leave it: wrapped
    // or smaller, never cut.
    const std::string status = "<b>" + esc(t[3]) + "</b>";
    const TextFit statusFit = texts_.fit(status, tw, 24, 0.5, Pango::ALIGN_RIGHT);
    const double statusY = y + cardH - 8 - statusFit.height;
    const double below = 28 + (t[2].empty() ? 0 : 28);
    const double callsignH = std::max(16.0, statusY - 4 - below - (y + 12));
    const std::string callsign = "<b><span size='x-large'>" + esc(t[0]) + "</span></b>";
    return {{callsign, {tx, y + 12, tw - 30, callsignH}, texts_.fit(callsign, tw - 30, callsignH)},
            {status, {tx, statusY, tw, 24}, statusFit}};
}

UnitBoard::Box UnitBoard::cardBox(size_t index) const {
    const double scale = wallScale(*this);
    const Box box = layoutBox(index, scale);
    return {box.x * scale, box.y * scale, box.width * scale, box.height * scale};
}

UnitBoard::Box UnitBoard::layoutBox(size_t index, double scale) const {
    const double width = get_allocated_width() / scale;
    const int columns = std::max(1, int(std::ceil((width - kGap) / (kMaxCardWidth + kGap))));
    const double cardW = std::min(kMaxCardWidth, (width - kGap * (columns + 1)) / columns);
    const double cardH = cardW / kRatio;
    return {kGap + double(index % size_t(columns)) * (cardW + kGap),
            kGap + double(index / size_t(columns)) * (cardH + kGap), cardW, cardH};
}

void UnitBoard::setData(std::vector<Unit> sortedUnits, std::vector<Incident> incidents) {
    units_ = std::move(sortedUnits);
    incidents_ = std::move(incidents);
    std::vector<DrawnItem> cards;
    cards.reserve(units_.size());
    for (size_t i = 0; i < units_.size(); ++i) {
        std::vector<std::string> t = cardTexts(i);
        std::string description = units_[i].vehicleType();
        if (!t[2].empty()) {
            description += ", " + t[2];
        }
        cards.push_back({t[0] + ", " + t[3], description, DrawnRole::panel, {{t[0], ""}, {t[3], ""}}});
    }
    setDrawnItems(*this, cards);
    queue_draw();
}

bool UnitBoard::hasSpeakRequest() const {
    return std::any_of(units_.begin(), units_.end(),
                       [](const Unit& u) { return u.currentStatus() == FmsStatus::status5RequestSpeak; });
}

std::vector<std::string> UnitBoard::cardTexts(size_t index) const {
    const Unit& u = units_.at(index);
    std::int64_t seconds = (DateTime::now().micros() - u.statusTimestamp().micros()) / 1'000'000;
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
        return;
    }
    drawnBlink_ = blink_;
    // Only the symbols of the units that ask to speak blink.
    const double scale = wallScale(*this);
    for (size_t i = 0; i < units_.size(); ++i) {
        if (units_[i].currentStatus() == FmsStatus::status5RequestSpeak) {
            const Box box = layoutBox(i, scale);
            queue_draw_area(int((box.x + box.width - 46) * scale), int((box.y + 6) * scale),
                            int(42 * scale) + 1, int(48 * scale) + 1);
        }
    }
}

bool UnitBoard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    texts_.nextFrame();
    // Laid out at 1280 × 720, drawn as large as the wall screen is.
    const double scale = wallScale(*this);
    cr->scale(scale, scale);
    // Only the cards in the part to be drawn (the glow of an alarm card, a blinking symbol).
    double clipX1 = 0, clipY1 = 0, clipX2 = 0, clipY2 = 0;
    cr->get_clip_extents(clipX1, clipY1, clipX2, clipY2);
    for (size_t i = 0; i < units_.size(); ++i) {
        const Unit& u = units_[i];
        const auto [x, y, cardW, cardH] = layoutBox(i, scale);
        if (x > clipX2 || y > clipY2 || x + cardW < clipX1 || y + cardH < clipY1) {
            continue;
        }
        auto t = cardTexts(i);
        cr->save();
        roundedRect(cr, x, y, cardW, cardH, 10);
        setSourceColour(cr, 0x2D2D2D);
        cr->fill_preserve();
        cr->clip();
        setSourceColour(cr, stripeColour(u.currentStatus()));
        cr->rectangle(x, y, 14, cardH);
        cr->fill();
        const double tx = x + 28, tw = cardW - 44;
        const std::vector<PlacedText> placed = placedTexts(i, scale);
        setSourceColour(cr, 0xFFFFFF);
        const PlacedText& callsign = placed[0];
        texts_.drawFitted(cr, callsign.markup, callsign.place.x, callsign.place.y, callsign.place.width,
                          callsign.place.height);
        double ty = y + 12 + callsign.fit.height;
        setSourceColour(cr, 0xB0B0B0);
        ty += texts_.draw(cr, esc(t[1]), tx, ty + 2, tw) + 8;
        if (!t[2].empty()) {
            setSourceColour(cr, 0xF1C40F);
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
            texts_.draw(cr, "<span size='xx-large'>☎</span>", x + cardW - 44, y + 8, 36);
        }
        cr->restore();
    }
    return true;
}

// ---- overlay --------------------------------------------------------------------------------

AlarmOverlayManager::AlarmOverlayManager(WindowChannel channel)
    : Glib::ObjectBase("FeldoraAlarmOverlay"),
      watch_(channel, AlarmCheck::Timers{[this](const std::string& id, std::function<void()> fire) {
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
    watch_.check().onDismissed = [this] {
        exposeCards();
        queue_draw();
    };
    set_no_show_all(false);
    exposeDrawnItems(
        *this,
        [this](size_t index) -> std::optional<DrawnArea> {
            const double scale = wallScale(*this);
            const std::vector<Box> boxes =
                cardBoxes(watch_.check().displayedAlarms(incidents_).size(), scale);
            if (index >= boxes.size()) {
                return std::nullopt;
            }
            const Box& box = boxes[index];
            return DrawnArea{int(box.x * scale), int(box.y * scale), int(box.width * scale),
                             int(box.height * scale)};
        },
        [this](size_t index, size_t part) -> std::optional<DrawnArea> {
            const std::vector<CardText> texts = cardTexts(index);
            return part < texts.size() ? texts[part].area : std::nullopt;
        });
    // Another size lays the cards out anew: which texts they show follows.
    signal_size_allocate().connect([this](Gtk::Allocation&) { exposeCards(); });
    // Units that do not all fit on a card are shown a page at a time.
    pageTimer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            ++page_;
            if (!watch_.check().displayedAlarms(incidents_).empty()) {
                exposeCards();
                queue_draw();
            }
            return true;
        },
        kPageSeconds);
}

AlarmOverlayManager::~AlarmOverlayManager() {
    pageTimer_.disconnect();
    for (auto& [id, timer] : timers_) {
        timer.disconnect();
    }
}

void AlarmOverlayManager::update(const std::vector<Incident>& incidents, const std::vector<Unit>& sortedUnits,
                                 const std::vector<RadioChannel>& channels) {
    incidents_ = incidents;
    units_ = sortedUnits;
    channels_ = channels;
    watch_.update(incidents_, units_);
    // A card that comes up keeps the units it came with; those bound later are new on it.
    std::set<std::string> shown;
    for (const Incident& incident : watch_.check().displayedAlarms(incidents_)) {
        shown.insert(incident.id());
        if (!firstUnits_.contains(incident.id())) {
            std::set<std::string>& first = firstUnits_[incident.id()];
            for (const Unit& u : boundUnitsOf(incident.id(), units_)) {
                first.insert(u.id());
            }
            shownSince_[incident.id()] = DateTime::now();
        }
    }
    std::erase_if(firstUnits_, [&](const auto& e) { return !shown.contains(e.first); });
    std::erase_if(shownSince_, [&](const auto& e) { return !shown.contains(e.first); });
    exposeCards();
    queue_draw();
}

void AlarmOverlayManager::dismissAll() {
    for (auto& [id, timer] : timers_) {
        timer.disconnect();
    }
    timers_.clear();
    const std::vector<std::string> alarmed = watch_.check().alarmedIds();
    for (const std::string& id : alarmed) {
        watch_.check().dismiss(id);
    }
    exposeCards();
    queue_draw();
}

void AlarmOverlayManager::exposeCards() {
    std::vector<DrawnItem> cards;
    const std::vector<Incident> shown = watch_.check().displayedAlarms(incidents_);
    for (size_t c = 0; c < shown.size() && c < 4; ++c) {
        const Incident& incident = shown[c];
        std::string units;
        for (const Unit& u : boundUnitsOf(incident.id(), units_)) {
            units += (units.empty() ? "" : ", ") + u.callsign();
        }
        DrawnItem card{"EINSATZALARM: " + shownText(incident.keyword(), kMaxKeywordChars) + ", " +
                           shownText(incident.address(), kMaxAddressChars),
                       "Alarmierte Einheiten: " + units, DrawnRole::panel};
        for (const CardText& text : cardTexts(c)) {
            card.parts.push_back({text.name, ""});
        }
        cards.push_back(std::move(card));
    }
    setDrawnItems(*this, cards);
}

std::vector<AlarmOverlayManager::CardText> AlarmOverlayManager::cardTexts(size_t card) {
    const std::vector<Incident> shown = watch_.check().displayedAlarms(incidents_);
    const double scale = wallScale(*this);
    const std::vector<Box> boxes = cardBoxes(shown.size(), scale);
    if (card >= boxes.size()) {
        return {};
    }
    const Box& b = boxes[card];
    std::vector<CardText> texts = _buildAlarmCard({}, shown[card], b.x, b.y, b.width, b.height);
    for (CardText& t : texts) {
        if (t.area) {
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
    for (auto it = timeline.rbegin(); it != timeline.rend(); ++it) {
        if (it->message() == kActivationLine) {
            return it->timestamp();
        }
    }
    auto since = shownSince_.find(incident.id());
    return since == shownSince_.end() ? DateTime::now() : since->second;
}

void AlarmOverlayManager::setPulse(double blurRadius) {
    pulse_ = blurRadius;
    // A glow that has grown or shrunk by less than a pixel looks the same: not drawn again.
    if (std::abs(pulse_ - drawnPulse_) < 1.0) {
        return;
    }
    drawnPulse_ = pulse_;
    // The glow changes around the cards; the cards themselves and the board stay as drawn.
    const size_t shown = watch_.check().displayedAlarms(incidents_).size();
    const double scale = wallScale(*this);
    for (const Box& box : cardBoxes(shown, scale)) {
        const int inside = 4; // the card's border, which the glow touches
        const int x1 = int((box.x - kMaxGlow) * scale), y1 = int((box.y - kMaxGlow) * scale);
        const int x2 = int((box.x + box.width + kMaxGlow) * scale) + 1;
        const int y2 = int((box.y + box.height + kMaxGlow) * scale) + 1;
        const int glow = int((kMaxGlow + inside) * scale) + 1;
        queue_draw_area(x1, y1, x2 - x1, glow);        // above
        queue_draw_area(x1, y2 - glow, x2 - x1, glow); // below
        queue_draw_area(x1, y1, glow, y2 - y1);        // left
        queue_draw_area(x2 - glow, y1, glow, y2 - y1); // right
    }
}

bool AlarmOverlayManager::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    texts_.nextFrame();
    std::vector<Incident> shown = watch_.check().displayedAlarms(incidents_);
    if (shown.empty()) {
        return false; // the board shows through
    }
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

std::vector<AlarmOverlayManager::CardText>
AlarmOverlayManager::_buildAlarmCard(const Cairo::RefPtr<Cairo::Context>& cr, const Incident& incident,
                                     double x, double y, double w, double h) {
    if (cr) {
        // The pulsing red glow: blur grows from 4 to 24 and back.
        const double blur = pulse_, spread = pulse_ / 3;
        for (int i = 8; i >= 1; --i) {
            const double grow = spread + blur * i / 8.0;
            roundedRect(cr, x - grow, y - grow, w + 2 * grow, h + 2 * grow, 16 + grow);
            setSourceColour(cr, 0xE53935, 0.8 / 8.0);
            cr->fill();
        }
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
    // The card's content as large as it fits: every unit at the largest size that holds them all,
    // else the largest that shows a row of them a page at a time.
    std::string key = incident.id() + ' ' + std::to_string(int(w)) + ' ' + std::to_string(int(h)) + ' ' +
                      std::to_string(boundUnitsOf(incident.id(), units_).size());
    auto known = contentScales_.find(key);
    if (known == contentScales_.end()) {
        // Of the sizes that show every unit, the one whose tiles come out largest.
        double chosen = 0, paged = 0, bestTiles = 0;
        for (double k = 1.0; k > 0.45; k -= 0.1) {
            const CardContent content = _layCardContent({}, incident, w / k, h / k);
            if (!content.linesFit) {
                continue;
            }
            if (content.allUnitsShown && k * content.tileScale > bestTiles + 1e-6) {
                chosen = k;
                bestTiles = k * content.tileScale;
            } else if (!content.allUnitsShown && content.capacity >= 4 && paged == 0) {
                paged = k; // a page of at least a few units
            }
        }
        chosen = chosen > 0 ? chosen : paged > 0 ? paged : 0.5;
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

AlarmOverlayManager::CardContent AlarmOverlayManager::_layCardContent(const Cairo::RefPtr<Cairo::Context>& cr,
                                                                      const Incident& incident, double w,
                                                                      double h) {
    const double x = 0, y = 0;
    std::vector<CardText> texts;
    // One text in its place: drawn when there is a context, laid out in any case.
    auto text = [&](const std::string& name, const std::string& markup, double tx, double ty, double tw,
                    double th, double minScale = 0.5, Pango::Alignment align = Pango::ALIGN_LEFT) {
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
    const double ix = x + 24, iw = w - 48, bottom = y + h - 24;
    double cy = y + 24;
    colour(0xE53935);
    cy += text("EINSATZALARM", "<span size='32000' weight='heavy' letter_spacing='3072'>EINSATZALARM</span>",
               ix, cy, iw, 50, 0.6, Pango::ALIGN_CENTER)
              .height +
          8;
    if (cr) {
        cr->rectangle(ix, cy, iw, 2);
        cr->fill();
    }
    cy += 14;
    colour(0xFFFFFF);
    const std::string keyword = shownText(incident.keyword(), kMaxKeywordChars);
    cy += text("STICHWORT: [" + keyword + "]",
               "<span size='22000'><b>STICHWORT: </b><span foreground='#E53935' weight='heavy'>[" +
                   esc(keyword) + "]</span></span>",
               ix, cy, iw, 64, 0.6)
              .height +
          8;
    const std::string address = shownText(incident.address(), kMaxAddressChars);
    cy += text("ADRESSE: " + address, "<span size='20000'><b>ADRESSE: </b>" + esc(address) + "</span>", ix,
               cy, iw, 58, 0.6)
              .height +
          10;

    // Priority in its colour, the radio channel, and since when the alarm runs.
    const IncidentPriority priority = incident.priority();
    const std::string priorityText = "PRIORITÄT: " + upperCase(std::string(priorityLabel(priority)));
    const double rowH = 30, pillW = std::min(260.0, iw * 0.3);
    if (cr) {
        roundedRect(cr, ix, cy, pillW, rowH, 8);
        setSourceColour(cr, priorityColor(priority));
        cr->fill();
    }
    colour(0xFFFFFF);
    text(priorityText, "<span size='15000'><b>" + esc(priorityText) + "</b></span>", ix + 10, cy + 3,
         pillW - 20, rowH - 6);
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
    const double channelX = ix + pillW + 16, channelW = (iw - pillW - 16) * 0.45;
    text(channelText, "<span size='16000'><b>FUNK: </b>" + esc(channel) + "</span>", channelX, cy + 2,
         channelW, rowH - 4);
    const DateTime since = alarmTime(incident);
    const std::int64_t seconds =
        std::max<std::int64_t>(0, (DateTime::now().micros() - since.micros()) / 1'000'000);
    const std::string timeText =
        "ALARM " + since.format("HH:mm:ss") + " · seit " + _formatDuration(std::chrono::seconds(seconds));
    const double timeX = channelX + channelW + 16, timeW = ix + iw - timeX;
    colour(0xF1C40F);
    text(timeText, "<span size='16000'><b>" + esc(timeText) + "</b></span>", timeX, cy + 2, timeW, rowH - 4,
         0.5, Pango::ALIGN_RIGHT);
    cy += rowH + 10;
    colour(0xFFFFFF);
    if (!incident.reporter().empty()) {
        const std::string reporter = shownText(incident.reporter(), kMaxReporterChars);
        cy += text("MELDER: " + reporter, "<span size='16000'><b>MELDER: </b>" + esc(reporter) + "</span>",
                   ix, cy, iw, 26, 0.7)
                  .height +
              6;
    }
    if (!incident.remarks().empty()) {
        const std::string remarks = shownText(incident.remarks(), kMaxRemarksChars);
        cy += text("BEMERKUNGEN: " + remarks,
                   "<span size='15000'><b>BEMERKUNGEN: </b>" + esc(remarks) + "</span>", ix, cy, iw, 44, 0.8)
                  .height +
              8;
    }

    const std::vector<Unit> bound = boundUnitsOf(incident.id(), units_);
    colour(0xB0B0B0);
    const std::string heading = "ALARMIERTE EINHEITEN (" + std::to_string(bound.size()) + "):";
    cy += text(heading, "<span size='18000'><b>" + esc(heading) + "</b></span>", ix, cy, iw, 28).height + 10;

    // The tiles: three in a row at full size; smaller (and so more in a row) until all fit, and
    // where even the smallest do not, a page at a time with the number of the others.
    const double areaH = std::max(0.0, bottom - cy), gap = 10;
    // The lines above the tiles, and a row of tiles if there are units, within the card.
    const bool linesFit = cy + (bound.empty() ? 0.0 : 96 * 0.6) <= bottom;
    double scale = 1.0;
    int columns = 3, rows = 0;
    for (double s : {1.0, 0.9, 0.8, 0.7, 0.6}) {
        scale = s;
        columns = std::max(3, int(std::lround(3 / s)));
        rows = std::max(0, int((areaH + gap) / (96 * s + gap)));
        if (size_t(columns * rows) >= bound.size()) {
            break;
        }
    }
    const size_t capacity = size_t(columns * rows);
    size_t first = 0, count = bound.size();
    if (bound.size() > capacity) {
        const size_t perPage = capacity > 1 ? capacity - 1 : capacity;
        const size_t pages = perPage == 0 ? 1 : (bound.size() + perPage - 1) / perPage;
        first = perPage * (page_ % pages);
        count = std::min(perPage, bound.size() - first);
    }
    const double tileW = (iw - gap * (columns - 1)) / columns, tileH = 96 * scale;
    const std::set<std::string> none;
    auto firstIt = firstUnits_.find(incident.id());
    const std::set<std::string>& original = firstIt == firstUnits_.end() ? none : firstIt->second;
    auto size = [&](int base) {
        return std::to_string(int(base * scale));
    };
    for (size_t i = 0; i < bound.size(); ++i) {
        const Unit& u = bound[i];
        const bool onPage = i >= first && i < first + count;
        const size_t at = i - first;
        const double tx = ix + double(at % size_t(columns)) * (tileW + gap);
        const double ty = cy + double(at / size_t(columns)) * (tileH + gap);
        const bool isNew = firstIt != firstUnits_.end() && !original.contains(u.id());
        const std::string status = "STATUS " + std::to_string(fmsNumber(u.currentStatus())) + " - " +
                                   upperCase(std::string(fmsLabel(u.currentStatus())));
        if (!onPage) {
            texts.push_back({u.callsign(), std::nullopt, {}, {}});
            texts.push_back({status, std::nullopt, {}, {}});
            continue;
        }
        if (cr) {
            roundedRect(cr, tx, ty, tileW, tileH, 8);
            setSourceColour(cr, 0x1E1E1E);
            cr->fill_preserve();
            setSourceColour(cr, isNew ? 0xF1C40F : 0xE53935, isNew ? 1.0 : 0.4);
            cr->set_line_width(isNew ? 2.5 : 1);
            cr->stroke();
        }
        const double pad = 10 * scale, inner = tileW - 2 * pad;
        colour(0xFFFFFF);
        text(u.callsign(), "<span size='" + size(16000) + "'><b>" + esc(u.callsign()) + "</b></span>",
             tx + pad, ty + 8 * scale, inner, 42 * scale);
        colour(0xB0B0B0);
        const double typeW = isNew ? inner * 0.7 : inner;
        if (cr) {
            texts_.drawFitted(cr, "<span size='" + size(13000) + "'>" + esc(u.vehicleType()) + "</span>",
                              tx + pad, ty + 52 * scale, typeW, 18 * scale, 0.7);
        }
        if (isNew) {
            colour(0xF1C40F);
            text("NEU", "<span size='" + size(12000) + "'><b>NEU</b></span>", tx + pad + typeW,
                 ty + 52 * scale, inner - typeW, 18 * scale, 0.5, Pango::ALIGN_RIGHT);
        }
        colour(fmsColor(u.currentStatus()));
        text(status, "<span size='" + size(12000) + "'><b>" + esc(status) + "</b></span>", tx + pad,
             ty + 70 * scale, inner, 18 * scale);
    }
    if (count < bound.size()) {
        const size_t at = count;
        const double tx = ix + double(at % size_t(columns)) * (tileW + gap);
        const double ty = cy + double(at / size_t(columns)) * (tileH + gap);
        const std::string more = "+ " + std::to_string(bound.size() - count) + " weitere";
        colour(0xFFFFFF);
        text(more, "<span size='" + size(18000) + "'><b>" + esc(more) + "</b></span>", tx + 10,
             ty + tileH / 3, tileW - 20, tileH / 2, 0.5, Pango::ALIGN_CENTER);
    }
    return {std::move(texts), count == bound.size(), capacity, linesFit, scale};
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
    layers_.add(body_);
    layers_.add_overlay(overlay_);
    layers_.set_overlay_pass_through(overlay_, true);
    pack_start(layers_, Gtk::PACK_EXPAND_WIDGET);
    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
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
    show_all();
    body_.set_visible_child("empty");
}

AlarmMonitorView::~AlarmMonitorView() {
    storeConnection_.disconnect();
    secondTimer_.disconnect();
    if (tickId_) {
        remove_tick_callback(tickId_);
    }
}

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
        tickId_ = 0;
        return false; // nothing moves: the frame clock may rest
    }
    const double ms = double(clock->get_frame_time()) / 1000.0;
    auto triangle = [](double t, double period) {
        double p = std::fmod(t, 2 * period) / period;
        return p <= 1 ? p : 2 - p;
    };
    if (board_.hasSpeakRequest()) {
        board_.setBlink(triangle(ms, 700));
    }
    if (!overlay_.displayedAlarms().empty()) {
        const double e = triangle(ms, 1200);
        const double eased = e < 0.5 ? 2 * e * e : 1 - std::pow(-2 * e + 2, 2) / 2;
        overlay_.setPulse(4 + 20 * eased);
    }
    return true;
}

void AlarmMonitorView::redraw() {
    IncidentProvider& store = context_.store();
    std::vector<Unit> units = unitsByCallsign(store.units());
    board_.setData(units, store.incidents());
    body_.set_visible_child(units.empty() ? static_cast<Gtk::Widget&>(empty_) : board_);
    overlay_.update(store.incidents(), units, store.radioChannels());
    animateWhileSomethingMoves();
}

void AlarmMonitorView::checkAlarms() {
    IncidentProvider& store = context_.store();
    overlay_.update(store.incidents(), unitsByCallsign(store.units()), store.radioChannels());
}

} // namespace feldora
