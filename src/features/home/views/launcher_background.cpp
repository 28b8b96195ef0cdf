#include "features/home/views/launcher_background.h"

#include "ui/widgets/png_images.h"

#include <gdkmm/general.h>
#include <glibmm/main.h>

#include <algorithm>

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

LauncherBackground::LauncherBackground(std::string imagePath, std::function<void()> redraw)
    : imagePath_(std::move(imagePath)), redraw_(std::move(redraw)), cancellable_(g_cancellable_new()) {}

LauncherBackground::~LauncherBackground() {
    // A job still under way reports to nobody.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
}

void LauncherBackground::startScaling(int width, int height) {
    working_ = true;
    auto* job =
        new ScaleJob{imagePath_, image_ ? GDK_PIXBUF(g_object_ref(image_->gobj())) : nullptr, width, height};
    GTask* task = g_task_new(nullptr, cancellable_, &LauncherBackground::onScaled, this);
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<ScaleJob*>(data); });
    g_task_run_in_thread(task, scaleOnWorker);
    g_object_unref(task);
}

void LauncherBackground::onScaled(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    const bool ok = g_task_propagate_boolean(G_TASK(result), &error);
    if (error) {
        // Cancelled: the launcher is gone.
        g_error_free(error);
        return;
    }
    auto* self = static_cast<LauncherBackground*>(data);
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

void LauncherBackground::draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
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
        Glib::signal_idle().connect_once(
            sigc::bind(sigc::mem_fun(*this, &LauncherBackground::startScaling), w, h));
    }
    cr->set_source_rgba(0, 0, 0, 0.54);
    cr->paint();
}

} // namespace feldora
