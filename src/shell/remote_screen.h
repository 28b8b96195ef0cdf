// A window of a master on another computer (feldora --connect): the program's first window shows
// the connect page until the master's welcome, then becomes that window, a sub-window whose
// window 0 is the link to the master. The screen plays the gong and the announcement of its own
// alarms on its own computer, shows a banner while the link is down (with the next try's
// countdown; its alarm cards go, they may be stale), and remembers the code and the master's
// certificate for the next start. No code is sent before the master's certificate is trusted:
// confirmed once on the screen, or preset for a kiosk (FELDORA_SCREEN_FINGERPRINT). A master that
// shows another certificate is not spoken to; the screen offers to forget the connection and
// starts over.
#pragma once

#include "core/protocol/master_handlers.h"
#include "core/remote/screen_arguments.h"
#include "core/remote/screen_link.h"
#include "core/services/speech_pipeline.h"
#include "features/remote/views/connect_view.h"
#include "ui/app_view.h"

#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace feldora {

class GtkWindowBackend;

class RemoteScreen {
public:
    // The window id the screen's window has in this process (window 0 is the master's link).
    static constexpr int kWindowId = 1;

    RemoteScreen(GtkWindowBackend& backend, Gtk::Window& window, AppView& view,
                 remote::ScreenArguments arguments);
    ~RemoteScreen();
    RemoteScreen(const RemoteScreen&) = delete;
    RemoteScreen& operator=(const RemoteScreen&) = delete;

    void start();

    // Where the code and fingerprint of each master are remembered (mode 0600).
    static std::string memoryFile();

private:
    void withDriver(WebSocketDriver& driver);
    void probeCertificate(const std::string& code);
    // The fingerprint to pin: preset for a kiosk, or confirmed earlier; empty when none.
    std::string trustedFingerprint() const;
    void forgetConnection();
    void retrying(unsigned seconds);
    void showDown();
    void dismissAlarms();
    void startLink(const std::string& code, const std::string& pinned);
    void welcomed(SharedValue argument);
    void connection(bool up, const std::string& why);
    void stopped(remote::ScreenLink::Stop stop, const std::string& message);
    Task<SharedValue> toMaster(const std::string& method, SharedValue argument);
    Task<SharedValue> fromMaster(const std::string& method, SharedValue argument);
    // Writes the entries for this master into the memory file, all in one write.
    void remember(const std::vector<std::pair<std::string, std::string>>& entries);
    void forget(const std::string& key);
    std::string remembered(const std::string& key) const;
    std::string masterName() const;

    GtkWindowBackend& backend_;
    Gtk::Window& window_;
    AppView& view_;
    remote::ScreenArguments arguments_;
    WebSocketDriver* driver_ = nullptr;
    std::unique_ptr<ConnectView> connectView_;
    std::unique_ptr<remote::ScreenLink> link_;
    bool codeFromEnvironment_ = false;
    bool windowStarted_ = false;
    bool presetForgotten_ = false; // "Verbindung vergessen" also sets a preset fingerprint aside
    std::string lastWhy_;
    std::string probed_;      // the fingerprint the master showed, shown to be confirmed
    std::string pendingCode_; // a kiosk's code, sent once that fingerprint is confirmed
    unsigned nextTry_ = 0;    // seconds until the next try
    sigc::connection countdown_;
    std::shared_ptr<SpeechPipeline> speech_;
    AnnouncementGate announcements_;
    LifetimeToken alive_;
};

} // namespace feldora
