#include "shell/feldora_app.h"

#include "core/constants/window_config.h"
#include "features/alarm_monitor/views/alarm_monitor_view.h"
#include "features/home/views/launcher_view.h"
#include "features/incidents/views/dashboard_view.h"
#include "features/incidents/views/incident_overview_view.h"
#include "features/incidents/views/operation_workspace_view.h"
#include "features/settings/views/settings_view.h"
#include "features/tactic_monitor/views/tactic_monitor_view.h"
#include "platform/util/log.h"
#include "ui/theme/app_themes.h"
#include "ui/widgets/message_page.h"
#include "ui/widgets/png_images.h"
#include "ui/widgets/shortcuts.h"
#include "ui/widgets/widgets.h"

#include <gdkmm/pixbuf.h>
#include <glib/gstdio.h>

#include <stdexcept>
#include <unistd.h>

namespace feldora {

namespace {
constexpr const char* kUnknownType = "Fehler: Unbekannter Fenstertyp geladen.";
} // namespace

FeldoraApp::FeldoraApp(Gtk::Window& window, AppView& view) : window_(window), view_(view) {
    AppThemes::install();
    theme_.signalChanged().connect([this] { applyTheme(); });
}

FeldoraApp::~FeldoraApp() {
    writeFailed_.disconnect();
    playbackBand_.disconnect();
    if (iconDecoding_) {
        // A decoding still under way reports to nobody.
        g_cancellable_cancel(iconDecoding_);
        g_object_unref(iconDecoding_);
    }
}

void FeldoraApp::setWindowIcon(const std::string& imagePath) {
    // A file that cannot be read fails here, for the caller to log. Decoding the picture runs on a
    // worker thread once the window has drawn its first frame, and the icon is set when it is
    // done: neither the decoding (a processor and GdkPixbuf's loader lock) nor setting the icon
    // competes with the first frame.
    if (!g_file_test(imagePath.c_str(), G_FILE_TEST_IS_REGULAR) || g_access(imagePath.c_str(), R_OK) != 0) {
        throw std::runtime_error("Datei nicht lesbar: " + imagePath);
    }
    afterFirstFrame(window_, alive_.watch(), [this, imagePath] { decodeWindowIcon(imagePath); });
}

void FeldoraApp::decodeWindowIcon(const std::string& imagePath) {
    if (!iconDecoding_) {
        iconDecoding_ = g_cancellable_new();
    }
    GTask* task = g_task_new(nullptr, iconDecoding_, &FeldoraApp::onIconDecoded, this);
    g_task_set_task_data(task, g_strdup(imagePath.c_str()), g_free);
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer path, GCancellable*) {
        GError* error = nullptr;
        if (GdkPixbuf* icon = decodePng(static_cast<const char*>(path), &error)) {
            g_task_return_pointer(t, icon, g_object_unref);
        } else {
            g_task_return_error(t, error);
        }
    });
    g_object_unref(task);
}

void FeldoraApp::onIconDecoded(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    auto* icon = static_cast<GdkPixbuf*>(g_task_propagate_pointer(G_TASK(result), &error));
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return; // the window is gone
    }
    if (!icon) {
        logLine(std::string("[WindowIcon] Konnte Anwendungs-Icon nicht erfolgreich setzen: ") +
                (error ? error->message : "unbekannter Fehler"));
        g_clear_error(&error);
        return;
    }
    static_cast<FeldoraApp*>(data)->window_.set_icon(Glib::wrap(icon));
}

void FeldoraApp::applyTheme() {
    AppThemes::apply(window_, theme_.isDark(AppThemes::desktopPrefersDark()));
}

void FeldoraApp::startApp(ApplicationInstance& instance) {
    // The mode is read once, from this window's own settings.
    theme_.loadTheme(instance.database().getSetting("theme_mode"));
    // Whatever screen made a write that was not stored, the window says so.
    if (IncidentProvider* store = instance.provider()) {
        writeFailed_ = store->signalWriteFailed().connect(
            [this](const std::string& reason) { pages_.showWriteFailure(reason); });
    }
    // A debriefing marks every window while it plays, whatever the window shows.
    PlayedState& played = instance.playedState();
    playbackBand_ =
        played.signalChanged().connect([this, &played] { pages_.setPlaybackBand(played.bandText()); });
    pages_.setPlaybackBand(played.bandText());
    installShortcutsHelp(window_);
    pages_.push(buildHome(instance));
    view_.setContent(pages_);
}

std::unique_ptr<Gtk::Widget> FeldoraApp::buildHome(ApplicationInstance& instance) {
    ScreenContext context{instance, pages_, window_};
    if (!instance.isSubWindow()) {
        return std::make_unique<LauncherView>(context);
    }
    // A window argument given on the command line makes a window that is its own window 0:
    // there is no master to store its changes.
    if (instance.channel().windowId() == 0) {
        logLine("[Main] Fenster ohne Hauptfenster gestartet: nicht verbunden.");
        return std::make_unique<MessagePage>(
            "Nicht verbunden",
            "Dieses Fenster wurde ohne das Feldora-Hauptfenster gestartet und kann nichts speichern. "
            "Bitte Feldora ohne Argumente starten und das Fenster dort öffnen.");
    }
    const Value& args = instance.windowArguments();
    auto it = args.find("type");
    if (it == args.end() || !it->is_string()) {
        return std::make_unique<MessagePage>("", kUnknownType);
    }
    const std::string type = it->get<std::string>();
    if (type == WindowType::dashboard) {
        return std::make_unique<DashboardView>(context);
    }
    if (type == WindowType::alarmMonitor) {
        return std::make_unique<AlarmMonitorView>(context);
    }
    if (type == WindowType::incidentOverview) {
        return std::make_unique<IncidentOverviewView>(context);
    }
    if (type == WindowType::incidentWorkspace) {
        return std::make_unique<OperationWorkspaceView>(context, OperationWorkspaceView::Form::window);
    }
    if (type == WindowType::tacticMonitor) {
        return std::make_unique<TacticMonitorView>(context);
    }
    if (type == WindowType::settings) {
        return std::make_unique<SettingsView>(context);
    }
    return std::make_unique<MessagePage>("", kUnknownType);
}

} // namespace feldora
