// One instance of the application logic: what runs in every window. It decides its role from its
// start arguments (master or sub-window), opens its own database connection, builds its own state
// store and installs its message handler, then asks its window's UI to show the home screen.
// Instances share no objects; they meet only through the message facility and the database file.
#pragma once

#include "core/database/database_helper.h"
#include "core/protocol/master_protocol.h"
#include "core/services/service_urls.h"
#include "core/services/speech_pipeline.h"
#include "core/store/alarm_plan.h"
#include "core/store/incident_provider.h"
#include "instances/screen_offer.h"
#include "platform/async/task.h"
#include "platform/async/wall_clock.h"
#include "platform/http/web_client.h"
#include "platform/map/tile_store.h"
#include "platform/messaging/window_facility.h"
#include "platform/util/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

class ApplicationInstance;

// What the logic asks of the window it runs in. The GTK program shows screens; headless tests and
// benchmarks run the same logic without any.
class AppShell {
public:
    virtual ~AppShell() = default;
    // Sets the window icon from an image file; throws when it cannot.
    virtual void setWindowIcon(const std::string& imagePath) = 0;
    // Starts the application root: the home screen of the role.
    virtual void startApp(ApplicationInstance& instance) = 0;
};

// Services an instance is given when it is made.
struct InstanceServices {
    // Folder that holds "Feldora/feldora.db"; empty for the user's documents folder.
    std::optional<std::string> documentsDir;
    // The folder "assets" beside the executable.
    std::string assetDir;
    // Master only: the speech pipeline (none where it cannot run).
    std::shared_ptr<SpeechPipeline> speech;
    // Master only: opens web addresses for windows that ask.
    std::function<bool(const std::string&)> openUrl;
    // The process's one web client and map tile cache, shared by every window (null where a test
    // gives none).
    std::shared_ptr<WebClient> web;
    std::shared_ptr<map::TileDiskCache> tiles;
    // Where the web services are.
    ServiceUrls urls = ServiceUrls::fromEnvironment();
    // Master only: offer the windows to screens on other computers for this run, at this port
    // (--serve), whatever the setting says.
    std::optional<int> servePort;
    // With it: the one address to listen on (--listen); empty: every address.
    std::string listenAddress;
    // Where the master keeps its certificate for those screens (the user's configuration folder).
    std::string configDir;
    // The wall clock of the timed alarms and their countdowns (null: the system's).
    std::shared_ptr<WallClock> clock;
};

class ApplicationInstance {
public:
    ApplicationInstance(WindowChannel channel, InstanceServices services, AppShell& shell);
    ~ApplicationInstance();
    ApplicationInstance(const ApplicationInstance&) = delete;
    ApplicationInstance& operator=(const ApplicationInstance&) = delete;

    // Entry of every instance; completes when the chosen role's start-up has been launched. The
    // role comes from the window argument: the decoded one of a window created in the program, or
    // else the first start argument that is a JSON object's text.
    Task<void> main(WindowStart start);

    bool isSubWindow() const { return isSubWindow_; }
    const Value& windowArguments() const { return windowArguments_; }
    WindowChannel& channel() { return channel_; }
    DatabaseHelper& database() { return database_; }
    // Built once the database is open; null before.
    IncidentProvider* provider() { return provider_.get(); }
    MasterProtocol* masterProtocol() { return masterProtocol_.get(); }
    // What this window shows of a debriefing the master plays.
    PlayedState& playedState() { return played_; }
    ScreenOffer* screenOffer() { return screenOffer_.get(); }
    // Master only: the timed alarms (null in a sub-window and before the start).
    AlarmPlanScheduler* alarmPlan() { return alarmPlan_.get(); }
    // The clock the timed alarms go by (InstanceServices::clock, else the system's).
    const WallClock& clock() const { return services_.clock ? *services_.clock : *systemWallClock(); }
    const InstanceServices& services() const { return services_; }
    // Completes when the role's start-up has finished (the home screen has been asked for).
    bool isStarted() const { return started_; }
    sigc::signal<void()>& signalStarted() { return startedSignal_; }

private:
    Task<void> _runMainWindow();
    // `snapshot`: the master's state the window starts from, when it is a window of its program.
    Task<void> _runSubWindow(SharedValue windowArguments, SnapshotPtr snapshot = nullptr);
    Task<void> setupWindowIcon();
    void installEarlyHandler();
    void finishStart();

    WindowChannel channel_;
    InstanceServices services_;
    AppShell& shell_;
    DatabaseHelper database_;
    PlayedState played_;
    std::unique_ptr<IncidentProvider> provider_;
    std::unique_ptr<MasterProtocol> masterProtocol_;
    std::unique_ptr<ScreenOffer> screenOffer_;
    std::unique_ptr<AlarmPlanScheduler> alarmPlan_;
    bool isSubWindow_ = false;
    Value windowArguments_ = Value::object();
    bool started_ = false;
    sigc::signal<void()> startedSignal_;
    LifetimeToken alive_;
};

} // namespace feldora
