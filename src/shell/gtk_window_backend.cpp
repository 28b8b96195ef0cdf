#include "shell/gtk_window_backend.h"

#include "platform/http/soup_web_client.h"
#include "platform/messaging/program_presence.h"

#include "core/services/tts/cybernetic_tts_orchestrator.h"
#include "platform/util/log.h"
#include "ui/asset_paths.h"
#include "ui/widgets/png_images.h"
#include "ui/widgets/widgets.h"

#include <glibmm/main.h>
#include <gtkmm/button.h>

#include <algorithm>

namespace feldora {

namespace {
constexpr const char* kBackendKey = "feldora-window-backend";

bool openUrl(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) {
        return false;
    }
    g_uri_unref(uri);
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
    return true;
}

// The visible, sensitive back button ("Zurück") of a page, if it has one.
Gtk::Button* backButtonIn(Gtk::Widget& widget) {
    if (!widget.is_visible() || !widget.is_sensitive()) {
        return nullptr;
    }
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && button->get_name() == "page-back") {
        return button;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) {
            if (Gtk::Button* found = backButtonIn(*child)) {
                return found;
            }
        }
    }
    return nullptr;
}
} // namespace

GtkWindowBackend::GtkWindowBackend(GtkApplication* application)
    : application_(application), facility_(*this) {}

GtkWindowBackend::~GtkWindowBackend() {
    if (presentAction_) {
        if (application_) {
            g_action_map_remove_action(G_ACTION_MAP(application_), kPresentLauncherAction);
        }
        g_signal_handlers_disconnect_by_data(presentAction_, this);
        g_object_unref(presentAction_);
    }
    for (auto& [id, host] : hosts_) {
        host->hideConnection.disconnect();
        host->instance.reset();
    }
}

GtkWindowBackend* GtkWindowBackend::forApplication(GtkApplication* application) {
    return static_cast<GtkWindowBackend*>(g_object_get_data(G_OBJECT(application), kBackendKey));
}

void GtkWindowBackend::attachTo(GtkApplication* application) {
    if (forApplication(application)) {
        return;
    }
    g_object_set_data_full(G_OBJECT(application), kBackendKey, new GtkWindowBackend(application),
                           [](gpointer p) { delete static_cast<GtkWindowBackend*>(p); });
}

InstanceServices GtkWindowBackend::servicesFor(int id) {
    InstanceServices s;
    s.documentsDir = documentsDir_;
    s.clock = clock_;
    s.assetDir = assetDirectory();
    // One web session and one tile cache for the whole process.
    if (!web_) {
        web_ = std::make_shared<SoupWebClient>();
        tiles_ = std::make_shared<map::TileDiskCache>(
            tileCacheRoot_.empty() ? map::TileDiskCache::defaultRoot() : tileCacheRoot_);
    }
    s.web = web_;
    s.tiles = tiles_;
    if (id == 0) {
        s.openUrl = openUrl;
        s.speech = speech();
        s.servePort = servePort_;
        s.listenAddress = listenAddress_;
    }
    return s;
}

std::shared_ptr<SpeechPipeline> GtkWindowBackend::speech() {
    // One speech pipeline per process, for the master (or a screen of a master elsewhere). The
    // engine's relative paths resolve against the folder of the executable, wherever the program
    // was started from.
    if (!speech_) {
        CyberneticTtsOrchestrator::Options options;
        options.assetDir = assetDirectory();
        options.workingDir = speechWorkingDir_.empty() ? executableDirectory() : speechWorkingDir_;
        options.tempDir = speechTempDir_;
        speech_ = std::make_shared<CyberneticTtsOrchestrator>(std::move(options));
    }
    return speech_;
}

void GtkWindowBackend::start(int id, Host& host, WindowStart start) {
    host.app = std::make_unique<FeldoraApp>(*host.window, *host.view);
    host.instance =
        std::make_unique<ApplicationInstance>(WindowChannel(facility_, id), servicesFor(id), *host.app);
    host.instance->main(std::move(start)).detach();
}

