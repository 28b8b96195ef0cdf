/*
 * Builds the root screen of one window and puts it into the window's view. The constructor
 * installs the shared style sheet and ties theme changes to the window. After that, startApp loads
 * the stored theme mode, subscribes to failed writes and pushes the screen chosen by buildHome
 * onto the page stack. That stack becomes the view's content and also carries the messages about
 * failed writes.
 */
#include "ui/feldora_app.h"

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

#include <gdkmm/pixbuf.h>

namespace feldora {

namespace {
constexpr const char* kUnknownType = "Fehler: Unbekannter Fenstertyp geladen.";
} // namespace

FeldoraApp::FeldoraApp(Gtk::Window& window, AppView& view) : window_(window), view_(view) {
    AppThemes::install();
    theme_.signalChanged().connect([this] { applyTheme(); });
}

FeldoraApp::~FeldoraApp() {
    // The handler captures this, while the signal belongs to the store: if the store lives longer,
    // a later failed write would call into a destroyed object.
    writeFailed_.disconnect();
}

void FeldoraApp::setWindowIcon(const std::string& imagePath) {
    // Throws Glib::Error when the file cannot be read.
    window_.set_icon(Gdk::Pixbuf::create_from_file(imagePath));
}

void FeldoraApp::applyTheme() {
    // The desktop's preference is read afresh at each theme change, not kept from the start.
    AppThemes::apply(window_, theme_.isDark(AppThemes::desktopPrefersDark()));
}

void FeldoraApp::startApp(ApplicationInstance& instance) {
    // The mode is read once, from this window's own settings.
    theme_.loadTheme(instance.database().getSetting("theme_mode"));
    // Whatever screen made a write that was not stored, the window says so.
    if (IncidentProvider* store = instance.provider()) {
        writeFailed_ = store->signalWriteFailed().connect([this](const std::string& reason) {
            pages_.showMessage("Die Änderung wurde nicht gespeichert: " + reason,
                               PageStack::kMessageDurationMs * 2, true);
        });
    }
    // The home screen goes onto the stack before the stack enters the view, because the first
    // setContent schedules the first-frame signal and that frame must not be empty.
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
    // A missing type and one that is not a string get the same error page, so the conversion below
    // only ever meets a string.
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
    // A string that matches none of the types ends here, so a new window type needs its own branch
    // above.
    return std::make_unique<MessagePage>("", kUnknownType);
}

} // namespace feldora
