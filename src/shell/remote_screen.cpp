/*
 * Runs a process as a screen of a master on another computer. start() shows a connect view and
 * loads the network driver; withDriver() then either opens a link at once, when both a code and a
 * fingerprint are known, or first probes the master's certificate. Once the link is welcomed, the
 * same window becomes a sub-window, and from then on status goes into its banner instead of the
 * connect view. Calls to window 0 travel through toMaster(), and calls from the link come in
 * through fromMaster(). Code and fingerprint are kept per master in a key file.
 */
#include "shell/remote_screen.h"

#include "core/constants/window_config.h"
#include "core/protocol/messages.h"
#include "core/remote/screen_access.h"
#include "features/alarm_monitor/views/alarm_monitor_view.h"
#include "platform/util/log.h"
#include "shell/gtk_window_backend.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <glibmm/main.h>

namespace feldora {

namespace {
// Also printed in the status text, so the wait and the message stay in step.
constexpr unsigned kProbeRetrySeconds = 5;
constexpr char kBanner[] = "Verbindung zur Leitstelle unterbrochen – neuer Versuch …";

// "ab:cd …", "ABCD…" (64 hex digits) and "AB:CD:…" are the same fingerprint, written as the
// driver writes it; empty when it is none.
std::string normalFingerprint(const std::string& text) {
    // Separators are skipped wherever they stand, so only the digits count; any other character
    // rejects the whole text.
    std::string hex;
    for (char c : text) {
        if (g_ascii_isxdigit(c)) {
            hex += g_ascii_toupper(c);
        } else if (c != ':' && c != ' ' && c != '-') {
            return {};
        }
    }
    if (hex.size() != 64) {
        return {};
    }
    // The 64 digits become 32 pairs with 31 colons between them, 95 characters in all; the first
    // pair gets no colon.
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        out += (i ? ":" : "") + hex.substr(i, 2);
    }
    return out;
}
} // namespace

// The backend, window and view are held by reference and must outlive this object.
RemoteScreen::RemoteScreen(GtkWindowBackend& backend, Gtk::Window& window, AppView& view,
                           remote::ScreenArguments arguments)
    : backend_(backend), window_(window), view_(view), arguments_(std::move(arguments)) {
    // Window 0 of this process is the master on the other computer.
    backend_.facility().attachWindowAs(0,
                                       [this, watch = alive_.watch()](const std::string& method,
                                                                      SharedValue argument,
                                                                      int) -> Task<SharedValue> {
                                           // The facility keeps this handler, so a call may still
                                           // come after the screen is gone; it then gets an empty
                                           // value instead of touching a dead object.
                                           if (!watch) {
                                               return readyTask(share(Value()));
                                           }
                                           return toMaster(method, std::move(argument));
                                       },
                                       {});
}

// The countdown's callback holds a bare this without a watch, so it must be cut off here. The link
// goes next, while the members that its events use still exist.
RemoteScreen::~RemoteScreen() {
    countdown_.disconnect();
    link_.reset();
}

// Besides being shown to the user, this text is the group name in the key file: a changed format
// would make remembered connections unfindable. It needs connectHost to be set.
std::string RemoteScreen::masterName() const {
    return *arguments_.connectHost + ":" + std::to_string(arguments_.connectPort);
}

std::string RemoteScreen::memoryFile() {
    return std::string(g_get_user_config_dir()) + "/feldora/screens.ini";
}