void GtkWindowBackend::adoptFirstWindow(Gtk::Window& window, AppView& view,
                                        std::vector<std::string> startArguments) {
    remote::ScreenArguments screens = remote::parseScreenArguments(startArguments);
    if (screens.connectHost && screens.error.empty()) {
        // Its lists come from the master; its own files (never the user's database) are kept
        // apart for each master.
        std::string folder = *screens.connectHost + "_" + std::to_string(screens.connectPort);
        for (char& c : folder) {
            if (!g_ascii_isalnum(c) && c != '.' && c != '-' && c != '_') {
                c = '_';
            }
        }
        documentsDir_ = std::string(g_get_user_cache_dir()) + "/feldora/screens/" + folder;
        remote_ = std::make_unique<RemoteScreen>(*this, window, view, std::move(screens));
        remote_->start();
    } else {
        servePort_ = screens.servePort;
        listenAddress_ = screens.listenAddress;
        Host& h = adoptHost(0, window, view);
        h.hideConnection = window.signal_hide().connect([this] { teardown(0); });
        h.deleteConnection =
            window.signal_delete_event().connect([this](GdkEventAny*) { return onMasterDelete(); });
        installWindowKeys(window, 0);
        start(0, h, WindowStart{std::move(startArguments), nullptr, {}});
        offerLauncherToSecondStarts();
    }
    // The audio player's set-up, the web client's module and the tile cache's trim wait for the
    // first frame instead of competing with it; pictures read ahead for it are no longer needed.
    afterFirstFrame(window, alive_.watch(), [this] {
        if (speech_) {
            speech_->prepare();
        }
        SoupWebClient::prepare();
        if (tiles_) {
            tiles_->trim();
        }
        dropPrefetchedPngSurfaces();
    });
}

void GtkWindowBackend::offerLauncherToSecondStarts() {
    if (!application_ || presentAction_) {
        return;
    }
    presentAction_ = g_simple_action_new(kPresentLauncherAction, nullptr);
    g_signal_connect(presentAction_, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                         static_cast<GtkWindowBackend*>(self)->presentLauncher();
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(presentAction_));
}

void GtkWindowBackend::presentLauncher() {
    Gtk::Window* launcher = window(0);
    if (!launcher || !launcher->get_visible()) {
        return;
    }
    logLine("[Main] Ein zweiter Start von Feldora: das Startfenster kommt nach vorn.");
    // The desktop's start-up notification of the second start (when it sent one) came with the
    // request and lets the desktop hand the focus over.
    launcher->present();
}

GtkWindowBackend::Host& GtkWindowBackend::adoptHost(int id, Gtk::Window& window, AppView& view) {
    auto host = std::make_unique<Host>();
    host->window = &window;
    host->view = &view;
    Host& h = *host;
    hosts_[id] = std::move(host);
    facility_.windowOpened(id);
    return h;
}

void GtkWindowBackend::adoptScreenWindow(int id, Gtk::Window& window, AppView& view, WindowStart start) {
    this->start(id, adoptHost(id, window, view), std::move(start));
}

void GtkWindowBackend::releaseScreenWindow(int id) {
    auto it = hosts_.find(id);
    if (it == hosts_.end() || it->second->ownWindow) {
        return;
    }
    std::shared_ptr<Host> host(std::move(it->second));
    hosts_.erase(it);
    facility_.windowClosed(id);
    // The instance may be running right now: it goes after the current task.
    Glib::signal_idle().connect_once([host] {
        host->instance.reset();
        host->app.reset();
    });
}

void GtkWindowBackend::placeBesideLauncher(Gtk::Window& window) {
    // Placed by the program itself, so that also without a window manager (a kiosk's computer)
    // a new window never covers the launcher: beside it while the screen has room, else cascaded
    // down and to the right of it, each window a step further than the last.
    Gtk::Window* launcher = this->window(0);
    int x = 0, y = 0, width = 1280, height = 720;
    if (launcher) {
        launcher->get_position(x, y);
        launcher->get_size(width, height);
    }
    int screenWidth = 1920, screenHeight = 1080;
    if (GdkDisplay* display = gdk_display_get_default()) {
        if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display)
                                      ? gdk_display_get_primary_monitor(display)
                                      : gdk_display_get_monitor(display, 0)) {
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            screenWidth = area.x + area.width;
            screenHeight = area.y + area.height;
        }
    }
    const int step = 48;
    const int placed = placedWindows_++;
    int newWidth = 1280, newHeight = 720;
    window.get_default_size(newWidth, newHeight);
    if (x + width + newWidth <= screenWidth) {
        window.move(x + width + (placed % 8) * step, y + (placed % 8) * step);
        return;
    }
    const int cascade = (placed % 8 + 1) * step;
    window.move(std::max(0, std::min(x + cascade, screenWidth - step)),
                std::max(0, std::min(y + cascade, screenHeight - step)));
    (void)newHeight;
}

void GtkWindowBackend::installWindowKeys(Gtk::Window& window, int id) {
    // Ctrl+W closes a sub-window; Escape goes back where a page has a way back (once the focused
    // control has not taken it, e.g. to leave full screen).
    window.signal_key_press_event().connect(
        [this, id](GdkEventKey* event) {
            const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
            if (id != 0 && mods == GDK_CONTROL_MASK &&
                (event->keyval == GDK_KEY_w || event->keyval == GDK_KEY_W)) {
                close(id);
                return true;
            }
            return false;
        },
        false);
    window.signal_key_press_event().connect(
        [this, id](GdkEventKey* event) {
            const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
            if (event->keyval != GDK_KEY_Escape || mods != 0) {
                return false;
            }
            FeldoraApp* shell = app(id);
            if (!shell || shell->pages().depth() < 2 || !shell->pages().top()) {
                return false;
            }
            if (Gtk::Button* back = backButtonIn(*shell->pages().top())) {
                back->clicked();
                return true;
            }
            return false;
        },
        true);
}

