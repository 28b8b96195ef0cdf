/*
 * Builds, lays out and paints the launcher: a logo and title at the top left, and below them
 * either tiles that open windows or one message page when the database cannot be used. The
 * constructor chooses the logo and the body; added children pass through on_add() into children_,
 * whose order is the order on the screen. layout() does the geometry for both sides of GTK's
 * sizing: height requests ask it with a height of 0, and on_size_allocate() keeps its result in
 * placed_, from which on_draw() takes the logo's place. Opening a window and calling a running
 * program to the front are detached coroutines that report their outcome themselves.
 */
#include "features/home/views/launcher_view.h"

#include <glib/gstdio.h>

#include "core/protocol/messages.h"
#include "platform/messaging/program_presence.h"
#include "platform/util/log.h"
#include "ui/asset_paths.h"
#include "ui/widgets/png_images.h"
#include "ui/widgets/widgets.h"

#include <gdkmm/general.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/icontheme.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>

namespace feldora {

namespace {

constexpr int kMarginStart = 24;
constexpr int kMarginTop = 20;
constexpr int kLogoGap = 14;
constexpr int kTileGap = 24;
// An upper bound: layout() puts fewer in a line when the width or the number of children is
// smaller.
constexpr int kTilesPerLine = 4;

} // namespace

// The first text names both the rendered file (through iconPath()) and the icon handed to the
// tile; the third is the window type sent with the request. The order here is the order on the
// screen.
const LauncherView::Tile LauncherView::kTiles[4] = {
    {"feldora-dashboard-symbolic", "Dashboard", "dashboard"},
    {"feldora-alarm-symbolic", "Alarm-Monitor", "alarm_monitor"},
    {"feldora-list-symbolic", "Einsatzübersicht", "incident_overview"},
    {"feldora-settings-symbolic", "Einstellungen", "settings"},
};

std::string LauncherView::logoPath() {
    // The copy rendered at build time stands for "images/logo.png" only while it is not older: a
    // brigade that puts its own logo there sees its own.
    const std::string rendered = assetDirectory() + "/icons/rendered/logo.png";
    const std::string own = assetDirectory() + "/images/logo.png";
    GStatBuf renderedStat{}, ownStat{};
    // Without a rendered copy the own logo's path is returned unchecked, so a caller must cope
    // with a file that does not load.
    if (g_stat(rendered.c_str(), &renderedStat) != 0) {
        return own;
    }
    // Strictly newer: with equal times, or when the own logo is missing, the rendered copy is
    // taken.
    if (g_stat(own.c_str(), &ownStat) == 0 && ownStat.st_mtime > renderedStat.st_mtime) {
        return own;
    }
    return rendered;
}

std::string LauncherView::iconPath(const std::string& iconName) {
    return assetDirectory() + "/icons/rendered/" + iconName + ".png";
}

// The logo comes first, then the tiles' icons in the order of kTiles, by the same path functions
// the constructor uses. The background picture is not among them.
std::vector<std::string> LauncherView::pictures() {
    std::vector<std::string> paths{logoPath()};
    for (const Tile& tile : kTiles) {
        paths.push_back(iconPath(tile.iconName));
    }
    return paths;
}

LauncherView::LauncherView(ScreenContext context)
    : context_(context), background_(assetDirectory() + "/images/background.png", [this] { queue_draw(); }) {
    // Without a window of its own the view shares its parent's, so children are allocated in that
    // window's coordinates; on_size_allocate() adds the view's origin for this reason.
    set_has_window(false);
    set_name("launcher");

    // The logo shows 50 pixels high: as rendered at build time (twice that, sharp at a scale of 2);
    // without it, as drawn; without either, a red fire-brigade icon of 40 pixels.
    const std::string logoFile = logoPath();
    auto logo = loadPngSurface(logoFile);
    // The second attempt is skipped when the first was already the own logo, which would only fail
    // again.
    if (!logo && logoFile != assetDirectory() + "/images/logo.png") {
        logo = loadPngSurface(assetDirectory() + "/images/logo.png");
    }
    if (logo && logo->get_height() > 0) {
        // The device scale shrinks the picture without resampling it: 100 pixels high gives a
        // scale of 2, so it is drawn 50 high, and a width of 300 becomes 150 in the layout.
        const double scale = logo->get_height() / 50.0;
        cairo_surface_set_device_scale(logo->cobj(), scale, scale);
        logo_ = logo;
        logoWidth_ = int(std::lround(logo->get_width() / scale));
        logoHeight_ = 50;
    } else if ((logo_ = themeIcon("feldora-fire-symbolic", 40, "#E74C3C"))) {
        logoWidth_ = logoHeight_ = 40;
    }

    title_.set_text("Lagoria - Leitstellenverwaltung");
    title_.get_style_context()->add_class("launcher-title");
    add(title_);
    // The three branches exclude each other, so the body holds either the tiles or a single page;
    // layout() treats a lone child as such a page.
    if (context_.database().inUseElsewhere()) {
        add(makeAlreadyRunning(context_.database().filePath()));
    } else if (const auto& failure = context_.database().openFailure()) {
        add(makeDatabaseFailure(context_.database().filePath(), *failure));
    } else {
        for (const Tile& tile : kTiles) {
            auto* button = Gtk::manage(new LauncherTile(tile.iconName, tile.label, iconPath(tile.iconName)));
            const std::string type = tile.type;
            button->signal_clicked().connect([this, type] { _openIndependentWindow(type).detach(); });
            add(*button);
        }
        // Missed alarms are asked about only beside working tiles and where the instance has an
        // alarm plan; the prompt is a member because the callback uses it after the constructor
        // has returned.
        if (context_.instance.alarmPlan()) {
            missed_ = std::make_unique<MissedAlarmsPrompt>(context_);
            afterFirstFrame(*this, alive_.watch(), [this] { missed_->askNext(); });
        }
    }
    // body() counts visible children only, so without this the tiles or the page would get no
    // place.
    show_all();
}

LauncherView::~LauncherView() {
    // Our children leave with us (the managed ones are deleted by it).
    const auto children = children_;
    for (Gtk::Widget* child : children) {
        remove(*child);
    }
}

void LauncherView::on_add(Gtk::Widget* child) {
    children_.push_back(child);
    child->set_parent(*this);
}

void LauncherView::on_remove(Gtk::Widget* child) {
    const auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) {
        return;
    }
    // Read before unparent(), which may drop the last reference to a managed child. A hidden child
    // took no room, so its removal needs no new layout.
    const bool wasVisible = child->get_visible();
    children_.erase(it);
    child->unparent();
    if (wasVisible) {
        queue_resize();
    }
}

