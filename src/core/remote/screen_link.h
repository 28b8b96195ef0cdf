// A screen's side of its link to a master on another computer: it opens the WebSocket (TLS with
// the master's pinned certificate), says hello with its code and window type, and then carries
// the messages of its window to the master and the master's messages to its window. When the link
// drops, cannot be reached, or turns the screen away for a while (all places taken, its address
// paused) it says so and tries again by itself, with growing pauses of at most kMaxPauseSeconds,
// until the master is back; a write meanwhile is refused, never kept. Only a wrong code (and the
// other final refusals, see refusalIsFinal) or a master that showed another certificate than the
// pinned one stop it for good.
#pragma once

#include "core/remote/screen_frames.h"
#include "platform/async/task.h"
#include "platform/net/websocket_driver.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace feldora::remote {

class ScreenLink {
public:
    struct Target {
        std::string host;
        int port = kDefaultPort;
        std::string window; // the window type asked for
        std::string code;
        // Fingerprint of the master's certificate. Empty: the first one seen is taken and pinned
        // (a screen program never starts so: it sends its code only to a confirmed certificate).
        std::string pinned;
    };
    // Why the link stopped for good (it does not try again by itself).
    enum class Stop { refused, certificateChanged };
    struct Events {
        // The first welcome: the window starts from this argument.
        std::function<void(SharedValue argument)> welcomed;
        // Back after a drop: the window takes the full state again.
        std::function<void()> resumed;
        // Up (true) or down (false, with why); also while trying again.
        std::function<void(bool up, const std::string& why)> connection;
        // The next try comes in `seconds` (after each failed or lost connection).
        std::function<void(unsigned seconds)> retrying;
        // The certificate seen at the first connection, to be remembered with the code.
        std::function<void(const std::string& fingerprint)> pinned;
        std::function<void(Stop stop, const std::string& message)> stopped;
        // A message from the master to the window; its answer goes back.
        std::function<Task<SharedValue>(const std::string& method, SharedValue argument)> fromMaster;
    };
    static constexpr unsigned kMaxPauseSeconds = 10;

    ScreenLink(WebSocketDriver& driver, Target target, Events events);
    ~ScreenLink();
    ScreenLink(const ScreenLink&) = delete;
    ScreenLink& operator=(const ScreenLink&) = delete;

    void start();
    bool isUp() const { return socket_ && welcomed_; }
    // Sends a message of the window to the master; fails with a MessageError while the link is
    // down (the window's store shows it as a write that was not stored).
    Task<SharedValue> call(const std::string& method, SharedValue argument);

private:
    void connect();
    void connected(WebSocketConnectResult result);
    void onFrame(const std::string& text);
    void lost(const std::string& why);
    void retryLater();
    void failWaiting(const std::string& why);
    Task<void> answerMaster(unsigned long long id, std::string method, SharedValue argument);
    void checkSilence();

    WebSocketDriver& driver_;
    Target target_;
    Events events_;
    std::unique_ptr<WebSocketLink> socket_;
    bool everWelcomed_ = false;
    bool welcomed_ = false;
    bool stopped_ = false;
    unsigned failures_ = 0;
    std::string refusal_; // why the master turned the screen away for a while
    unsigned retryTimer_ = 0;
    unsigned watchdog_ = 0;
    unsigned long long nextCall_ = 1;
    std::map<unsigned long long, Completer<SharedValue>> waiting_;
    LifetimeToken alive_;
};

} // namespace feldora::remote
