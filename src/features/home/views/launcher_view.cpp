#include "features/home/views/launcher_view.h"

#include "core/protocol/messages.h"
#include "core/protocol/snapshot_cache.h"
#include "platform/util/log.h"
#include "ui/asset_paths.h"
#include "ui/widgets/png_images.h"
#include "ui/widgets/widgets.h"

#include <gdkmm/general.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/icontheme.h>

#include <algorithm>
#include <cmath>

namespace feldora {

namespace {

// One scaling job: the picture (decoded on the worker when not yet there) and the size to cover.
struct ScaleJob {
    std::string path;
    GdkPixbuf* image = nullptr; // owned
    int width = 0;
    int height = 0;
    GdkPixbuf* scaled = nullptr; // owned; the result
    ~ScaleJob() {
        g_clear_object(&image);
        g_clear_object(&scaled);
    }
};

void scaleOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<ScaleJob*>(data);
    if (!job->image) {
        job->image = decodePng(job->path, nullptr);
    }
    if (!job->image) {
        g_task_return_boolean(task, FALSE);
        return;
    }
    const int iw = gdk_pixbuf_get_width(job->image);
    const int ih = gdk_pixbuf_get_height(job->image);
    const double scale = std::max(double(job->width) / iw, double(job->height) / ih);
    job->scaled = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, job->width, job->height);
    gdk_pixbuf_scale(job->image, job->scaled, 0, 0, job->width, job->height, (job->width - iw * scale) / 2,
                     (job->height - ih * scale) / 2, scale, scale, GDK_INTERP_BILINEAR);
    g_task_return_boolean(task, TRUE);
}

// A symbolic icon of the icon theme in one colour, drawn `size` pixels wide (sharp at a scale of
// 2 as well); null when the theme does not have it.
Cairo::RefPtr<Cairo::Surface> themeIcon(const char* name, int size, const char* colour) {
    constexpr int scale = 2;
    GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(gtk_icon_theme_get_default(), name, size, scale,
                                                             GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) {
        return {};
    }
    Gdk::RGBA rgba(colour);
    GdkPixbuf* pixbuf =
        gtk_icon_info_load_symbolic(info, rgba.gobj(), nullptr, nullptr, nullptr, nullptr, nullptr);
    g_object_unref(info);
    if (!pixbuf) {
        return {};
    }
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, nullptr);
    g_object_unref(pixbuf);
    return Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(surface, true));
}

constexpr int kMarginStart = 24;
constexpr int kMarginTop = 20;
constexpr int kLogoGap = 14;
constexpr int kTileGap = 24;
constexpr int kTilesPerLine = 4;

} // namespace

LauncherTile::LauncherTile(const std::string& iconName, std::string label,
                           const std::string& renderedIconPath)
    : label_(std::move(label)) {
    get_style_context()->add_class("launcher-tile");
    set_size_request(220, 160);
    // The icon as rendered at build time (white, 96 pixels shown as 48); without it, from the
    // icon theme.
    if (auto rendered = loadPngSurface(renderedIconPath)) {
        cairo_surface_set_device_scale(rendered->cobj(), 2, 2);
        icon_ = rendered;
        iconSource_ = IconSource::rendered;
    } else if ((icon_ = themeIcon(iconName.c_str(), 48, "#FFFFFF"))) {
        iconSource_ = IconSource::iconTheme;
    }
    setAccessibleName(*this, label_);
}

void LauncherTile::on_style_updated() {
    Gtk::Button::on_style_updated();
    layout_.reset(); // the font may have changed
}

bool LauncherTile::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    Gtk::Button::on_draw(cr); // the tile itself: background, border, focus
    if (!layout_) {
        layout_ = create_pango_layout(label_);
    }
    int textWidth = 0;
    int textHeight = 0;
    layout_->get_pixel_size(textWidth, textHeight);
    // The icon above the label, 12 apart, the pair centred.
    const int width = get_allocated_width();
    const int top = (get_allocated_height() - (48 + 12 + textHeight)) / 2;
    if (icon_) {
        cr->set_source(icon_, (width - 48) / 2, top);
        cr->paint();
    }
    get_style_context()->render_layout(cr, (width - textWidth) / 2, top + 48 + 12, layout_);
    return true;
}

