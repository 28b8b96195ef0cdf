#include "instances/application_instance.h"

#include "instances/window_argument.h"
#include "platform/messaging/program_presence.h"
#include "platform/util/log.h"
#include "platform/util/memory.h"

#include <glib.h>

namespace feldora {

// database_ reads services_ and not the parameter, which has been moved from by then; this relies
// on services_ being declared before database_.
ApplicationInstance::ApplicationInstance(WindowChannel channel, InstanceServices services, AppShell& shell)
    : channel_(channel), services_(std::move(services)), shell_(shell), database_(services_.documentsDir) {}

ApplicationInstance::~ApplicationInstance() {
    alarmPlan_.reset();
    screenOffer_.reset();
    masterProtocol_.reset();
    if (provider_) {
        provider_->dispose();
    }
}

Task<void> ApplicationInstance::main(WindowStart start) {
    auto watch = alive_.watch();
    if (start.windowArgument) {
        if (start.windowArgument->is_object()) {
            _runSubWindow(std::move(start.windowArgument), start.payload.as<StateSnapshot>()).detach();
        } else {
            logLine("[Main] Fehler beim Parsen der Sub-Fenster-Argumente: Fensterargument ist kein "
                    "JSON-Objekt: " +
                    start.windowArgument->dump(-1, ' ', false, Value::error_handler_t::replace));
            _runMainWindow().detach();
        }
        co_return;
    }
    std::optional<std::string> chosen = pickWindowArgument(start.arguments);
    if (chosen) {
        try {
            Value decoded = Value::parse(*chosen);
            if (!decoded.is_object()) {
                throw std::invalid_argument("Fensterargument ist kein JSON-Objekt: " + *chosen);
            }
            _runSubWindow(share(std::move(decoded))).detach();
            co_return;
        } catch (const Value::exception& e) {
            logLine(std::string("[Main] Fehler beim Parsen der Sub-Fenster-Argumente: ") + e.what());
        } catch (const std::exception& e) {
            logLine(std::string("[Main] Fehler beim Parsen der Sub-Fenster-Argumente: ") + e.what());
        }
        _runMainWindow().detach();
        co_return;
    }

    installEarlyHandler();
    try {
        if (!services_.speech) {
            throw std::runtime_error("keine Sprachausgabe vorhanden");
        }
        co_await services_.speech->initialize();
        logLine("[Main Master] CyberneticTtsOrchestrator erfolgreich initialisiert.");
    } catch (...) {
        logLine("[Main Master] Kritischer Fehler bei der TTS-Pipeline-Initialisierung: " +
                currentErrorText());
    }
    if (!watch) {
        co_return;
    }
    co_await setupWindowIcon();
    if (!watch) {
        co_return;
    }
    _runMainWindow().detach();
}

// Answers with an empty value, so that a message arriving while speech is still starting gets a
// reply.
void ApplicationInstance::installEarlyHandler() {
    channel_.setMethodHandler(plainHandler([](const std::string& method, Value, int) -> Task<Value> {
        logLine("[Master IPC Früh-Handler] Nachricht vor vollständiger DB-Initialisierung empfangen: " +
                method);
        return readyTask(Value());
    }));
}

// A failure ends here in the log, so a missing icon cannot stop the start-up.
Task<void> ApplicationInstance::setupWindowIcon() {
    try {
        shell_.setWindowIcon(services_.assetDir + "/icons/app_icon.png");
    } catch (...) {
        logLine("[WindowIcon] Konnte Anwendungs-Icon nicht erfolgreich setzen: " + currentErrorText());
    }
    co_return;
}

Task<void> ApplicationInstance::_runMainWindow() {
    auto watch = alive_.watch();
    // A database has one master: a second program finds it taken and opens nothing on it.
    database_.setExclusive(true);
    database_.setHolderNote(presenceAddress()); // how a second start reaches this program
    co_await database_.initializeDatabase();
    if (!watch) {
        co_return;
    }
    isSubWindow_ = false;
    windowArguments_ = Value::object();
    provider_ = std::make_unique<IncidentProvider>(false, database_, channel_);
    MasterServices masterServices;
    if (services_.speech) {
        masterServices.speak = [speech = services_.speech](const std::string& text) {
            speech->speak(text);
        };
    }
    masterServices.openUrl = services_.openUrl;
    screenOffer_ = std::make_unique<ScreenOffer>(
        channel_, *provider_, database_, services_.servePort,
        services_.configDir.empty() ? std::string(g_get_user_config_dir()) + "/feldora" : services_.configDir,
        [this] {
            return masterProtocol_ ? masterProtocol_->snapshotForScreen()
                                   : std::shared_ptr<const SnapshotText>();
        },
        services_.listenAddress);
    masterServices.screenStatus = [offer = screenOffer_.get()] {
        return offer->status();
    };
    masterServices.disconnectScreen = [offer = screenOffer_.get()](int window) {
        return offer->disconnect(window);
    };
    masterProtocol_ = std::make_unique<MasterProtocol>(*provider_->masterStore(), database_, channel_,
                                                       std::move(masterServices), played_);
    // While a day is played back the master's own screens write nothing; an alarm of its own ends
    // the playback.
    provider_->setWriteGate([this](IncidentProvider::WriteKind kind) -> std::optional<std::string> {
        if (!masterProtocol_) {
            return std::nullopt;
        }
        return masterProtocol_->playback().ownWriteRefusal(kind == IncidentProvider::WriteKind::alarm);
    });
    masterProtocol_->_setupMasterIPCHandlers();
    alarmPlan_ = std::make_unique<AlarmPlanScheduler>(*provider_, channel_, services_.clock);
    alarmPlan_->signalFiring().connect([this] { masterProtocol_->playback().endForLiveAlarm(); });
    alarmPlan_->start();
    finishStart();
    screenOffer_->update();
}

Task<void> ApplicationInstance::_runSubWindow(SharedValue windowArguments, SnapshotPtr snapshot) {
    auto watch = alive_.watch();
    // The window's lists come from the master; its own connection reads a table only when a
    // screen asks for it.
    database_.setCaches(DatabaseHelper::Caches::onDemand);
    co_await database_.initializeDatabase();
    if (!watch) {
        co_return;
    }
    isSubWindow_ = true;
    // The window keeps its argument without the state: once the store holds the state, the map
    // would only be a second copy of it (and the argument may be shared with other holders).
    windowArguments_ = Value::object();
    for (const auto& [key, value] : windowArguments->items()) {
        if (key != "init_state" && key != "settings") {
            windowArguments_[key] = value;
        }
    }
    // A screen of a master on another computer gets the master's settings with its argument.
    if (auto it = windowArguments->find("settings"); it != windowArguments->end() && it->is_object()) {
        std::map<std::string, std::string> settings;
        for (const auto& [key, value] : it->items()) {
            if (value.is_string()) {
                settings[key] = value.get<std::string>();
            }
        }
        database_.adoptSettings(std::move(settings));
    }
    provider_ = std::make_unique<IncidentProvider>(true, database_, channel_);
    auto initState = windowArguments->find("init_state");
    if (snapshot) {
        // A window of the master's program: the master's snapshot itself.
        provider_->receiveSnapshot(std::move(snapshot));
        logLine("[SubWindow-Init] Erst-Sync aus dem Stand des Hauptfensters erfolgreich.");
        // The focus the window was asked to show from its first frame (the tactical monitor's).
        if (initState != windowArguments->end() && initState->is_object()) {
            if (auto focus = initState->find("focused_incident_id");
                focus != initState->end() && focus->is_string()) {
                provider_->setFocusedIncident(focus->get<std::string>());
            }
        }
    } else if (initState != windowArguments->end()) {
        auto it = initState;
        try {
            if (!it->is_object()) {
                throw std::invalid_argument("init_state ist keine Map");
            }
            provider_->updateRemoteData(*it);
            logLine("[SubWindow-Init] Synchroner Erst-Sync aus den Fensterargumenten erfolgreich.");
            // The state is the one after this change set: the window follows the next ones.
            if (auto seq = windowArguments->find("state_seq");
                seq != windowArguments->end() && seq->is_number_unsigned()) {
                provider_->follower()->followChangesFrom(seq->get<unsigned long long>());
            }
        } catch (...) {
            logLine("[SubWindow-Init] Fehler beim Parsen des init_state: " + currentErrorText());
        }
    }
    windowArguments.reset();
    // A write is refused here already while the master plays a day back (the master refuses it
    // too): the window's own connection writes without the master.
    provider_->setWriteGate([this](IncidentProvider::WriteKind) { return played_.writeRefusal(); });
    channel_.setMethodHandler(makeSubWindowHandler(*provider_->follower(), {}, &played_));
    provider_->follower()->startFollowingChanges();
    finishStart();
    releaseFreedMemorySoon();
}

// The flag is set before the signal goes out, so a listener that asks isStarted() gets true.
void ApplicationInstance::finishStart() {
    shell_.startApp(*this);
    started_ = true;
    startedSignal_.emit();
}

} // namespace feldora