// GTK reaches the children through this, for drawing among other things, so title_ and hidden
// children are included, unlike in body().
void LauncherView::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
    // A copy: the callback may remove the child.
    const auto children = children_;
    for (Gtk::Widget* child : children) {
        callback(child->gobj(), data);
    }
}

GType LauncherView::child_type_vfunc() const {
    return Gtk::Widget::get_type();
}

// A narrower view wraps its cells into more lines and so needs more height.
Gtk::SizeRequestMode LauncherView::get_request_mode_vfunc() const {
    return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

// The title counts with its natural height, and a missing logo with 0.
int LauncherView::headerHeight() const {
    int minimum = 0;
    int natural = 0;
    title_.get_preferred_height(minimum, natural);
    return std::max(logoHeight_, natural);
}

// The order of children_ is kept: on_size_allocate() matches these widgets with the places from
// layout() by index alone.
std::vector<Gtk::Widget*> LauncherView::body() const {
    std::vector<Gtk::Widget*> out;
    for (Gtk::Widget* child : children_) {
        if (child != &title_ && child->get_visible()) {
            out.push_back(child);
        }
    }
    return out;
}

// With a logo 150 wide the title starts at 24 + 150 + 14 = 188, without one at 24.
int LauncherView::titleLeft() const {
    return kMarginStart + (logoWidth_ > 0 ? logoWidth_ + kLogoGap : 0);
}

// Width and height are maximised separately and may come from different children; both stay 0 for
// an empty body.
void LauncherView::cellSize(const std::vector<Gtk::Widget*>& body, int& width, int& height) {
    // Every cell as large as the largest body child wants.
    width = 0;
    height = 0;
    for (Gtk::Widget* child : body) {
        int minimum = 0;
        int natural = 0;
        child->get_preferred_width(minimum, natural);
        width = std::max(width, natural);
        child->get_preferred_height(minimum, natural);
        height = std::max(height, natural);
    }
}

// Places are relative to the view's own corner. The height returned is what the content needs,
// whatever height was passed in; the passed height only moves the body down.
LauncherView::Layout LauncherView::layout(int width, int height) const {
    Layout out;
    // The header row at the top left: the logo, then the title, both centred on the row.
    const int header = headerHeight();
    out.logo = Gdk::Rectangle(kMarginStart, kMarginTop + (header - logoHeight_) / 2, logoWidth_, logoHeight_);
    int minimum = 0;
    int natural = 0;
    title_.get_preferred_width(minimum, natural);
    const int titleX = titleLeft();
    // The natural width where it fits, else what is left beside the logo, but not below the
    // title's minimum: natural 400 in a view 500 wide with the title at 188 gives 312.
    const int titleWidth = std::max(minimum, std::min(natural, width - titleX));
    title_.get_preferred_height_for_width(titleWidth, minimum, natural);
    out.title = Gdk::Rectangle(titleX, kMarginTop + (header - natural) / 2, titleWidth, natural);

    // The body: cells of one size in rows that wrap, centred across, each row filled from the left.
    const std::vector<Gtk::Widget*> body = this->body();
    int cellWidth = 0;
    int cellHeight = 0;
    cellSize(body, cellWidth, cellHeight);
    if (body.size() == 1) {
        // One block (the failure page): as wide as it wants, at most the whole width.
        cellWidth = std::min(cellWidth, width);
        // Wrapped lines grow taller as the page narrows, so the height from cellSize() is replaced
        // by the one for the final width.
        body.front()->get_preferred_height_for_width(cellWidth, minimum, cellHeight);
    }
    // n cells need n widths and n - 1 gaps, so one gap is added to the width before dividing: 800
    // wide with cells of 220 gives 824 / 244 = 3. The inner maximum keeps the upper bound at 1 for
    // an empty body, since std::clamp needs bounds in order.
    const int perLine = std::clamp((width + kTileGap) / std::max(1, cellWidth + kTileGap), 1,
                                   std::max(1, std::min<int>(kTilesPerLine, int(body.size()))));
    // Rounded up: 4 children at 3 per line take 2 lines.
    const int lines = body.empty() ? 0 : (int(body.size()) + perLine - 1) / perLine;
    const int bodyWidth = perLine * cellWidth + (perLine - 1) * kTileGap;
    const int bodyHeight = lines > 0 ? lines * cellHeight + (lines - 1) * kTileGap : 0;
    const int headerBottom = kMarginTop + header;
    // With a header ending at 70 and two lines of 160 with a gap (344), this is 414. In a view 600
    // high the body then starts at 70 + 186 / 3 = 132.
    out.height = headerBottom + bodyHeight;
    // Twice as much free space below the body as above it.
    const int top = headerBottom + std::max(0, height - out.height) / 3;
    // A body wider than the view starts at its left edge instead of at a negative position.
    const int left = std::max(0, (width - bodyWidth) / 2);
    for (size_t i = 0; i < body.size(); ++i) {
        const int line = int(i) / perLine;
        const int column = int(i) % perLine;
        out.body.emplace_back(left + column * (cellWidth + kTileGap), top + line * (cellHeight + kTileGap),
                              cellWidth, cellHeight);
    }
    return out;
}

// The minimum is one child per line at its own minimum width; the natural width holds a full line
// of equal cells, 4 × 220 + 3 × 24 = 952 for four tiles of 220.
void LauncherView::get_preferred_width_vfunc(int& minimum, int& natural) const {
    int titleMinimum = 0;
    int titleNatural = 0;
    title_.get_preferred_width(titleMinimum, titleNatural);
    const std::vector<Gtk::Widget*> cells = body();
    int cellWidth = 0;
    int cellHeight = 0;
    cellSize(cells, cellWidth, cellHeight);
    int bodyMinimum = 0;
    for (Gtk::Widget* child : cells) {
        int childMinimum = 0;
        int childNatural = 0;
        child->get_preferred_width(childMinimum, childNatural);
        bodyMinimum = std::max(bodyMinimum, childMinimum);
    }
    // This is 0 for an empty body, which is why the number of gaps below is held at 0 or more.
    const int perLine = std::min(kTilesPerLine, int(cells.size()));
    minimum = std::max(titleLeft() + titleMinimum, bodyMinimum);
    natural = std::max(titleLeft() + titleNatural, perLine * cellWidth + std::max(0, perLine - 1) * kTileGap);
}

void LauncherView::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    // A height of 0 leaves no free space to share out. Minimum and natural are the same because
    // extra height only becomes empty space.
    minimum = natural = layout(width, 0).height;
}