// Wires the connect view before anything can report to it, then starts speech and the driver's
// loading side by side. Neither holds up the window, and a failure of speech is only logged.
void RemoteScreen::start() {
    const std::string title = WindowConfig::getTitleForType(arguments_.window);
    window_.set_title(title + " – Leitstelle " + masterName());
    connectView_ = std::make_unique<ConnectView>(masterName(), title);
    // The fingerprint shown with the code entry is the one the code is sent to.
    connectView_->signalCode().connect([this](std::string code) {
        // Until a probe has delivered a fingerprint, an entered code is ignored, as there is
        // nothing yet to pin the link to.
        if (!probed_.empty()) {
            startLink(code, probed_);
        }
    });
    connectView_->signalConfirmed().connect([this] {
        // Confirming needs a code that is already waiting, which probeCertificate() left in
        // pendingCode_.
        if (!probed_.empty() && !pendingCode_.empty()) {
            startLink(pendingCode_, probed_);
        }
    });
    connectView_->signalForget().connect([this] { forgetConnection(); });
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
    // The pipeline is passed as a parameter, not captured: the coroutine's frame keeps its
    // parameters, while the captures would die with this temporary lambda at the first suspension.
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
    // The first call of webSocketDriver() does the loading here; its error text returns to the
    // main loop, where the coroutine below goes on.
    runOnWorkerThread([loaded]() mutable {
        std::string error;
        webSocketDriver(error);
        postToLoop([loaded, error]() mutable { loaded.complete(std::move(error)); });
    });
    // The screen may be destroyed while the driver loads, so self is used only after the watch has
    // been checked.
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

// The preset from the environment goes before the remembered value. A preset that is no
// fingerprint yields an empty result, not the remembered one, so the connection falls back to a
// probe. After forgetConnection() the preset is passed over for the rest of this run.
std::string RemoteScreen::trustedFingerprint() const {
    if (const char* preset = g_getenv("FELDORA_SCREEN_FINGERPRINT"); preset && *preset && !presetForgotten_) {
        const std::string fingerprint = normalFingerprint(preset);
        if (fingerprint.empty()) {
            logLine(
                "[Bildschirm] FELDORA_SCREEN_FINGERPRINT ist kein SHA-256-Fingerabdruck; nicht verwendet.");
        }
        return fingerprint;
    }
    return remembered("fingerprint");
}

// A code from the environment wins over a remembered one, and codeFromEnvironment_ then keeps it
// from being written to or erased from the file.
void RemoteScreen::withDriver(WebSocketDriver& driver) {
    driver_ = &driver;
    std::string code;
    if (const char* fromEnvironment = g_getenv("FELDORA_SCREEN_CODE"); fromEnvironment && *fromEnvironment) {
        code = fromEnvironment;
        codeFromEnvironment_ = true;
    } else {
        code = remembered("code");
    }
    const std::string trusted = trustedFingerprint();
    // Both values are needed to connect without a question. With a code but no fingerprint the
    // probe asks for confirmation; with a fingerprint but no code it asks for the code.
    if (!code.empty() && !trusted.empty()) {
        startLink(code, trusted);
    } else {
        probeCertificate(code);
    }
}

void RemoteScreen::probeCertificate(const std::string& code) {
    // Before any code goes out the screen looks at the master's certificate, so that the trainer
    // can compare its fingerprint with the one in the master's settings card: a code typed in is
    // sent after that, a kiosk's code from its environment once the fingerprint is confirmed.
    pendingCode_ = code;
    driver_->connect(
        *arguments_.connectHost, arguments_.connectPort, trustedFingerprint(), remote::kMaxFrameToScreen,
        [this, code, watch = alive_.watch()](WebSocketConnectResult result) {
            if (!watch) {
                return;
            }
            // Only the certificate was wanted, so a connection that did come up is closed again at
            // once.
            if (result.link) {
                result.link->close("Zugangscode wird abgefragt");
            }
            // Comes before the questions below, so that a certificate differing from the
            // remembered one is never offered for simple confirmation.
            if (result.certificateChanged && !result.fingerprint.empty()) {
                stopped(remote::ScreenLink::Stop::certificateChanged,
                        "Das Zertifikat der Leitstelle " + masterName() + " hat sich geändert (jetzt " +
                            result.fingerprint + ", gemerkt " + trustedFingerprint() +
                            "). Die Verbindung wurde nicht aufgebaut: es könnte sich ein anderer "
                            "Rechner als Leitstelle ausgeben. Wurde die Leitstelle neu eingerichtet, "
                            "die Verbindung vergessen und neu verbinden.");
                return;
            }
            // Without a fingerprint the master was not reached. The probe repeats every 5 seconds
            // with the same code for as long as this goes on.
            if (result.fingerprint.empty()) {
                connectView_->showStatus("Leitstelle " + masterName() + " nicht erreichbar (" + result.error +
                                             ") – neuer Versuch in " + std::to_string(kProbeRetrySeconds) +
                                             " s …",
                                         true);
                Glib::signal_timeout().connect_seconds_once(
                    [this, code, w = alive_.watch()] {
                        if (w) {
                            probeCertificate(code);
                        }
                    },
                    kProbeRetrySeconds);
                return;
            }
            // The handlers set in start() send the code to this value, the same one that the view
            // is about to show.
            probed_ = result.fingerprint;
            if (code.empty()) {
                connectView_->askForCode(result.fingerprint, {});
            } else {
                connectView_->askToConfirm(result.fingerprint);
            }
        });
}

// Replaces any current link with one that is bound to this code and fingerprint. The events
// translate the link's life into the methods below.
void RemoteScreen::startLink(const std::string& code, const std::string& pinned) {
    remote::ScreenLink::Events events;
    auto watch = alive_.watch();
    events.welcomed = [this, code, pinned](SharedValue argument) {
        // The code and the fingerprint it was sent to, confirmed (or preset) before it went out:
        // the next start trusts both. One write, so the file never holds one without the other.
        std::vector<std::pair<std::string, std::string>> entries;
        // Saved only now, after the master has accepted the code, so a mistyped one never reaches
        // the file.
        if (!codeFromEnvironment_) {
            entries.emplace_back("code", code);
        }
        if (remembered("fingerprint") != pinned) {
            entries.emplace_back("fingerprint", pinned);
        }
        if (!entries.empty()) {
            remember(entries);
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
    events.retrying = [this](unsigned seconds) {
        retrying(seconds);
    };
    events.stopped = [this](remote::ScreenLink::Stop stop, const std::string& message) {
        stopped(stop, message);
    };
    events.fromMaster = [this](const std::string& method, SharedValue argument) {
        return fromMaster(method, std::move(argument));
    };
    // A start from remembered values has had no probe, yet stopped() needs the fingerprint when it
    // asks for a new code after a refusal.
    probed_ = pinned;
    // The link of an earlier code goes after the current task (this may run inside its event).
    if (link_) {
        // The move leaves link_ empty at once; the old link lives on in the posted function and is
        // destroyed with it.
        postToLoop([old = std::shared_ptr<remote::ScreenLink>(std::move(link_))] {});
    }
    link_ = std::make_unique<remote::ScreenLink>(*driver_,
                                                 remote::ScreenLink::Target{*arguments_.connectHost,
                                                                            arguments_.connectPort,
                                                                            arguments_.window, code, pinned},
                                                 std::move(events));
    link_->start();
}

// From here on windowStarted_ steers every status message to the window's banner, until
// forgetConnection() resets it.
void RemoteScreen::welcomed(SharedValue argument) {
    windowStarted_ = true;
    backend_.adoptScreenWindow(kWindowId, window_, view_, WindowStart{{}, std::move(argument), {}});
}

// The reason is kept because the countdown repeats it in each later text.
void RemoteScreen::connection(bool up, const std::string& why) {
    lastWhy_ = why;
    if (up) {
        // A countdown left running would bring the banner back a second later.
        countdown_.disconnect();
        if (FeldoraApp* app = windowStarted_ ? backend_.app(kWindowId) : nullptr) {
            app->pages().hideBanner();
        }
        return;
    }
    // Cards of alarms the master may have ended meanwhile are not left on the wall.
    dismissAlarms();
    // Zero reads as an attempt under way until retrying() names a waiting time.
    nextTry_ = 0;
    showDown();
}

// Counts down once a second. With 3 the text says "in 3 s", then 2, then 1; the third tick reaches
// 0, shows "läuft" and ends the timer by returning false.
void RemoteScreen::retrying(unsigned seconds) {
    nextTry_ = seconds;
    showDown();
    // Two timers at once would both lower nextTry_ and count too fast.
    countdown_.disconnect();
    countdown_ = Glib::signal_timeout().connect_seconds(
        [this] {
            if (nextTry_ > 0) {
                --nextTry_;
            }
            showDown();
            return nextTry_ > 0;
        },
        1);
}

// Before the first welcome there is no window instance, so the text goes to the connect view;
// later it goes to a banner over the last known content.
void RemoteScreen::showDown() {
    const std::string when = nextTry_ > 0 ? "in " + std::to_string(nextTry_) + " s" : std::string("läuft");
    const std::string why = lastWhy_.empty() ? std::string() : " (" + lastWhy_ + ")";
    if (!windowStarted_) {
        connectView_->showStatus("Leitstelle " + masterName() + " nicht erreichbar" + why +
                                     " – neuer Versuch " + when + " …",
                                 true);
        return;
    }
    if (FeldoraApp* app = backend_.app(kWindowId)) {
        app->pages().showBanner(std::string(kBanner) + " " + when + why +
                                ". Angezeigt wird der letzte Stand vor der Unterbrechung.");
    }
}

// Does nothing unless the window has started and its home page is the alarm monitor.
void RemoteScreen::dismissAlarms() {
    FeldoraApp* app = windowStarted_ ? backend_.app(kWindowId) : nullptr;
    if (auto* monitor = app ? dynamic_cast<AlarmMonitorView*>(app->pages().home()) : nullptr) {
        monitor->overlay().dismissAll();
    }
}

// Drops what is remembered about this master and starts over as after loading the driver. A code
// from the environment survives, but must be confirmed against a newly probed fingerprint before
// it is sent.
void RemoteScreen::forgetConnection() {
    logLine("[Bildschirm] Gemerkte Verbindung zur Leitstelle " + masterName() + " vergessen.");
    countdown_.disconnect();
    forget("fingerprint");
    if (!codeFromEnvironment_) {
        forget("code");
    }
    // Otherwise the next trustedFingerprint() would return the preset again and the forgotten
    // trust would be back.
    presetForgotten_ = true;
    probed_.clear();
    if (link_) {
        postToLoop([old = std::shared_ptr<remote::ScreenLink>(std::move(link_))] {});
    }
    if (windowStarted_) {
        // Back to the first connection in the same window.
        windowStarted_ = false;
        // The view gets its new content before the instance behind the old content is released.
        view_.setContent(*connectView_);
        backend_.releaseScreenWindow(kWindowId);
    }
    connectView_->showStatus("Verbinde …");
    // Still null while the driver is loading; start() then calls withDriver() itself.
    if (driver_) {
        withDriver(*driver_);
    }
}

// Handles the end of a link, and also a changed certificate found by the probe. No new attempt is
// made from here: the user has to forget the connection or enter another code.
void RemoteScreen::stopped(remote::ScreenLink::Stop stop, const std::string& message) {
    countdown_.disconnect();
    dismissAlarms();
    if (stop == remote::ScreenLink::Stop::certificateChanged) {
        // A running window offers forgetting as a button in its banner; before that the connect
        // view shows the message.
        if (FeldoraApp* app = windowStarted_ ? backend_.app(kWindowId) : nullptr) {
            app->pages().showBanner(message, "Verbindung vergessen", [this] {
                // Out of the banner's own click first.
                postToLoop([this, watch = alive_.watch()] {
                    if (watch) {
                        forgetConnection();
                    }
                });
            });
        } else {
            connectView_->showCertificateChanged(message);
        }
        return;
    }
    // Refused at the door, or its code renewed: the remembered code is no good any more. A
    // screen the trainer disconnected keeps it for its next start.
    const bool wrongCode = stop == remote::ScreenLink::Stop::refused &&
                           (!windowStarted_ || message == remote::kCodeRenewedReason);
    if (wrongCode && !codeFromEnvironment_) {
        forget("code");
    }
    // A started window keeps its content under the banner, even when its code has just been
    // forgotten.
    if (windowStarted_) {
        if (FeldoraApp* app = backend_.app(kWindowId)) {
            app->pages().showBanner("Verbindung zur Leitstelle beendet: " + message);
        }
        return;
    }
    // A code from the environment cannot be replaced by typing, so that case falls through to a
    // plain status message.
    if (wrongCode && !codeFromEnvironment_) {
        connectView_->askForCode(probed_, "Die Leitstelle hat abgelehnt: " + message);
        return;
    }
    connectView_->showStatus(wrongCode ? "Die Leitstelle hat abgelehnt: " + message : message, true);
}

// Answers calls that this process's windows make to window 0. Announcements are handled here;
// everything else goes over the link.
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
        // A repeated request for the same alarm is not spoken again but is still answered with
        // true, as is one without a speech pipeline. Only a missing or empty text gives false.
        if (announcements_.admits(a) && speech_) {
            logLine("[Bildschirm] Durchsage auf diesem Rechner.");
            speech_->speak(text);
        }
        return readyTask(share(true));
    }
    // The error is delivered through the task, so callers meet it when they await, just like a
    // failed remote call.
    if (!link_) {
        Completer<SharedValue> failed;
        failed.fail(std::make_exception_ptr(MessageError("Keine Verbindung zur Leitstelle")));
        return failed.task();
    }
    return link_->call(method, std::move(argument));
}

// Settings go straight into the window's database; all other methods are passed on to the window.
Task<SharedValue> RemoteScreen::fromMaster(const std::string& method, SharedValue argument) {
    if (method == msg::syncSettings) {
        if (ApplicationInstance* instance = backend_.instance(kWindowId); instance && argument->is_object()) {
            std::map<std::string, std::string> settings;
            for (const auto& [key, value] : argument->items()) {
                // Entries that are not strings are skipped, and the call is answered with true
                // even when there is no instance to take them.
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

// A missing file, group or key all give an empty string, which callers read as nothing remembered.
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

void RemoteScreen::remember(const std::vector<std::pair<std::string, std::string>>& entries) {
    GKeyFile* file = g_key_file_new();
    // The existing file is read first, because the whole file is rewritten below: entries of other
    // masters and this master's other keys are kept. A failed load, as on the first run, just
    // leaves an empty set.
    g_key_file_load_from_file(file, memoryFile().c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    for (const auto& [key, value] : entries) {
        g_key_file_set_string(file, masterName().c_str(), key.c_str(), value.c_str());
    }
    gsize length = 0;
    char* data = g_key_file_to_data(file, &length, nullptr);
    g_key_file_free(file);
    // The code is a secret of this user: the file is readable by nobody else.
    const std::string path = memoryFile();
    char* dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    // With the consistent flag a crash during writing leaves either the old or the new content,
    // not a torn file.
    const bool ok = g_file_set_contents_full(path.c_str(), data, gssize(length),
                                             G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
    g_free(data);
    if (!ok) {
        logLine("[Bildschirm] Konnte die Verbindung nicht merken: " + path);
    }
}

// Overwrites the value with an empty one, which remembered() treats like a missing key. The check
// before it avoids creating or rewriting the file when there is nothing to forget.
void RemoteScreen::forget(const std::string& key) {
    if (!remembered(key).empty()) {
        remember({{key, ""}});
    }
}

} // namespace feldora