LauncherView::Background::Background(std::string imagePath, std::function<void()> redraw)
    : imagePath_(std::move(imagePath)), redraw_(std::move(redraw)), cancellable_(g_cancellable_new()) {}

LauncherView::Background::~Background() {
    // A job still under way reports to nobody.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
}

void LauncherView::Background::startScaling(int width, int height) {
    working_ = true;
    auto* job =
        new ScaleJob{imagePath_, image_ ? GDK_PIXBUF(g_object_ref(image_->gobj())) : nullptr, width, height};
    GTask* task = g_task_new(nullptr, cancellable_, &Background::onScaled, this);
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<ScaleJob*>(data); });
    g_task_run_in_thread(task, scaleOnWorker);
    g_object_unref(task);
}

void LauncherView::Background::onScaled(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    const bool ok = g_task_propagate_boolean(G_TASK(result), &error);
    if (error) {
        // Cancelled: the launcher is gone.
        g_error_free(error);
        return;
    }
    auto* self = static_cast<Background*>(data);
    auto* job = static_cast<ScaleJob*>(g_task_get_task_data(G_TASK(result)));
    self->working_ = false;
    if (!ok) {
        // Not readable: the dark ground stays.
        self->unreadable_ = true;
        return;
    }
    self->image_ = Glib::wrap(GDK_PIXBUF(g_object_ref(job->image)));
    self->scaled_ =
        Gdk::Cairo::create_surface_from_pixbuf(Glib::wrap(GDK_PIXBUF(g_object_ref(job->scaled))), 1);
    self->redraw_();
}

void LauncherView::Background::draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    cr->set_source_rgb(0.1, 0.1, 0.12);
    cr->paint();
    const int scaledWidth = scaled_ ? scaled_->get_width() : 0;
    const int scaledHeight = scaled_ ? scaled_->get_height() : 0;
    if (scaled_) {
        // At a new size the last picture stands, centred, until the new one is ready.
        cr->set_source(scaled_, (w - scaledWidth) / 2.0, (h - scaledHeight) / 2.0);
        cr->paint();
    }
    if (!unreadable_ && !working_ && w > 0 && h > 0 && (w != scaledWidth || h != scaledHeight)) {
        // Once this frame is on the screen: the worker would compete with its painting. (A slot
        // of a trackable: gone with it.)
        working_ = true;
        Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &Background::startScaling), w, h));
    }
    cr->set_source_rgba(0, 0, 0, 0.54);
    cr->paint();
}

const LauncherView::Tile LauncherView::kTiles[4] = {
    {"feldora-dashboard-symbolic", "Dashboard", "dashboard"},
    {"feldora-alarm-symbolic", "Alarm-Monitor", "alarm_monitor"},
    {"feldora-list-symbolic", "Einsatzübersicht", "incident_overview"},
    {"feldora-settings-symbolic", "Einstellungen", "settings"},
};

std::string LauncherView::logoPath() {
    return assetDirectory() + "/icons/rendered/logo.png";
}

std::string LauncherView::iconPath(const std::string& iconName) {
    return assetDirectory() + "/icons/rendered/" + iconName + ".png";
}

std::vector<std::string> LauncherView::pictures() {
    std::vector<std::string> paths{logoPath()};
    for (const Tile& tile : kTiles) {
        paths.push_back(iconPath(tile.iconName));
    }
    return paths;
}

LauncherView::LauncherView(ScreenContext context)
    : context_(context), background_(assetDirectory() + "/images/background.png", [this] { queue_draw(); }) {
    set_has_window(false);
    set_name("launcher");

    // The logo shows 50 pixels high: as rendered at build time (twice that, sharp at a scale of 2);
    // without it, as drawn; without either, a red fire-brigade icon of 40 pixels.
    auto logo = loadPngSurface(logoPath());
    if (!logo) {
        logo = loadPngSurface(assetDirectory() + "/images/logo.png");
    }
    if (logo && logo->get_height() > 0) {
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
    }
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
    const bool wasVisible = child->get_visible();
    children_.erase(it);
    child->unparent();
    if (wasVisible) {
        queue_resize();
    }
}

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