void LauncherView::get_preferred_height_vfunc(int& minimum, int& natural) const {
    int minimumWidth = 0;
    int naturalWidth = 0;
    get_preferred_width_vfunc(minimumWidth, naturalWidth);
    // Asked without a width, the view answers for its narrowest one, where the cells wrap most.
    get_preferred_height_for_width_vfunc(minimumWidth, minimum, natural);
}

void LauncherView::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    get_preferred_width_vfunc(minimum, natural);
}

void LauncherView::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    // Kept for on_draw(), so the logo is painted by the same layout that placed the children.
    placed_ = layout(allocation.get_width(), allocation.get_height());
    const int x = allocation.get_x();
    const int y = allocation.get_y();
    auto place = [&](Gtk::Widget& child, const Gdk::Rectangle& where) {
        Gtk::Allocation at(x + where.get_x(), y + where.get_y(), where.get_width(), where.get_height());
        child.size_allocate(at);
    };
    place(title_, placed_.title);
    const std::vector<Gtk::Widget*> cells = body();
    for (size_t i = 0; i < cells.size() && i < placed_.body.size(); ++i) {
        place(*cells[i], placed_.body[i]);
    }
}

bool LauncherView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // The background covers the whole area, so it has to come before the logo and the children.
    // GTK has already moved the context to the view's corner, so placed_ needs no offset here.
    background_.draw(cr, get_allocated_width(), get_allocated_height());
    if (logo_) {
        cr->set_source(logo_, placed_.logo.get_x(), placed_.logo.get_y());
        cr->paint();
    }
    return Gtk::Container::on_draw(cr);
}

