#include "features/home/views/launcher_view.h"

#include "core/protocol/messages.h"
#include "core/protocol/snapshot_cache.h"
#include "platform/util/log.h"
#include "ui/asset_paths.h"
#include "ui/widgets/png_images.h"
#include "ui/widgets/widgets.h"

#include <gdkmm/general.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>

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

} // namespace

LauncherView::Background::Background(std::string imagePath)
    : imagePath_(std::move(imagePath)), cancellable_(g_cancellable_new()) {}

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
    self->queue_draw();
}

bool LauncherView::Background::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const int w = get_allocated_width();
    const int h = get_allocated_height();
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
        // of the widget itself: gone with it.)
        working_ = true;
        Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &Background::startScaling), w, h));
    }
    cr->set_source_rgba(0, 0, 0, 0.54);
    cr->paint();
    return true;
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
    : context_(context), background_(assetDirectory() + "/images/background.png") {
    set_name("launcher");
    add(background_);

    // The logo shows 50 pixels high: as rendered at build time (twice that, sharp at a scale of 2);
    // without it, as drawn.
    auto logo = loadPngSurface(logoPath());
    if (!logo) {
        logo = loadPngSurface(assetDirectory() + "/images/logo.png");
    }
    if (logo && logo->get_height() > 0) {
        cairo_surface_set_device_scale(logo->cobj(), logo->get_height() / 50.0, logo->get_height() / 50.0);
        gtk_image_set_from_surface(logo_.gobj(), logo->cobj());
    } else {
        logo_.set_from_icon_name("feldora-fire-symbolic", Gtk::ICON_SIZE_DIALOG);
        logo_.set_pixel_size(40);
        logo_.override_color(Gdk::RGBA("#E74C3C"));
    }
    title_.set_text("Lagoria - Leitstellenverwaltung");
    title_.get_style_context()->add_class("launcher-title");
    header_.pack_start(logo_, Gtk::PACK_SHRINK);
    header_.pack_start(title_, Gtk::PACK_SHRINK);
    header_.set_margin_start(24);
    header_.set_margin_top(20);

    tiles_.set_selection_mode(Gtk::SELECTION_NONE);
    tiles_.set_row_spacing(24);
    tiles_.set_column_spacing(24);
    tiles_.set_homogeneous(true);
    tiles_.set_max_children_per_line(4);
    tiles_.set_halign(Gtk::ALIGN_CENTER);
    for (const Tile& tile : kTiles) {
        tiles_.add(makeTile(tile.iconName, tile.label, tile.type));
    }

    // The tiles sit in the remaining height with twice as much space below as above.
    auto* above = Gtk::manage(new Gtk::Box());
    auto* below1 = Gtk::manage(new Gtk::Box());
    auto* below2 = Gtk::manage(new Gtk::Box());
    column_.pack_start(header_, Gtk::PACK_SHRINK);
    column_.pack_start(*above, Gtk::PACK_EXPAND_WIDGET);
    if (const auto& failure = context_.database().openFailure()) {
        column_.pack_start(makeDatabaseFailure(context_.database().filePath(), *failure), Gtk::PACK_SHRINK);
    } else {
        column_.pack_start(tiles_, Gtk::PACK_SHRINK);
    }
    column_.pack_start(*below1, Gtk::PACK_EXPAND_WIDGET);
    column_.pack_start(*below2, Gtk::PACK_EXPAND_WIDGET);
    add_overlay(column_);
    show_all();
}

Gtk::Widget& LauncherView::makeDatabaseFailure(const std::string& path, const std::string& reason) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    box->set_name("database-failure");
    box->set_halign(Gtk::ALIGN_CENTER);
    box->get_style_context()->add_class("launcher-failure");
    auto* heading = Gtk::manage(new Gtk::Label("Die Datenbank kann nicht verwendet werden"));
    heading->get_style_context()->add_class("launcher-title");
    auto* where = Gtk::manage(new Gtk::Label("Datei: " + path));
    auto* why = Gtk::manage(new Gtk::Label("Grund: " + reason));
    auto* hint = Gtk::manage(new Gtk::Label("Die Datei wurde nicht verändert. Bitte Datei und Ordner prüfen "
                                            "(Schreibrechte, Speicherplatz) und Feldora neu starten."));
    for (Gtk::Label* label : {where, why, hint}) {
        label->set_selectable(true);
        label->set_line_wrap(true);
        label->set_max_width_chars(90);
    }
    for (Gtk::Label* label : {heading, where, why, hint}) {
        label->override_color(Gdk::RGBA("#FFFFFF"));
        box->pack_start(*label, Gtk::PACK_SHRINK);
    }
    return *box;
}

Gtk::Widget& LauncherView::makeTile(const std::string& iconName, const std::string& label,
                                    const std::string& type) {
    auto* button = Gtk::manage(new Gtk::Button());
    button->get_style_context()->add_class("launcher-tile");
    button->set_size_request(220, 160);
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    box->set_valign(Gtk::ALIGN_CENTER);
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_name(iconName);
    // The icon as rendered at build time (white, 96 pixels shown as 48: sharp at a scale of 2 as
    // well); without it, from the icon theme.
    if (auto rendered = loadPngSurface(iconPath(iconName))) {
        cairo_surface_set_device_scale(rendered->cobj(), 2, 2);
        gtk_image_set_from_surface(icon->gobj(), rendered->cobj());
    } else {
        icon->set_from_icon_name(iconName, Gtk::ICON_SIZE_DIALOG);
        icon->set_pixel_size(48);
        icon->override_color(Gdk::RGBA("#FFFFFF"));
    }
    auto* text = Gtk::manage(new Gtk::Label(label));
    box->pack_start(*icon, Gtk::PACK_SHRINK);
    box->pack_start(*text, Gtk::PACK_SHRINK);
    button->add(*box);
    setAccessibleName(*button, label);
    button->signal_clicked().connect([this, type] { _openIndependentWindow(type).detach(); });
    return *button;
}

Task<void> LauncherView::_openIndependentWindow(std::string type) {
    // Nothing of this screen is used after the wait: only the log line follows.
    try {
        Value argument = msg::windowArgument(type, _collectFullState(context_.store()));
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