Gtk::SizeRequestMode LauncherView::get_request_mode_vfunc() const {
    return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

int LauncherView::headerHeight() const {
    int minimum = 0;
    int natural = 0;
    title_.get_preferred_height(minimum, natural);
    return std::max(logoHeight_, natural);
}

std::vector<Gtk::Widget*> LauncherView::body() const {
    std::vector<Gtk::Widget*> out;
    for (Gtk::Widget* child : children_) {
        if (child != &title_ && child->get_visible()) {
            out.push_back(child);
        }
    }
    return out;
}

int LauncherView::titleLeft() const {
    return kMarginStart + (logoWidth_ > 0 ? logoWidth_ + kLogoGap : 0);
}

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

LauncherView::Layout LauncherView::layout(int width, int height) const {
    Layout out;
    // The header row at the top left: the logo, then the title, both centred on the row.
    const int header = headerHeight();
    out.logo = Gdk::Rectangle(kMarginStart, kMarginTop + (header - logoHeight_) / 2, logoWidth_, logoHeight_);
    int minimum = 0;
    int natural = 0;
    title_.get_preferred_width(minimum, natural);
    const int titleX = titleLeft();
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
        body.front()->get_preferred_height_for_width(cellWidth, minimum, cellHeight);
    }
    const int perLine = std::clamp((width + kTileGap) / std::max(1, cellWidth + kTileGap), 1,
                                   std::max(1, std::min<int>(kTilesPerLine, int(body.size()))));
    const int lines = body.empty() ? 0 : (int(body.size()) + perLine - 1) / perLine;
    const int bodyWidth = perLine * cellWidth + (perLine - 1) * kTileGap;
    const int bodyHeight = lines > 0 ? lines * cellHeight + (lines - 1) * kTileGap : 0;
    const int headerBottom = kMarginTop + header;
    out.height = headerBottom + bodyHeight;
    // Twice as much free space below the body as above it.
    const int top = headerBottom + std::max(0, height - out.height) / 3;
    const int left = std::max(0, (width - bodyWidth) / 2);
    for (size_t i = 0; i < body.size(); ++i) {
        const int line = int(i) / perLine;
        const int column = int(i) % perLine;
        out.body.emplace_back(left + column * (cellWidth + kTileGap), top + line * (cellHeight + kTileGap),
                              cellWidth, cellHeight);
    }
    return out;
}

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
    const int perLine = std::min(kTilesPerLine, int(cells.size()));
    minimum = std::max(titleLeft() + titleMinimum, bodyMinimum);
    natural = std::max(titleLeft() + titleNatural, perLine * cellWidth + std::max(0, perLine - 1) * kTileGap);
}

void LauncherView::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    minimum = natural = layout(width, 0).height;
}

void LauncherView::get_preferred_height_vfunc(int& minimum, int& natural) const {
    int minimumWidth = 0;
    int naturalWidth = 0;
    get_preferred_width_vfunc(minimumWidth, naturalWidth);
    get_preferred_height_for_width_vfunc(minimumWidth, minimum, natural);
}

void LauncherView::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    get_preferred_width_vfunc(minimum, natural);
}

void LauncherView::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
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
    background_.draw(cr, get_allocated_width(), get_allocated_height());
    if (logo_) {
        cr->set_source(logo_, placed_.logo.get_x(), placed_.logo.get_y());
        cr->paint();
    }
    return Gtk::Container::on_draw(cr);
}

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
        label->set_selectable(true);
        label->set_line_wrap(true);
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
    auto* close = Gtk::manage(new Gtk::Button("Schließen"));
    close->set_halign(Gtk::ALIGN_CENTER);
    close->signal_clicked().connect([this] { context_.window.close(); });
    box.pack_start(*close, Gtk::PACK_SHRINK);
    return box;
}

Task<void> LauncherView::_openIndependentWindow(std::string type) {
    // Nothing of this screen is used after the wait: only the log line follows.
    try {
        Value argument =
            msg::windowArgument(type, _collectFullState(context_.store()), context_.store().stateSeq());
        Value answer = co_await context_.channel().invokeMethod(0, msg::createWindow, std::move(argument));
        if (answer != Value(true)) {
            // The master could not make the window (its handler logged why).
            logLine("[Launcher] Fehler beim Anfordern des Fensters: " + type + " wurde nicht geöffnet");
            co_return;
        }
        logLine("[Launcher] Fenster-Erstellungsanforderung gesendet: " + type);
    } catch (...) {
        logLine("[Launcher] Fehler beim Anfordern des Fensters: " + currentErrorText());
    }
}

} // namespace feldora