// The box is managed: it belongs to the container it is added to, and the reference holds only as
// long as that keeps it.
Gtk::Box& LauncherView::makeMessagePage(const char* name, const std::string& heading,
                                        const std::vector<std::string>& lines) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    box->set_name(name);
    box->set_halign(Gtk::ALIGN_CENTER);
    box->get_style_context()->add_class("launcher-failure");
    auto* title = Gtk::manage(new Gtk::Label(heading));
    title->get_style_context()->add_class("launcher-title");
    title->override_color(Gdk::RGBA("#FFFFFF"));
    box->pack_start(*title, Gtk::PACK_SHRINK);
    for (const std::string& line : lines) {
        auto* label = Gtk::manage(new Gtk::Label(line));
        // Selectable, so that a path or a reason can be copied out of the page.
        label->set_selectable(true);
        label->set_line_wrap(true);
        // Limits the width a long line asks for, and with it the width of the page's cell; the
        // rest wraps.
        label->set_max_width_chars(90);
        label->override_color(Gdk::RGBA("#FFFFFF"));
        box->pack_start(*label, Gtk::PACK_SHRINK);
    }
    return *box;
}

Gtk::Widget& LauncherView::makeDatabaseFailure(const std::string& path, const std::string& reason) {
    return makeMessagePage("database-failure", "Die Datenbank kann nicht verwendet werden",
                           {"Datei: " + path, "Grund: " + reason,
                            "Die Datei wurde nicht verändert. Bitte Datei und Ordner prüfen (Schreibrechte, "
                            "Speicherplatz) und Feldora neu starten."});
}

