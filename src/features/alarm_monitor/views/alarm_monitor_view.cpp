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
    exposeDrawnItems(*this, [this](size_t index) -> std::optional<DrawnArea> {
        if (index >= units_.size()) {
            return std::nullopt;
        }
        const Box box = cardBox(index);
        return DrawnArea{int(box.x), int(box.y), int(box.width), int(box.height)};
    });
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
        cards.push_back({t[0] + ", " + t[3], description});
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
        setSourceColour(cr, 0xFFFFFF);
        double ty = y + 12;
        ty += texts_.draw(cr, "<b><span size='x-large'>" + esc(t[0]) + "</span></b>", tx, ty, tw - 30);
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
        texts_.draw(cr, "<b>" + esc(t[3]) + "</b>", tx, y + cardH - 30, tw, 1, Pango::ALIGN_RIGHT);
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
    exposeDrawnItems(*this, [this](size_t index) -> std::optional<DrawnArea> {
        const double scale = wallScale(*this);
        const std::vector<Box> boxes = cardBoxes(watch_.check().displayedAlarms(incidents_).size(), scale);
        if (index >= boxes.size()) {
            return std::nullopt;
        }
        const Box& box = boxes[index];
        return DrawnArea{int(box.x * scale), int(box.y * scale), int(box.width * scale),
                         int(box.height * scale)};
    });
}

AlarmOverlayManager::~AlarmOverlayManager() {
    for (auto& [id, timer] : timers_) {
        timer.disconnect();
    }
}

void AlarmOverlayManager::update(const std::vector<Incident>& incidents,
                                 const std::vector<Unit>& sortedUnits) {
    incidents_ = incidents;
    units_ = sortedUnits;
    watch_.update(incidents_, units_);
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
    for (const Incident& incident : watch_.check().displayedAlarms(incidents_)) {
        std::string units;
        for (const Unit& u : boundUnitsOf(incident.id(), units_)) {
            units += (units.empty() ? "" : ", ") + u.callsign();
        }
        cards.push_back({"EINSATZALARM: " + shownText(incident.keyword(), kMaxKeywordChars) + ", " +
                             shownText(incident.address(), kMaxAddressChars),
                         "Alarmierte Einheiten: " + units});
    }
    setDrawnItems(*this, cards);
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
        const double w = std::min(900.0, aw), h = std::min(ah, std::max(450.0, ah * 0.6));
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

void AlarmOverlayManager::_buildAlarmCard(const Cairo::RefPtr<Cairo::Context>& cr, const Incident& incident,
                                          double x, double y, double w, double h) {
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
    const double ix = x + 24, iw = w - 48;
    double cy = y + 24;
    setSourceColour(cr, 0xE53935);
    cy += texts_.draw(cr, "<span size='32000' weight='heavy' letter_spacing='3072'>EINSATZALARM</span>", ix,
                      cy, iw, 1, Pango::ALIGN_CENTER) +
          8;
    cr->rectangle(ix, cy, iw, 2);
    cr->fill();
    cy += 14;
    setSourceColour(cr, 0xFFFFFF);
    cy += texts_.draw(cr,
                      "<span size='22000'><b>STICHWORT: </b><span foreground='#E53935' weight='heavy'>[" +
                          esc(shownText(incident.keyword(), kMaxKeywordChars)) + "]</span></span>",
                      ix, cy, iw) +
          8;
    cy += texts_.draw(cr,
                      "<span size='20000'><b>ADRESSE: </b>" +
                          esc(shownText(incident.address(), kMaxAddressChars)) + "</span>",
                      ix, cy, iw, 2) +
          14;
    setSourceColour(cr, 0xB0B0B0);
    cy += texts_.draw(cr, "<span size='18000'><b>ALARMIERTE EINHEITEN:</b></span>", ix, cy, iw) + 10;
    const double tileW = (iw - 20) / 3, tileH = 58;
    std::vector<Unit> bound = boundUnitsOf(incident.id(), units_);
    cr->save();
    cr->rectangle(ix, cy, iw, y + h - 24 - cy);
    cr->clip();
    for (size_t i = 0; i < bound.size(); ++i) {
        const double tx = ix + double(i % 3) * (tileW + 10), ty = cy + double(i / 3) * (tileH + 10);
        roundedRect(cr, tx, ty, tileW, tileH, 8);
        setSourceColour(cr, 0x1E1E1E);
        cr->fill_preserve();
        setSourceColour(cr, 0xE53935, 0.4);
        cr->set_line_width(1);
        cr->stroke();
        setSourceColour(cr, 0xFFFFFF);
        texts_.draw(cr, "<span size='16000'><b>" + esc(bound[i].callsign()) + "</b></span>", tx + 10, ty + 8,
                    tileW - 20);
        setSourceColour(cr, 0xB0B0B0);
        texts_.draw(cr, "<span size='13000'>" + esc(bound[i].vehicleType()) + "</span>", tx + 10, ty + 32,
                    tileW - 20);
    }
    cr->restore();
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
    overlay_.update(store.incidents(), units);
    animateWhileSomethingMoves();
}

void AlarmMonitorView::checkAlarms() {
    IncidentProvider& store = context_.store();
    overlay_.update(store.incidents(), unitsByCallsign(store.units()));
}

} // namespace feldora
