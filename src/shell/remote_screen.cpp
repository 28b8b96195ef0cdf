#include "shell/remote_screen.h"

#include "core/constants/window_config.h"
#include "core/protocol/messages.h"
#include "core/remote/screen_access.h"
#include "platform/util/log.h"
#include "shell/gtk_window_backend.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <glibmm/main.h>

namespace feldora {

namespace {
constexpr unsigned kProbeRetrySeconds = 5;
constexpr char kBanner[] = "Verbindung zur Leitstelle unterbrochen – neuer Versuch …";
} // namespace

RemoteScreen::RemoteScreen(GtkWindowBackend& backend, Gtk::Window& window, AppView& view,
                           remote::ScreenArguments arguments)
    : backend_(backend), window_(window), view_(view), arguments_(std::move(arguments)) {
    // Window 0 of this process is the master on the other computer.
    backend_.facility().attachWindowAs(0,
                                       [this, watch = alive_.watch()](const std::string& method,
                                                                      SharedValue argument,
                                                                      int) -> Task<SharedValue> {
                                           if (!watch) {
                                               return readyTask(share(Value()));
                                           }
                                           return toMaster(method, std::move(argument));
                                       },
                                       {});
}

RemoteScreen::~RemoteScreen() {
    link_.reset();
}

std::string RemoteScreen::masterName() const {
    return *arguments_.connectHost + ":" + std::to_string(arguments_.connectPort);
}

std::string RemoteScreen::memoryFile() {
    return std::string(g_get_user_config_dir()) + "/feldora/screens.ini";
}

void RemoteScreen::start() {
    const std::string title = WindowConfig::getTitleForType(arguments_.window);
    window_.set_title(title + " – Leitstelle " + masterName());
    connectView_ = std::make_unique<ConnectView>(masterName(), title);
    connectView_->signalCode().connect(
        [this](std::string code) { startLink(code, remembered("fingerprint")); });
    view_.setContent(*connectView_);
    if (arguments_.fullscreen) {
        window_.fullscreen();
    }
    window_.signal_hide().connect([] {
        if (GApplication* app = g_application_get_default()) {
            g_application_quit(app);
        }
    });
    // This computer speaks the alarms it shows itself.
    speech_ = backend_.speech();
    [](std::shared_ptr<SpeechPipeline> speech) -> Task<void> {
        try {
            co_await speech->initialize();
        } catch (...) {
            logLine("[Bildschirm] Sprachausgabe nicht verfügbar: " + currentErrorText());
        }
    }(speech_)
                                                      .detach();
    // The network module is loaded on a worker thread.
    Completer<std::string> loaded;
    runOnWorkerThread([loaded]() mutable {
        std::string error;
        webSocketDriver(error);
        postToLoop([loaded, error]() mutable { loaded.complete(std::move(error)); });
    });
    [](RemoteScreen* self, Task<std::string> loading, LifetimeWatch watch) -> Task<void> {
        std::string error = co_await loading;
        if (!watch) {
            co_return;
        }
        WebSocketDriver* driver = webSocketDriver(error);
        if (!driver) {
            logLine("[Bildschirm] Netzwerk nicht verfügbar: " + error);
            self->connectView_->showStatus("Netzwerk nicht verfügbar: " + error, true);
            co_return;
        }
        self->withDriver(*driver);
    }(this, loaded.task(), alive_.watch())
                                                                                  .detach();
}

void RemoteScreen::withDriver(WebSocketDriver& driver) {
    driver_ = &driver;
    std::string code;
    if (const char* fromEnvironment = g_getenv("FELDORA_SCREEN_CODE"); fromEnvironment && *fromEnvironment) {
        code = fromEnvironment;
        codeFromEnvironment_ = true;
    } else {
        code = remembered("code");
    }
    if (code.empty()) {
        probeCertificate();
    } else {
        startLink(code, remembered("fingerprint"));
    }
}

void RemoteScreen::probeCertificate() {
    // Before asking for the code the screen looks at the master's certificate, so that the
    // trainer can compare its fingerprint with the one in the master's settings card.
    driver_->connect(*arguments_.connectHost, arguments_.connectPort, remembered("fingerprint"),
                     remote::kMaxFrameToScreen,
                     [this, watch = alive_.watch()](WebSocketConnectResult result) {
                         if (!watch) {
                             return;
                         }
                         if (result.link) {
                             result.link->close("Zugangscode wird abgefragt");
                         }
                         if (result.certificateChanged) {
                             stopped(remote::ScreenLink::Stop::certificateChanged,
                                     "Das Zertifikat der Leitstelle " + masterName() +
                                         " hat sich geändert. Die Verbindung wurde nicht aufgebaut.");
                             return;
                         }
                         if (result.fingerprint.empty()) {
                             connectView_->showStatus("Leitstelle " + masterName() + " nicht erreichbar (" +
                                                          result.error + ") – neuer Versuch …",
                                                      true);
                             Glib::signal_timeout().connect_seconds_once(
                                 [this, w = alive_.watch()] {
                                     if (w) {
                                         probeCertificate();
                                     }
                                 },
                                 kProbeRetrySeconds);
                             return;
                         }
                         remember("fingerprint", result.fingerprint);
                         connectView_->askForCode(result.fingerprint, {});
                     });
}

void RemoteScreen::startLink(const std::string& code, const std::string& pinned) {
    remote::ScreenLink::Events events;
    auto watch = alive_.watch();
    events.welcomed = [this, code](SharedValue argument) {
        if (!codeFromEnvironment_) {
            remember("code", code);
        }
        welcomed(std::move(argument));
    };
    events.resumed = [this] {
        // The master may have started afresh meanwhile: the window takes its full state.
        backend_.facility().invokeMethod(0, kWindowId, msg::resync, share(Value::object())).detach();
    };
    events.connection = [this](bool up, const std::string& why) {
        connection(up, why);
    };
    events.pinned = [this](const std::string& fingerprint) {
        remember("fingerprint", fingerprint);
    };
    events.stopped = [this](remote::ScreenLink::Stop stop, const std::string& message) {
        stopped(stop, message);
    };
    events.fromMaster = [this](const std::string& method, SharedValue argument) {
        return fromMaster(method, std::move(argument));
    };
    // The link of an earlier code goes after the current task (this may run inside its event).
    if (link_) {
        postToLoop([old = std::shared_ptr<remote::ScreenLink>(std::move(link_))] {});
    }
    link_ = std::make_unique<remote::ScreenLink>(*driver_,
                                                 remote::ScreenLink::Target{*arguments_.connectHost,
                                                                            arguments_.connectPort,
                                                                            arguments_.window, code, pinned},
                                                 std::move(events));
    link_->start();
}

void RemoteScreen::welcomed(SharedValue argument) {
    windowStarted_ = true;
    backend_.adoptScreenWindow(kWindowId, window_, view_, WindowStart{{}, std::move(argument)});
}

void RemoteScreen::connection(bool up, const std::string& why) {
    if (!windowStarted_) {
        if (!up) {
            connectView_->showStatus(
                "Leitstelle " + masterName() + " nicht erreichbar (" + why + ") – neuer Versuch …", true);
        }
        return;
    }
    if (FeldoraApp* app = backend_.app(kWindowId)) {
        if (up) {
            app->pages().hideBanner();
        } else {
            app->pages().showBanner(kBanner);
        }
    }
}

void RemoteScreen::stopped(remote::ScreenLink::Stop stop, const std::string& message) {
    // Refused at the door, or its code renewed: the remembered code is no good any more. A
    // screen the trainer disconnected keeps it for its next start.
    const bool wrongCode = stop == remote::ScreenLink::Stop::refused &&
                           (!windowStarted_ || message == remote::kCodeRenewedReason);
    if (wrongCode && !codeFromEnvironment_) {
        forget("code");
    }
    if (windowStarted_) {
        if (FeldoraApp* app = backend_.app(kWindowId)) {
            app->pages().showBanner("Verbindung zur Leitstelle beendet: " + message);
        }
        return;
    }
    if (wrongCode && !codeFromEnvironment_) {
        connectView_->askForCode(remembered("fingerprint"), "Die Leitstelle hat abgelehnt: " + message);
        return;
    }
    connectView_->showStatus(wrongCode ? "Die Leitstelle hat abgelehnt: " + message : message, true);
}

Task<SharedValue> RemoteScreen::toMaster(const std::string& method, SharedValue argument) {
    if (method == msg::triggerAlarmAudio) {
        // Gong and announcement on this computer, once per alarm however many monitors ask.
        const Value& a = *argument;
        auto text = a.is_object() && a.contains("text") && a["text"].is_string()
                        ? a["text"].get<std::string>()
                        : std::string();
        if (text.empty()) {
            return readyTask(share(false));
        }
        if (announcements_.admits(a) && speech_) {
            logLine("[Bildschirm] Durchsage auf diesem Rechner.");
            speech_->speak(text);
        }
        return readyTask(share(true));
    }
    if (!link_) {
        Completer<SharedValue> failed;
        failed.fail(std::make_exception_ptr(MessageError("Keine Verbindung zur Leitstelle")));
        return failed.task();
    }
    return link_->call(method, std::move(argument));
}

Task<SharedValue> RemoteScreen::fromMaster(const std::string& method, SharedValue argument) {
    if (method == msg::syncSettings) {
        if (ApplicationInstance* instance = backend_.instance(kWindowId); instance && argument->is_object()) {
            std::map<std::string, std::string> settings;
            for (const auto& [key, value] : argument->items()) {
                if (value.is_string()) {
                    settings[key] = value.get<std::string>();
                }
            }
            instance->database().adoptSettings(std::move(settings));
        }
        return readyTask(share(true));
    }
    return backend_.facility().invokeMethod(0, kWindowId, method, std::move(argument));
}

std::string RemoteScreen::remembered(const std::string& key) const {
    GKeyFile* file = g_key_file_new();
    std::string value;
    if (g_key_file_load_from_file(file, memoryFile().c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (char* v = g_key_file_get_string(file, masterName().c_str(), key.c_str(), nullptr)) {
            value = v;
            g_free(v);
        }
    }
    g_key_file_free(file);
    return value;
}

void RemoteScreen::remember(const std::string& key, const std::string& value) {
    GKeyFile* file = g_key_file_new();
    g_key_file_load_from_file(file, memoryFile().c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    g_key_file_set_string(file, masterName().c_str(), key.c_str(), value.c_str());
    gsize length = 0;
    char* data = g_key_file_to_data(file, &length, nullptr);
    g_key_file_free(file);
    // The code is a secret of this user: the file is readable by nobody else.
    const std::string path = memoryFile();
    char* dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    const bool ok = g_file_set_contents_full(path.c_str(), data, gssize(length),
                                             G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
    g_free(data);
    if (!ok) {
        logLine("[Bildschirm] Konnte die Verbindung nicht merken: " + path);
    }
}

void RemoteScreen::forget(const std::string& key) {
    if (!remembered(key).empty()) {
        remember(key, "");
    }
}

} // namespace feldora
