/*
 * Offers the master's windows and pages over a WebSocket server, following the database settings.
 * A data change leads to update(), which compares what is wanted with what runs and then ends the
 * offer, passes on changed settings or starts switchOn(). That coroutine makes missing codes,
 * prepares the certificate on a worker thread and starts the server with hooks that call back into
 * this object. State is changed on the main loop; worker threads get copies or immutable
 * snapshots. Work that outlasts a call carries a watch on alive_ and checks it before touching the
 * object again.
 */
#include "instances/screen_offer.h"

#include "core/constants/window_config.h"
#include "core/protocol/master_handlers.h"
#include "core/protocol/messages.h"
#include "core/protocol/state_snapshot.h"
#include "core/remote/page_feed.h"
#include "core/services/situation_feed.h"
#include "core/services/speech_service.h"
#include "core/services/tts/cybernetic_tts_orchestrator.h"
#include "platform/net/local_addresses.h"
#include "platform/net/websocket_driver.h"
#include "platform/util/log.h"
#include "platform/util/program_files.h"

#include <glib.h>
#include <unistd.h>

#include <cstring>
#include <glib/gstdio.h>

namespace feldora {

namespace {

std::string roleText(remote::ScreenRole role) {
    return role == remote::ScreenRole::display ? "Anzeige" : "Bedienung";
}

} // namespace

// The constructor only stores its inputs and subscribes to data changes; nothing listens until
// update() runs. The store and the database are held by reference and must outlive this object.
ScreenOffer::ScreenOffer(WindowChannel channel, IncidentProvider& store, DatabaseHelper& database,
                         std::optional<int> servePort, std::string configDir, FullState fullState,
                         std::string listenAddress)
    : channel_(channel), store_(store), database_(database), servePort_(servePort),
      listenAddress_(std::move(listenAddress)), configDir_(std::move(configDir)),
      fullState_(std::move(fullState)) {
    changes_ = database_.onDataChanged().connect([this] { update(); });
}

ScreenOffer::~ScreenOffer() {
    // The timer holds a bare pointer to this object, so it must not outlive it.
    if (retry_) {
        g_source_remove(retry_);
    }
    changes_.disconnect();
    // The server goes first, explicitly: its hooks read members such as tiles_ and fingerprint_,
    // which are declared after server_ and would otherwise be destroyed before it.
    server_.reset();
}

std::map<std::string, std::string>
ScreenOffer::visibleSettings(const std::map<std::string, std::string>& all) {
    std::map<std::string, std::string> shown = all;
    std::erase_if(shown, [](const auto& setting) { return remote::isCodeKey(setting.first); });
    return shown;
}

// Uses the same key test as visibleSettings(), so a setting lands in exactly one of the two maps.
std::map<std::string, std::string> ScreenOffer::codeSettings(const std::map<std::string, std::string>& all) {
    std::map<std::string, std::string> codes;
    for (const auto& [key, value] : all) {
        if (remote::isCodeKey(key)) {
            codes.emplace(key, value);
        }
    }
    return codes;
}

// May be called at any time and repeatedly: it starts nothing twice and does nothing when the
// running offer already fits the settings.
void ScreenOffer::update() {
    const auto settings = database_.getSettings();
    auto setting = [&](const char* key) {
        auto it = settings.find(key);
        return it == settings.end() ? std::string() : it->second;
    };
    const bool wanted = servePort_ || setting(kScreenServerKey) == "on";
    int port = remote::kDefaultPort;
    // The start argument wins over the setting: with 9000 given there and "8500" stored, 9000 is
    // used. Without it "8500" gives 8500, an empty setting the default, and text that is no number
    // gives 0.
    if (servePort_) {
        port = *servePort_;
    } else if (const std::string p = setting(kScreenPortKey); !p.empty()) {
        port = std::atoi(p.c_str());
    }
    // A waiting retry is pointless once the offer is unwanted or already running.
    if (retry_ && (!wanted || server_)) {
        g_source_remove(retry_);
        retry_ = 0;
    }
    // A switchOn() under way is not interrupted here. It calls update() again once its server
    // runs, and that call ends the offer.
    if (!wanted) {
        if (server_) {
            server_.reset();
            logLine("[Bildschirme] Angebot im Netzwerk beendet.");
        }
        error_.clear();
        return;
    }
    // Every code (the screens' and each crew's): a renewed or removed one ends its links.
    const auto codes = codeSettings(settings);
    if (server_) {
        // The whole maps are compared, so an added code counts as a change just like a renewed or
        // removed one.
        if (codes != codes_) {
            codes_ = codes;
            server_->codesChanged();
        }
        // Port 0 never counts as a change, so it leaves a running server alone. For a real change,
        // say from 8500 to 9000, control falls through to switchOn(9000) below.
        if (port != server_->port() && port != 0) {
            server_.reset(); // the port changed: listen again
        } else {
            sendSettings();
            return;
        }
    }
    // One start at a time. While a retry waits, a data change starts nothing; the timer's own
    // update() reads the settings afresh and so picks up a new port.
    if (!switching_ && !retry_) {
        switchOn(port).detach();
    }
}

Task<void> ScreenOffer::switchOn(int port) {
    // Taken before the first co_await, because this object may be gone at each resumption. The
    // watch lives in the coroutine's frame and stays readable then.
    auto watch = alive_.watch();
    switching_ = true;
    // The codes are made when the offer is first switched on (an installation may preset them).
    for (const char* key : {remote::kDisplayCodeKey, remote::kOperatorCodeKey}) {
        // Only an empty or absent code is filled in, so a preset one is kept.
        if (database_.getSetting(key).value_or("").empty()) {
            co_await database_.saveSetting(key, remote::newAccessCode());
            if (!watch) {
                co_return;
            }
        }
    }
    // The driver's module and the certificate (made once, a few milliseconds) on a worker thread.
    struct Prepared {
        std::string error;
        std::string fingerprint;
        std::string publicKeyPin;
    };
    const std::string certFile = configDir_ + "/screen-certificate.pem";
    const std::string keyFile = configDir_ + "/screen-key.pem";
    // Copies of the completer share one state: the worker's copy completes the task awaited below.
    Completer<Prepared> prepared;
    // Captures copies of the paths and not this object, which may be destroyed while the worker
    // runs.
    runOnWorkerThread([prepared, certFile, keyFile, dir = configDir_]() mutable {
        Prepared result;
        WebSocketDriver* driver = webSocketDriver(result.error);
        if (driver) {
            g_mkdir_with_parents(dir.c_str(), 0700);
            // Both files are needed as a pair: if either is missing, both are requested anew.
            if (!g_file_test(certFile.c_str(), G_FILE_TEST_EXISTS) ||
                !g_file_test(keyFile.c_str(), G_FILE_TEST_EXISTS)) {
                if (driver->makeCertificate(certFile, keyFile, "Feldora Leitstelle", result.error)) {
                    // The error text decides below whether preparation succeeded, so text left
                    // over from an earlier step must not survive a success.
                    result.error.clear();
                }
            }
            if (result.error.empty()) {
                result.fingerprint = driver->fingerprintOfFile(certFile);
                result.publicKeyPin = driver->publicKeyPinOfFile(certFile);
                if (result.fingerprint.empty()) {
                    result.error = "Zertifikat nicht lesbar: " + certFile;
                }
            }
        }
        // Completing resumes the coroutine on the calling thread, so it is done from the main
        // loop, where the members may be touched.
        postToLoop([prepared, result]() mutable { prepared.complete(std::move(result)); });
    });
    Task<Prepared> waiting = prepared.task();
    Prepared ready = co_await waiting;
    if (!watch) {
        co_return;
    }
    // Cleared before the exits below, so that after a failure a later update() can start again.
    switching_ = false;
    std::string error = ready.error;
    WebSocketDriver* driver = error.empty() ? webSocketDriver(error) : nullptr;
    // No timer is set in this case: the next attempt comes with the next update(), for example
    // after a data change.
    if (!driver) {
        error_ = error;
        logLine("[Bildschirme] Angebot im Netzwerk nicht möglich: " + error);
        co_return;
    }
    fingerprint_ = ready.fingerprint;
    publicKeyPin_ = ready.publicKeyPin;
    remote::ScreenServer::Hooks hooks;
    hooks.windowArgument = [this](const std::string& type) {
        return windowArgument(type);
    };
    // Read from the database at each call, so a renewed code applies without a restart of the
    // server.
    hooks.codes = [this] {
        return std::pair<std::string, std::string>{
            database_.getSetting(remote::kDisplayCodeKey).value_or(""),
            database_.getSetting(remote::kOperatorCodeKey).value_or("")};
    };
    hooks.knowsMessage = [](const std::string& method) {
        return findMasterHandler(method) != nullptr;
    };
    hooks.crewUnitOfCode = [this](const std::string& code) {
        return crewUnitOfCode(code);
    };
    hooks.pageState = [this] {
        return pageState();
    };
    hooks.speech = [this](const std::string& text,
                          std::function<void(std::shared_ptr<const std::string>)> done) {
        speech(text, std::move(done));
    };
    hooks.tile = [this](int z, int x, int y, std::function<void(std::optional<std::string>)> done) {
        tile(z, x, y, std::move(done));
    };
    hooks.fingerprint = [this] {
        return fingerprint_;
    };
    // Kept local until start() succeeds, so server_ is set only while the offer is really on. On
    // failure it is destroyed when the coroutine returns.
    auto server = std::make_unique<remote::ScreenServer>(channel_, std::move(hooks));
    if (!server->start(*driver, listenAddress_, port, certFile, keyFile, error)) {
        // Logged only when the reason changes: a port that stays taken for a minute means about
        // twelve tries but one line. The comparison must come before error_ is overwritten.
        if (error_ != error) {
            logLine("[Bildschirme] Angebot im Netzwerk an Port " + std::to_string(port) + " nicht möglich: " +
                    error + "; neuer Versuch alle " + std::to_string(kRetrySeconds) + " s");
        }
        error_ = error;
        // Another program may hold the port for a while: it is tried again.
        retry_ = g_timeout_add_seconds(
            kRetrySeconds,
            [](gpointer self) -> gboolean {
                // Zeroed before update(), which would otherwise see a retry still waiting and not
                // start a new attempt. Returning G_SOURCE_REMOVE then ends the source.
                static_cast<ScreenOffer*>(self)->retry_ = 0;
                static_cast<ScreenOffer*>(self)->update();
                return G_SOURCE_REMOVE;
            },
            this);
        co_return;
    }
    error_.clear();
    server_ = std::move(server);
    // Both baselines are read now, after the awaits. Without them the update() below would take
    // the current codes and settings for changes and announce them needlessly.
    codes_ = codeSettings(database_.getSettings());
    sentSettings_ = visibleSettings(database_.getSettings());
    // Settings may have changed meanwhile (switched off again, say).
    update();
}

// Gives nothing for an unknown window type, when there is no state yet, or for an incident
// workspace while no incident is focused. The cheap parts are gathered here; the returned function
// does the large text work.
std::optional<std::function<std::string()>> ScreenOffer::windowArgument(const std::string& type) const {
    static const std::string known[] = {
        std::string(WindowType::alarmMonitor),      std::string(WindowType::tacticMonitor),
        std::string(WindowType::incidentOverview),  std::string(WindowType::dashboard),
        std::string(WindowType::incidentWorkspace), std::string(WindowType::settings)};
    if (std::find(std::begin(known), std::end(known), type) == std::end(known)) {
        return std::nullopt;
    }
    const std::shared_ptr<const SnapshotText> state = fullState_ ? fullState_() : nullptr;
    if (!state) {
        return std::nullopt;
    }
    // The sequence number comes from the same snapshot whose text is spliced in, so the two belong
    // together.
    Value head = msg::windowArgument(type, Value(), state->snapshot()->seq());
    if (type == WindowType::incidentWorkspace) {
        const auto focus = store_.focusedIncidentId();
        if (!focus) {
            return std::nullopt;
        }
        head["data"] = msg::incidentIdArgument(*focus);
    }
    head["settings"] = visibleSettings(database_.getSettings());
    // {"init_state":<the state's text>,<the rest>}, written by whoever calls it (a worker thread):
    // the snapshot is immutable.
    std::string rest = head.dump(-1, ' ', false, Value::error_handler_t::replace);
    // Holds the snapshot by shared pointer and the rest by value, and nothing of this object, so
    // it can run on another thread and later.
    return [state, rest = std::move(rest)] {
        const std::string& stateText = state->text();
        std::string text;
        // The splice adds 14 characters to the two texts: 14 for the opening, one for the comma,
        // less the dropped brace. 16 therefore avoids a second allocation.
        text.reserve(stateText.size() + rest.size() + 16);
        text += "{\"init_state\":";
        text += stateText;
        text += ',';
        // Skips the opening brace of the rest: {"a":1} and {"settings":{}} become
        // {"init_state":{"a":1},"settings":{}}. As "settings" is always set, a key always follows
        // the comma.
        text.append(rest, 1, std::string::npos);
        return text;
    };
}

void ScreenOffer::sendSettings() {
    auto now = visibleSettings(database_.getSettings());
    if (!server_ || now == sentSettings_) {
        return;
    }
    // Remembered before sending, so a failed send is not repeated from here.
    sentSettings_ = now;
    SharedValue shared = share(Value(now));
    for (const auto& screen : server_->screens()) {
        // The coroutine takes its values as parameters, which are copied into its frame. Captures
        // would live in the lambda object, which is gone at the end of this statement while the
        // sends still wait.
        [](WindowChannel channel, int window, SharedValue settings) -> Task<void> {
            try {
                Task<SharedValue> sent = channel.invokeShared(window, msg::syncSettings, std::move(settings));
                co_await sent;
            } catch (...) {
                // a screen that went meanwhile takes them when it comes back
            }
        }(channel_, screen.window, shared)
                                                                           .detach();
    }
}

// While a taken port waits for its retry, "enabled" and "starting" are both false and "error"
// holds the reason. The fingerprint and pin stay from the last successful preparation, even after
// the offer has ended.
Value ScreenOffer::status() const {
    Value status = Value::object();
    status["enabled"] = server_ != nullptr;
    status["starting"] = switching_;
    status["port"] = server_ ? server_->port() : 0;
    status["addresses"] = localAddresses();
    status["hostname"] = localHostName();
    status["fingerprint"] = fingerprint_;
    status["publicKeyPin"] = publicKeyPin_;
    status["error"] = error_;
    Value screens = Value::array();
    if (server_) {
        for (const auto& s : server_->screens()) {
            screens.push_back(Value{{"window", s.window},
                                    {"address", s.address},
                                    {"type", s.type},
                                    {"role", roleText(s.role)},
                                    {"since", static_cast<long long>(s.since)}});
        }
    }
    status["screens"] = std::move(screens);
    // The browser pages connected now (page_alarm, page_situation, page_crew).
    Value pages = Value::array();
    if (server_) {
        for (const auto& p : server_->pages()) {
            pages.push_back(Value{{"window", p.window},
                                  {"address", p.address},
                                  {"type", p.type},
                                  {"since", static_cast<long long>(p.since)}});
        }
    }
    status["pages"] = std::move(pages);
    return status;
}

// Also false when the offer is off.
bool ScreenOffer::disconnect(int window) {
    return server_ && server_->disconnect(window);
}

std::map<std::string, std::string> ScreenOffer::crewCodes() const {
    std::map<std::string, std::string> codes;
    for (const auto& [key, value] : database_.getSettings()) {
        // rfind with position 0 tests whether the key starts with the prefix; what follows it is
        // the unit's id. Empty codes are skipped, so a vehicle without a code is never compared.
        if (key.rfind(remote::kCrewCodePrefix, 0) == 0 && !value.empty()) {
            codes.emplace(key.substr(remote::kCrewCodePrefix.size()), value);
        }
    }
    return codes;
}

std::optional<std::string> ScreenOffer::crewUnitOfCode(const std::string& code) const {
    // Every vehicle's code is compared, each in a time that does not tell where it differs.
    std::optional<std::string> found;
    for (const auto& [unitId, stored] : crewCodes()) {
        const bool match = remote::codesMatch(code, stored);
        // The loop goes on after a match, so its length does not depend on which code fitted. If
        // two vehicles share a code, the first in key order wins.
        if (match && !found) {
            found = unitId;
        }
    }
    if (found && std::none_of(store_.units().begin(), store_.units().end(),
                              [&](const Unit& u) { return u.id() == *found; })) {
        return std::nullopt; // the code of a vehicle that is gone
    }
    return found;
}

remote::PageState ScreenOffer::pageState() const {
    remote::PageState state;
    state.units = store_.units();
    state.incidents = store_.incidents();
    state.channels = store_.radioChannels();
    state.focus = store_.focusedIncidentId();
    const map::LatLng home = homeLocation(database_.getSettings());
    state.homeLatitude = home.latitude;
    state.homeLongitude = home.longitude;
    return state;
}

// The callback runs on the main loop, with the WAV bytes or with null on failure; it is not called
// once this object is gone.
void ScreenOffer::speech(const std::string& text,
                         std::function<void(std::shared_ptr<const std::string>)> done) {
    // The master's own speech engine, as its speech pipeline runs it, on a worker thread.
    const std::string folder = executableDirectory();
    // The process id keeps two running programs apart. The counter cycles through eight names: the
    // first call gets 1, the eighth 0, the ninth 1 again.
    const std::string output = std::string(g_get_tmp_dir()) + "/feldora-seiten-ansage-" +
                               std::to_string(getpid()) + "-" + std::to_string(++speechCounter_ % 8) + ".wav";
    Value request = Value::object();
    request["text"] = text;
    request["outputPath"] = output;
    request["piperBinary"] = folder + "/" + CyberneticTtsOrchestrator::kPiperBinary;
    request["modelPath"] = folder + "/" + CyberneticTtsOrchestrator::kModelPath;
    auto watch = alive_.watch();
    runOnWorkerThread([request = std::move(request), output, done = std::move(done), watch]() mutable {
        const Value reply = PiperWorker::runRequest(request);
        std::shared_ptr<const std::string> wav;
        gchar* contents = nullptr;
        gsize length = 0;
        // An empty file counts as a failure too, even if the engine reported success.
        if (reply.is_object() && reply.value("status", "") == "success" &&
            g_file_get_contents(output.c_str(), &contents, &length, nullptr) && length > 0) {
            wav = std::make_shared<const std::string>(contents, length);
        } else {
            logLine("[Bildschirme] Ansage für die Seiten nicht erzeugt: " +
                    (reply.is_object() ? reply.value("error", std::string("unbekannter Fehler"))
                                       : std::string("?")));
        }
        // Reached on both paths: g_free accepts null, and the temporary file is removed whether or
        // not it could be read.
        g_free(contents);
        g_remove(output.c_str());
        // The watch is tested on the loop, just before the call, since the owner may go at any
        // moment while the speech is being made.
        postToLoop([done = std::move(done), wav, watch] {
            if (watch) {
                done(wav);
            }
        });
    });
}

// The disk cache is opened at the first request, so an offer without map pages never creates it.
void ScreenOffer::tile(int z, int x, int y, std::function<void(std::optional<std::string>)> done) {
    if (!tiles_) {
        tiles_ = std::make_unique<map::TileDiskCache>(map::TileDiskCache::defaultRoot());
    }
    // Parameters instead of captures, as in sendSettings(). The cache is passed by reference and
    // belongs to this object, so after the await only the watch decides whether the callback may
    // run.
    [](map::TileDiskCache& tiles, map::TileId id, std::function<void(std::optional<std::string>)> done,
       LifetimeWatch watch) -> Task<void> {
        Task<std::optional<std::string>> read = tiles.read("voyager", id);
        std::optional<std::string> bytes = co_await read;
        if (watch) {
            done(std::move(bytes));
        }
    }(*tiles_, map::TileId{z, x, y}, std::move(done), alive_.watch())
                                   .detach();
}

} // namespace feldora
