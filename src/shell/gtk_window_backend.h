// The multi-window facility's GTK side: the only place that makes top-level windows. Every window
// gets an AppView, a FeldoraApp and its own ApplicationInstance; the first window is the one the
// native host made, adopted here as window 0.
#pragma once

#include "instances/application_instance.h"
#include "platform/messaging/window_facility.h"
#include "shell/feldora_app.h"
#include "shell/remote_screen.h"
#include "ui/app_view.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>

namespace feldora {

class GtkWindowBackend : public WindowBackend {
public:
    // Windows join `application` (none in the screen tests, which run their own loop).
    explicit GtkWindowBackend(GtkApplication* application);
    ~GtkWindowBackend() override;

    WindowFacility& facility() { return facility_; }
    // The folder that holds "Feldora/feldora.db" for every window; the user's documents folder
    // when not set.
    void setDocumentsDir(std::optional<std::string> dir) { documentsDir_ = std::move(dir); }
    // The wall clock of the timed alarms for every window (default: the system's).
    void setClock(std::shared_ptr<WallClock> clock) { clock_ = std::move(clock); }
    // Where map tiles are kept on disk (default: the user's cache folder); before the first window.
    void setTileCacheRoot(std::string root) { tileCacheRoot_ = std::move(root); }
    FeldoraApp* app(int id) const;
    // Where the speech engine runs and where its files go (defaults: the executable's folder and
    // the system's temporary folder).
    void setSpeechDirs(std::string workingDir, std::string tempDir) {
        speechWorkingDir_ = std::move(workingDir);
        speechTempDir_ = std::move(tempDir);
    }

    // The host's first window and its view become window 0, started with `startArguments` — or,
    // with --connect, the window of a master on another computer (RemoteScreen).
    void adoptFirstWindow(Gtk::Window& window, AppView& view, std::vector<std::string> startArguments);
    // A screen of a master elsewhere: the host's window becomes window `id`, a sub-window.
    void adoptScreenWindow(int id, Gtk::Window& window, AppView& view, WindowStart start);
    // Gives the host's window back (its instance goes; the window and its view stay, with what
    // the caller puts in them instead).
    void releaseScreenWindow(int id);
    // The process's speech pipeline (made on first use).
    std::shared_ptr<SpeechPipeline> speech();
    // Another speech pipeline instead (before the first window starts).
    void setSpeech(std::shared_ptr<SpeechPipeline> speech) { speech_ = std::move(speech); }

    void createWindow(int id, WindowStart start) override;
    void setTitle(int id, const std::string& title) override;
    void show(int id) override;
    void close(int id) override;

    Gtk::Window* window(int id) const;
    ApplicationInstance* instance(int id) const;

    // The backend registered for an application (by the multi-window plug-in), or null.
    static GtkWindowBackend* forApplication(GtkApplication* application);
    static void attachTo(GtkApplication* application);

private:
    // One window: the host's first one is adopted (owned by the host), every other one is made
    // and owned here. Members go in reverse order: the instance first, the window last.
    struct Host {
        Gtk::Window* window = nullptr;
        std::unique_ptr<Gtk::Window> ownWindow; // null for the adopted first window
        AppView* view = nullptr;
        std::unique_ptr<AppView> ownView;
        std::unique_ptr<FeldoraApp> app;
        std::unique_ptr<ApplicationInstance> instance;
        sigc::connection hideConnection;
        sigc::connection deleteConnection;
    };
    // A host for a window made elsewhere (the program's first window), registered as open.
    Host& adoptHost(int id, Gtk::Window& window, AppView& view);
    void start(int id, Host& host, WindowStart start);
    void teardown(int id);
    // The master window asked to close while other windows are open: asks once, then closes all.
    bool onMasterDelete();
    // A second start on this program's database asks for the launcher over the session bus
    // (platform/messaging/program_presence.h): the application's action that presents window 0.
    void offerLauncherToSecondStarts();
    void presentLauncher();
    Task<void> askToCloseAll();
    InstanceServices servicesFor(int id);
    void placeBesideLauncher(Gtk::Window& window);
    void installWindowKeys(Gtk::Window& window, int id);

    GtkApplication* application_;
    std::optional<std::string> documentsDir_;
    std::shared_ptr<WallClock> clock_;
    std::string tileCacheRoot_;
    std::shared_ptr<SpeechPipeline> speech_;
    std::shared_ptr<WebClient> web_;
    std::shared_ptr<map::TileDiskCache> tiles_;
    std::string speechWorkingDir_;
    std::string speechTempDir_;
    WindowFacility facility_;
    std::map<int, std::unique_ptr<Host>> hosts_;
    std::optional<int> servePort_;
    std::string listenAddress_;
    std::unique_ptr<RemoteScreen> remote_;
    bool closeQuestionOpen_ = false;
    GSimpleAction* presentAction_ = nullptr;
    int placedWindows_ = 0;
    LifetimeToken alive_;
};

} // namespace feldora
