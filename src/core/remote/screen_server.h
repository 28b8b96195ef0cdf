// The master's side of the screens on other computers: a WebSocket server (TLS, the master's own
// self-signed certificate) whose every admitted link becomes a window of the master's message
// facility. What the master sends that window travels as a call frame; what the screen sends is
// handed to the master as a message from that window, and the answer goes back. The master never
// waits for a screen: frames are queued, and a screen that leaves too many messages unanswered or
// too many bytes unread is sent nothing more until it has caught up; then it is told to take the
// full state again. A link that asks and does not read its answers is disconnected.
#pragma once

#include "core/remote/page_feed.h"
#include "core/remote/screen_access.h"
#include "core/remote/screen_frames.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"
#include "platform/net/websocket_driver.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora::remote {

struct ConnectedScreen {
    int window = 0;
    std::string address;
    std::string type;
    ScreenRole role = ScreenRole::display;
    std::time_t since = 0;
    std::uint64_t bytesSent = 0; // the frames' texts sent to it so far
};

class ScreenServer {
public:
    struct Hooks {
        // What makes the window argument (full state) a new window of `type` starts from, as JSON
        // text, on a worker thread (a state of many years is tens of MB); none for a type there
        // is no such window of.
        std::function<std::optional<std::function<std::string()>>(const std::string& type)> windowArgument;
        // The two codes as stored now: display, operator.
        std::function<std::pair<std::string, std::string>()> codes;
        // Whether the master has a handler for `method`.
        std::function<bool(const std::string& method)> knowsMessage;
        // The browser pages (page_feed.h). The unit whose crew code `code` is; none when it is no
        // crew code.
        std::function<std::optional<std::string>(const std::string& code)> crewUnitOfCode;
        // What the pages show of the master's state now.
        std::function<PageState()> pageState;
        // The announcement `text` as the master's own voice, a WAV file; null when it cannot be
        // made. Called on the main loop; `done` once, on the main loop.
        std::function<void(const std::string& text,
                           std::function<void(std::shared_ptr<const std::string>)> done)>
            speech;
        // A street map tile of the master's own cache; none when it has not got it.
        std::function<void(int z, int x, int y, std::function<void(std::optional<std::string>)> done)> tile;
        // The certificate's fingerprint, for the pages to show.
        std::function<std::string()> fingerprint;
    };
    // Browser pages connected at most at a time (beside the screens).
    static constexpr std::size_t kMaxPages = 64;
    // Crew presses of one page the master has not answered yet.
    static constexpr std::size_t kMaxPagePresses = 4;
    // Unanswered messages to one screen, and bytes it has not read, before it counts as fallen
    // behind.
    static constexpr std::size_t kMaxUnanswered = 256;
    static constexpr std::uint64_t kMaxUnread = 8u << 20;
    // The bytes of one screen's messages the master is still working on; more closes the link.
    static constexpr std::size_t kMaxPendingCallBytes = 8u << 20;
    // A new link must say hello within this time.
    static constexpr unsigned kHelloSeconds = 5;
    // Unadmitted links held from one address and in all.
    static constexpr std::size_t kStrangersPerAddress = 8;
    static constexpr std::size_t kStrangers = 64;

    ScreenServer(WindowChannel channel, Hooks hooks);
    ~ScreenServer();
    ScreenServer(const ScreenServer&) = delete;
    ScreenServer& operator=(const ScreenServer&) = delete;

    // Listens at `address` (empty: every address) and `port`; false with the reason in `error`.
    bool start(WebSocketDriver& driver, const std::string& address, int port, const std::string& certFile,
               const std::string& keyFile, std::string& error);
    int port() const { return server_ ? server_->port() : 0; }
    // Disconnects every screen and stops listening.
    void stop();

    std::vector<ConnectedScreen> screens() const;
    // The pages connected now (their type is the page's window type).
    std::vector<ConnectedScreen> pages() const;
    // Announcement audio files made for the pages so far.
    unsigned long long announcementsMade() const { return announcementsMade_; }
    // Ends one screen's link; false when there is none with that window id.
    bool disconnect(int window);
    // The codes changed: screens admitted with a code that is no longer valid are disconnected.
    void codesChanged();

private:
    struct Link;
    void accept(std::unique_ptr<WebSocketLink> link);
    void onFrame(Link& link, const std::string& text);
    void onHello(Link& link, const Hello& hello);
    void onCall(Link& link, Call call, size_t size);
    void takeCalls(int window);
    static constexpr int kCallsPerTurn = 8;
    Task<void> answerCall(int window, unsigned long long id, std::string method, SharedValue argument,
                          size_t size);
    Task<SharedValue> sendToScreen(Link* link, std::string method, SharedValue argument);
    void drop(Link& link, const std::string& why, bool refuseFirst = false);
    // Sends a screen that fell behind and has caught up a welcome again: it takes the full state.
    void catchUp(Link& link);
    void forget(Link* link);
    Link* linkOf(int window) const;
    void checkSilence();
    // The browser pages.
    void admitPage(Link& link, const Hello& hello, PageKind kind, std::string unitId);
    void onPageCall(Link& link, Call call);
    Task<void> pressStatus(int window, unsigned long long call, SharedValue argument);
    void schedulePageRefresh();
    void refreshPages();
    void answerHttp(HttpRequest request, std::function<void(HttpReply)> reply);
    std::string announcementPath(const std::string& text);
    bool sessionKnown(const std::string& session) const;
    struct Announcement;

    WindowChannel channel_;
    Hooks hooks_;
    std::unique_ptr<WebSocketServer> server_;
    std::vector<std::unique_ptr<Link>> links_;
    RefusalGate gate_;
    unsigned watchdog_ = 0;
    bool pageRefreshDue_ = false;
    bool playback_ = false;
    std::map<std::string, std::shared_ptr<Announcement>> announcements_; // by token
    unsigned long long announcementsMade_ = 0;
    LifetimeToken alive_;
};

} // namespace feldora::remote
