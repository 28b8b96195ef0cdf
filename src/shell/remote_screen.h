// A window of a master on another computer (feldora --connect): the program's first window shows
// the connect page until the master's welcome, then becomes that window, a sub-window whose
// window 0 is the link to the master. The screen plays the gong and the announcement of its own
// alarms on its own computer, shows a banner while the link is down, and remembers the code and
// the master's certificate for the next start.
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
    void probeCertificate();
    void startLink(const std::string& code, const std::string& pinned);
    void welcomed(SharedValue argument);
    void connection(bool up, const std::string& why);
    void stopped(remote::ScreenLink::Stop stop, const std::string& message);
    Task<SharedValue> toMaster(const std::string& method, SharedValue argument);
    Task<SharedValue> fromMaster(const std::string& method, SharedValue argument);
    void remember(const std::string& key, const std::string& value);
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
    std::shared_ptr<SpeechPipeline> speech_;
    AnnouncementGate announcements_;
    LifetimeToken alive_;
};

} // namespace feldora