void GtkWindowBackend::createWindow(int id, WindowStart start) {
    auto host = std::make_unique<Host>();
    host->ownWindow = std::make_unique<Gtk::Window>();
    host->window = host->ownWindow.get();
    host->window->set_default_size(1280, 720);
    placeBesideLauncher(*host->window);
    installWindowKeys(*host->window, id);
    host->ownView = std::make_unique<AppView>();
    host->view = host->ownView.get();
    host->window->add(*host->view);
    host->view->show();
    if (application_) {
        gtk_application_add_window(application_, host->window->gobj());
    }
    host->hideConnection = host->window->signal_hide().connect([this, id] { teardown(id); });
    Host& h = *host;
    hosts_[id] = std::move(host);
    // The new instance starts after the current task, as if it were a process of its own.
    // The start is held in a shared box: a slot is copied when connected, its captures with it.
    auto pending = std::make_shared<WindowStart>(std::move(start));
    Glib::signal_idle().connect_once([this, id, &h, pending] {
        if (hosts_.count(id)) {
            this->start(id, h, std::move(*pending));
        }
    });
}

void GtkWindowBackend::setTitle(int id, const std::string& title) {
    if (Gtk::Window* w = window(id)) {
        w->set_title(title);
    }
}

void GtkWindowBackend::show(int id) {
    auto it = hosts_.find(id);
    if (it == hosts_.end()) {
        return;
    }
    Host& host = *it->second;
    // Like the first window, a window appears once its first frame is ready, never empty.
    if (host.view->hasDrawnFirstFrame()) {
        host.window->present();
    } else {
        host.view->signalFirstFrame().connect([w = host.window] { w->present(); });
    }
}

void GtkWindowBackend::close(int id) {
    if (Gtk::Window* w = window(id)) {
        w->hide();
    }
}

void GtkWindowBackend::teardown(int id) {
    auto it = hosts_.find(id);
    if (it == hosts_.end()) {
        return;
    }
    std::shared_ptr<Host> host(std::move(it->second));
    hosts_.erase(it);
    host->hideConnection.disconnect();
    host->deleteConnection.disconnect();
    facility_.windowClosed(id);
    // Without the master no other window can store anything: they all go with it, and with them
    // the process.
    if (id == 0) {
        for (int sub : facility_.subWindowIds()) {
            close(sub);
        }
    }
    // The instance may be the one running right now (a close it asked for itself): take it down
    // after the current task.
    Glib::signal_idle().connect_once([this, host, id, app = application_, watch = alive_.watch()] {
        host->instance.reset();
        if (host->ownWindow && app) {
            gtk_application_remove_window(app, host->window->gobj());
        }
        host->app.reset();
        host->ownView.reset();
        host->ownWindow.reset();
        if (id == 0 && watch) {
            // The program ends with its master: the speech pipeline goes now (a hanging engine is
            // killed, never waited for), and the application stops although the host's window,
            // only hidden, still belongs to it.
            speech_.reset();
            if (app) {
                g_application_quit(G_APPLICATION(app));
            }
        }
    });
}

bool GtkWindowBackend::onMasterDelete() {
    if (facility_.subWindowIds().empty()) {
        return false; // nothing else open: the window closes as usual
    }
    if (!closeQuestionOpen_) {
        askToCloseAll().detach();
    }
    return true;
}

Task<void> GtkWindowBackend::askToCloseAll() {
    auto watch = alive_.watch();
    Gtk::Window* master = window(0);
    if (!master) {
        co_return;
    }
    closeQuestionOpen_ = true;
    ConfirmOptions options;
    options.title = "Feldora beenden?";
    options.text = "Alle Fenster werden geschlossen.";
    options.confirmLabel = "Beenden";
    options.warningIcon = true;
    const bool confirmed = co_await confirmDialog(*master, options);
    if (!watch) {
        co_return;
    }
    closeQuestionOpen_ = false;
    if (confirmed) {
        // Closing the master takes every other window with it (teardown).
        close(0);
    }
}

Gtk::Window* GtkWindowBackend::window(int id) const {
    auto it = hosts_.find(id);
    return it == hosts_.end() ? nullptr : it->second->window;
}

FeldoraApp* GtkWindowBackend::app(int id) const {
    auto it = hosts_.find(id);
    return it == hosts_.end() ? nullptr : it->second->app.get();
}

ApplicationInstance* GtkWindowBackend::instance(int id) const {
    auto it = hosts_.find(id);
    return it == hosts_.end() ? nullptr : it->second->instance.get();
}

} // namespace feldora