Gtk::Widget& LauncherView::makeAlreadyRunning(const std::string& path) {
    Gtk::Box& box = makeMessagePage(
        "already-running", "Feldora läuft bereits",
        {"Feldora läuft bereits mit der Datenbank " + path +
         " (in einem anderen Fenster oder unter einem anderen Benutzerkonto). Bitte dort weiterarbeiten: "
         "ein zweites Programm würde die Änderungen des ersten nicht sehen. Hier wurde nichts geöffnet."});
    auto* handedOver = Gtk::manage(new Gtk::Label());
    handedOver->set_name("already-running-handover");
    handedOver->set_line_wrap(true);
    handedOver->set_max_width_chars(90);
    handedOver->override_color(Gdk::RGBA("#FFFFFF"));
    // Keeps the empty label hidden through the constructor's show_all(); bringHolderToFront()
    // shows it once there is something to say.
    handedOver->set_no_show_all(true);
    box.pack_start(*handedOver, Gtk::PACK_SHRINK);
    auto* close = Gtk::manage(new Gtk::Button("Schließen"));
    close->set_halign(Gtk::ALIGN_CENTER);
    close->signal_clicked().connect([this] { context_.window.close(); });
    box.pack_start(*close, Gtk::PACK_SHRINK);
    // Once this page is on the screen, the running program is asked to bring its launcher to the
    // front: then it comes over this window, not under it.
    if (const std::string& holder = context_.database().holderNote(); !holder.empty()) {
        // The lambda holds its own copy of the note, as it runs after this function has returned.
        // An empty note means there is nobody to ask, and the page stays as it is.
        afterFirstFrame(box, alive_.watch(),
                        [this, holder, handedOver] { bringHolderToFront(holder, *handedOver).detach(); });
    }
    return box;
}

Task<void> LauncherView::bringHolderToFront(std::string holder, Gtk::Label& handedOver) {
    // Taken before the wait, while the view surely exists. The label is a child of this view, so
    // it too may be touched afterwards only if the watch still holds.
    auto watch = alive_.watch();
    std::string startupId;
#ifdef GDK_WINDOWING_X11
    // A build with X11 support can still run on another display such as Wayland, where the X11
    // call must not be made; the id then stays empty.
    if (GDK_IS_X11_DISPLAY(get_display()->gobj())) {
        if (const char* id = gdk_x11_display_get_startup_notification_id(get_display()->gobj())) {
            startupId = id;
        }
    }
#endif
    // An empty text means success; anything else is the reason, which goes to the log only, and
    // the label stays hidden.
    const std::string error = co_await askToPresentLauncher(holder, startupId);
    if (!watch) {
        co_return;
    }
    if (error.empty()) {
        logLine("[Main] Das Startfenster des laufenden Feldora-Programms wurde nach vorn geholt.");
        handedOver.set_text("Das Startfenster des laufenden Programms wurde nach vorn geholt.");
        handedOver.show();
    } else {
        logLine("[Main] Das laufende Feldora-Programm ist nicht erreichbar (" + error +
                "); bitte sein Fenster selbst nach vorn holen.");
    }
}

// The type is taken by value so that it outlives the click handler and is still there for the log
// line after the wait.
Task<void> LauncherView::_openIndependentWindow(std::string type) {
    // Nothing of this screen is used after the wait: only the log line follows.
    try {
        // The window starts from the master's snapshot, which the master hands over with it.
        SharedValue argument = context_.store().windowArgument(type);
        SharedValue answer =
            co_await context_.channel().invokeShared(0, msg::createWindow, std::move(argument));
        // Any answer other than true counts as a refusal, not just false.
        if (*answer != Value(true)) {
            // The master could not make the window (its handler logged why).
            logLine("[Launcher] Fehler beim Anfordern des Fensters: " + type + " wurde nicht geöffnet");
            co_return;
        }
        logLine("[Launcher] Fenster-Erstellungsanforderung gesendet: " + type);
    } catch (...) {
        // The coroutine is detached, so no caller would receive the exception; it ends here as a
        // log line.
        logLine("[Launcher] Fehler beim Anfordern des Fensters: " + currentErrorText());
    }
}

} // namespace feldora
