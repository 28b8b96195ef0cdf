/*
 * Offers the master's windows to screens on other computers and views of its state to browser
 * pages, over one server that carries both WebSocket links and plain HTTP requests. A connection
 * becomes a link that must open with a hello; its code decides the role, and an admitted link is
 * attached to the window channel under a window number. From then on the channel's messages go out
 * as frames, and incoming calls are queued, taken a few per turn and invoked on window 0. Pages
 * get a feed refreshed from one snapshot of the state, and fetch their files, map tiles and
 * announcement audio over HTTP. Work that finishes later finds its link again by window number and
 * checks a lifetime watch first, since both link and server may be gone by then.
 */
#include "core/remote/screen_server.h"

#include "core/protocol/messages.h"
#include "core/remote/page_files.h"
#include "core/remote/screen_arguments.h"
#include "platform/util/log.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace feldora::remote {

// One connection, screen or page, from accept() until forget(). It is owned by links_, while
// callbacks hold its raw address; forget() therefore clears the socket's events and frees the link
// in a later loop task, so a reference held by the running event handler stays valid until that
// handler returns.
struct ScreenServer::Link {
    std::unique_ptr<WebSocketLink> socket;
    std::string address;
    // Set once the hello has passed every check. Before that `window` is 0 and no channel window
    // exists, so linkOf(), the lists and the place counts skip the link.
    bool admitted = false;
    // Set before the teardown begins. Closing the channel window calls back into the server, and
    // this flag is what keeps that callback from dropping the link a second time.
    bool dropping = false;
    int window = 0;
    std::string type;
    ScreenRole role = ScreenRole::display;
    // The code given in the hello, kept so that codesChanged() can compare it again with the codes
    // then in force.
    std::string code;
    std::time_t since = 0;
    unsigned long long nextCall = 1;
    // Messages sent to the screen and not yet answered, by call id. Whoever removes the link must
    // fail these, or their senders would wait forever.
    std::map<unsigned long long, Completer<SharedValue>> waiting;
    // Fell behind: sent nothing until it has caught up.
    bool behind = false;
    // Its welcome is being made on a worker thread: what else it is sent waits here.
    bool welcoming = false;
    std::vector<std::string> held;
    // Sum of the frame sizes of calls queued or being worked on; onCall() adds to it and
    // answerCall() takes the same size off again.
    std::size_t pendingCallBytes = 0;
    // Its calls not yet taken (a few are taken per turn of the main loop).
    std::deque<std::pair<Call, size_t>> calls;
    // True while a takeCalls() task is posted, so that a burst of calls starts one chain of tasks
    // and not one per call.
    bool taking = false;
    guint helloTimer = 0;
    // A browser page: its feed, the vehicle of a crew page, the session its tile requests carry,
    // and its presses the master has not answered yet.
    std::unique_ptr<PageFeed> page;
    std::string unitId;
    std::string session;
    std::size_t presses = 0;

    // The timer's callback holds a raw pointer to this link, so a timer still pending has to go
    // with it.
    ~Link() {
        if (helloTimer) {
            g_source_remove(helloTimer);
        }
    }
};

namespace {
void logScreens(const std::string& text) {
    logLine("[Bildschirme] " + text);
}

// Compact JSON on one line. Bytes that are not valid UTF-8 are replaced rather than making dump()
// throw, so one bad name in the state does not cost the page its frame.
std::string dumpText(const Value& v) {
    return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// The value of `key` in a query of letters and digits ("t=AB12&x=1"); empty when it has none.
std::string queryValue(const std::string& query, const std::string& key) {
    // For "t=AB12&x=1" and key "x": the first pair is "t=AB12" (end 6), so `at` becomes 7; the
    // next pair "x=1" matches and gives "1". Without a further '&' find() returns npos, which
    // min() cuts to the size; `at` then passes the size and the loop ends. Values are returned as
    // written, with no percent decoding.
    std::size_t at = 0;
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        if (pair.size() > key.size() && pair.compare(0, key.size(), key) == 0 && pair[key.size()] == '=') {
            return pair.substr(key.size() + 1);
        }
        at = end + 1;
    }
    return {};
}

// The messages after which a page's view may be out of date. A page is not handed their content:
// they merely schedule a refresh, which reads the state anew.
bool isStateMessage(const std::string& method) {
    return method == msg::syncChanges || method == msg::syncDbState || method == msg::resync ||
           method == msg::syncSettings;
}

// The answer to a page's call, matched by its number. Success is shown by the missing "error"
// member, so an empty `error` must mean that the call went through.
std::string pageAnswer(unsigned long long call, const std::string& error) {
    Value frame{{"page", "answer"}, {"call", call}};
    if (!error.empty()) {
        frame["error"] = error;
    }
    return dumpText(frame);
}

// How long an announcement's audio is kept for the pages that fetch it.
constexpr std::int64_t kAnnouncementMicros = 10LL * 60 * G_USEC_PER_SEC;
// A seventeenth announcement pushes out the one made longest ago, see announcementPath().
constexpr std::size_t kMaxAnnouncements = 16;
// Requests that may wait for one synthesis; a further one is answered 503 at once instead of being
// kept.
constexpr std::size_t kMaxAnnouncementWaiters = 128;
} // namespace

// One spoken text and its audio. With `wav` set it is ready, with `failed` set there will be none,
// and with neither it is still being made; in that last state `waiting` collects the HTTP requests
// to be answered when the synthesis ends.
struct ScreenServer::Announcement {
    std::string text;
    std::int64_t made = 0;
    std::shared_ptr<const std::string> wav;
    bool failed = false;
    std::vector<std::function<void(HttpReply)>> waiting;
};

ScreenServer::ScreenServer(WindowChannel channel, Hooks hooks)
    : channel_(channel), hooks_(std::move(hooks)) {}

// Links and timer hold raw pointers to this object, so they are taken down while its members still
// exist.
ScreenServer::~ScreenServer() {
    stop();
}

// Returns false with `error` set when the port cannot be listened on. An earlier offer is ended
// first, with its links, so after a failed start nothing is offered at all.
bool ScreenServer::start(WebSocketDriver& driver, const std::string& address, int port,
                         const std::string& certFile, const std::string& keyFile, std::string& error) {
    stop();
    auto server = driver.makeServer();
    // The callbacks below belong to the server and may be called late; each checks this watch
    // before it touches `this`.
    auto watch = alive_.watch();
    WebSocketLimits limits;
    limits.maxMessage = kMaxFrameToMaster;
    limits.admitSeconds = kHelloSeconds;
    limits.strangersPerAddress = kStrangersPerAddress;
    limits.strangers = kStrangers;
    // Set before listen(), so that the handler is in place when the first request comes in.
    server->serveHttp([this, watch](HttpRequest request, std::function<void(HttpReply)> reply) {
        if (!watch) {
            reply(HttpReply{503, "text/plain; charset=utf-8", nullptr, {}});
            return;
        }
        answerHttp(std::move(request), std::move(reply));
    });
    if (!server->listen(
            address, port, certFile, keyFile, limits,
            [this, watch](std::unique_ptr<WebSocketLink> link) {
                if (watch) {
                    accept(std::move(link));
                }
            },
            error)) {
        return false;
    }
    // Kept only once it listens; on failure the local pointer frees it and server_ stays empty.
    server_ = std::move(server);
    // The timer gets a bare `this` without a watch, which holds because stop(), also run by the
    // destructor, removes it.
    watchdog_ = g_timeout_add_seconds(
        kPingSeconds,
        [](gpointer self) -> gboolean {
            static_cast<ScreenServer*>(self)->checkSilence();
            return G_SOURCE_CONTINUE;
        },
        this);
    logScreens("Bildschirme im Netzwerk angeboten an Port " + std::to_string(server_->port()));
    return true;
}

// Ends the offer; calling it with nothing running does no harm, and start() relies on that. The
// timer goes first so that no silence check meets half-removed links, the server last, after its
// links have been told to close.
void ScreenServer::stop() {
    if (watchdog_) {
        g_source_remove(watchdog_);
        watchdog_ = 0;
    }
    // The list is emptied before any link is taken down, so code called back from here finds no
    // link through linkOf() or forget().
    for (auto& link : std::exchange(links_, {})) {
        // Must come before the channel close below: that runs the window's close callback, which
        // would otherwise call drop() on this link.
        link->dropping = true;
        if (link->admitted) {
            channel_.forWindow(0).close(link->window);
        }
        for (auto& [id, waiting] : std::exchange(link->waiting, {})) {
            waiting.fail(std::make_exception_ptr(MessageError("Bildschirm getrennt")));
        }
        // From here the socket reports nothing more, as its handlers point to a link that is about
        // to be freed.
        link->socket->setEvents({});
        link->socket->close("Leitstelle beendet das Angebot");
        // The socket lives on until its close is through.
        postToLoop([socket = std::shared_ptr<WebSocketLink>(std::move(link->socket))] {});
    }
    server_.reset();
}

// Lists admitted screens without the browser pages, which pages() lists. Links still waiting for
// their hello appear in neither.
std::vector<ConnectedScreen> ScreenServer::screens() const {
    std::vector<ConnectedScreen> list;
    for (const auto& link : links_) {
        if (link->admitted && !link->dropping && !link->page) {
            list.push_back({link->window, link->address, link->type, link->role, link->since,
                            link->socket->bytesSent()});
        }
    }
    return list;
}

std::vector<ConnectedScreen> ScreenServer::pages() const {
    std::vector<ConnectedScreen> list;
    for (const auto& link : links_) {
        if (link->admitted && !link->dropping && link->page) {
            list.push_back({link->window, link->address, link->type, link->role, link->since,
                            link->socket->bytesSent()});
        }
    }
    return list;
}

// Takes the window number of a screen or of a page; false when no admitted link has it, for
// example because it left in the meantime.
bool ScreenServer::disconnect(int window) {
    if (Link* link = linkOf(window)) {
        // Told so, the screen does not come back by itself.
        drop(*link, "von der Leitstelle getrennt", true);
        return true;
    }
    return false;
}

// Call after a code was renewed: drops the links whose stored code no longer opens what they show.
// Links that have not said hello yet are left alone, since onHello() compares with the new codes
// anyway.
void ScreenServer::codesChanged() {
    const auto [display, operating] = hooks_.codes();
    // Dropping a link takes it out of the list: first the links, then the drops.
    std::vector<Link*> outdated;
    for (const auto& link : links_) {
        if (link->admitted && !link->dropping && link->page) {
            // A crew page needs its code to lead to the very same vehicle still; a code now given
            // to another vehicle counts as outdated. The other pages stay as long as the code
            // matches either role.
            const bool valid =
                link->page->kind() == PageKind::crew
                    ? hooks_.crewUnitOfCode && hooks_.crewUnitOfCode(link->code) == link->unitId
                    : roleOfCode(link->code, display, operating).has_value();
            if (!valid) {
                outdated.push_back(link.get());
            }
        } else if (link->admitted && !link->dropping) {
            // Compared with the code of the link's own role only: if the former display code
            // became the operating code, a display link is still dropped and must say hello again
            // for its new role.
            const std::string& now = link->role == ScreenRole::display ? display : operating;
            if (!codesMatch(link->code, now)) {
                outdated.push_back(link.get());
            }
        }
    }
    for (Link* link : outdated) {
        drop(*link, kCodeRenewedReason, true);
    }
}

// Finds an admitted link by its window number, or null. This is the way back to a link after a
// wait or a posted task, where a stored pointer could have been freed. Callers check `dropping`
// themselves.
ScreenServer::Link* ScreenServer::linkOf(int window) const {
    for (const auto& link : links_) {
        if (link->admitted && link->window == window) {
            return link.get();
        }
    }
    return nullptr;
}

// Takes over a new socket. The link enters links_ before its events are set and before the pause
// is checked, because drop() and forget() look for it there.
void ScreenServer::accept(std::unique_ptr<WebSocketLink> socket) {
    auto link = std::make_unique<Link>();
    link->address = socket->peer();
    link->socket = std::move(socket);
    Link* raw = link.get();
    links_.push_back(std::move(link));
    auto watch = alive_.watch();
    // Both handlers use `raw` without looking it up: forget() clears them before the link is
    // freed.
    raw->socket->setEvents({[this, raw, watch](std::string text) {
                                if (watch) {
                                    onFrame(*raw, text);
                                }
                            },
                            [this, raw, watch](std::string why) {
                                if (watch) {
                                    if (raw->admitted && !raw->dropping) {
                                        logScreens(raw->address + " getrennt: " + why);
                                    }
                                    // The socket is already closed here, so the link is only taken
                                    // out, without the close of drop().
                                    forget(raw);
                                }
                            }});
    // Paused, the link is closed without a refusal: the screen tries again by itself.
    if (gate_.refused(raw->address)) {
        drop(*raw, "zu viele falsche Zugangscodes, gesperrt für " +
                       std::to_string(RefusalGate::kPause.count()) + " s");
        return;
    }
    raw->helloTimer = g_timeout_add_seconds(
        kHelloSeconds,
        [](gpointer data) -> gboolean {
            auto* l = static_cast<Link*>(data);
            // Returning G_SOURCE_REMOVE ends the source; without the zero ~Link() would try to
            // remove an id that no longer exists.
            l->helloTimer = 0;
            if (!l->admitted && l->socket) {
                l->socket->close("keine Anmeldung");
            }
            return G_SOURCE_REMOVE;
        },
        raw);
}

// Sorts each incoming frame by the state of its link: a hello before admission, calls from a page,
// calls and answers from a screen. Anything else, including a second hello, drops the link. That
// goes without a refusal frame, so a screen may connect again.
void ScreenServer::onFrame(Link& link, const std::string& text) {
    if (link.dropping) {
        return;
    }
    Frame frame;
    try {
        frame = readFrame(text);
    } catch (const std::exception& e) {
        drop(link, std::string("ungültiger Rahmen: ") + e.what());
        return;
    }
    if (!link.admitted) {
        if (auto* hello = std::get_if<Hello>(&frame)) {
            onHello(link, *hello);
        } else {
            drop(link, "erster Rahmen ist keine Anmeldung");
        }
        return;
    }
    if (link.page) {
        if (auto* call = std::get_if<Call>(&frame)) {
            onPageCall(link, std::move(*call));
        } else {
            drop(link, "unerwarteter Rahmen einer Seite");
        }
        return;
    }
    if (auto* call = std::get_if<Call>(&frame)) {
        onCall(link, std::move(*call), text.size());
    } else if (auto* answer = std::get_if<Answer>(&frame)) {
        auto it = link.waiting.find(answer->id);
        if (it == link.waiting.end()) {
            drop(link, "Antwort auf keine Nachricht (" + std::to_string(answer->id) + ")");
            return;
        }
        // Copied out and erased before it is completed, so that code woken by the answer finds the
        // map already without this id, and a second answer with the same id counts as one to no
        // message.
        Completer<SharedValue> waiting = it->second;
        link.waiting.erase(it);
        if (answer->failed) {
            waiting.fail(std::make_exception_ptr(MessageError(answer->error)));
        } else {
            waiting.complete(std::move(answer->value));
        }
        // This answer may have been the last one outstanding, which is one of the conditions for
        // catching up.
        if (link.behind) {
            catchUp(link);
        }
    } else {
        drop(link, "unerwarteter Rahmen");
    }
}

// Checks a hello and admits the link. The checks run from the code to the window to the free
// places, so someone without a valid code learns nothing about the rest. A refusal passed with
// `true` is told to the screen as final; one without, such as a full master, only closes the link
// and leaves the screen to try again.
void ScreenServer::onHello(Link& link, const Hello& hello) {
    // Checked again although accept() did: other links from the same address may have given wrong
    // codes since this one connected.
    if (gate_.refused(link.address)) {
        drop(link, "gesperrt nach falschen Zugangscodes");
        return;
    }
    const auto [display, operating] = hooks_.codes();
    const std::optional<ScreenRole> role = roleOfCode(hello.code, display, operating);
    if (const std::optional<PageKind> kind = pageKindOf(hello.window)) {
        // A browser page: the display (or operator) code opens the alarm and situation pages, a
        // crew code only its vehicle's page. Every code is compared each time.
        const std::optional<std::string> unit =
            hooks_.crewUnitOfCode ? hooks_.crewUnitOfCode(hello.code) : std::nullopt;
        // Counts as a wrong code only if it fits neither a role nor a vehicle.
        if (!role && !unit) {
            gate_.failed(link.address);
            drop(link, kWrongCodeReason, true);
            return;
        }
        // The code itself was right, so asking for the wrong page below is not counted towards the
        // address's pause.
        gate_.succeeded(link.address);
        // A crew page needs a vehicle, the other pages a role. A crew code asking for the alarm
        // page has `unit` but no `role` and ends here.
        if (*kind == PageKind::crew ? !unit : !role) {
            drop(link, std::string(kNoSuchWindowReason) + " \"" + hello.window + "\"", true);
            return;
        }
        admitPage(link, hello, *kind, *kind == PageKind::crew ? *unit : std::string());
        return;
    }
    if (!role) {
        gate_.failed(link.address);
        drop(link, "falscher Zugangscode", true);
        return;
    }
    gate_.succeeded(link.address);
    if (!mayOpen(*role, hello.window)) {
        drop(link, "dieser Zugangscode öffnet kein Fenster \"" + hello.window + "\"", true);
        return;
    }
    // Only the full type name is taken: "alarm" is turned into "alarm_monitor", which differs from
    // what was asked, so it is refused. The name is later used as the link's type as it stands.
    if (windowTypeOf(hello.window) != hello.window) {
        drop(link, "unbekannter Fenstertyp \"" + hello.window + "\"", true);
        return;
    }
    // Only admitted links take places; a full master is tried again by the screen.
    const auto admitted = std::count_if(
        links_.begin(), links_.end(), [](const auto& l) { return l->admitted && !l->dropping && !l->page; });
    // This link is not admitted yet and so not in the count: with 31 screens it becomes the 32nd,
    // with 32 it is turned away.
    if (size_t(admitted) >= kMaxScreens) {
        drop(link, "bereits " + std::to_string(kMaxScreens) + " Bildschirme verbunden");
        return;
    }
    // Holds the function that makes the window argument, not the argument itself. It stays empty
    // on a resume, where the welcome carries none.
    std::optional<std::function<std::string()>> argument;
    if (!hello.resume) {
        argument = hooks_.windowArgument(hello.window);
        if (!argument) {
            drop(link, "unbekannter Fenstertyp \"" + hello.window + "\"", true);
            return;
        }
    }
    link.socket->admit();
    // The hello has come, so its time limit ends. The id is zeroed because ~Link() would otherwise
    // remove the source again.
    if (link.helloTimer) {
        g_source_remove(link.helloTimer);
        link.helloTimer = 0;
    }
    link.admitted = true;
    link.role = *role;
    link.code = hello.code;
    link.type = hello.window;
    link.since = std::time(nullptr);
    Link* raw = &link;
    auto watch = alive_.watch();
    // Gives the link its window number and joins it to the channel: the first function carries
    // messages to the screen, the second runs when the window is closed from the master's side.
    link.window = channel_.attachWindow(
        [this, raw, watch](const std::string& method, SharedValue argument, int) -> Task<SharedValue> {
            if (!watch) {
                Completer<SharedValue> gone;
                gone.fail(std::make_exception_ptr(MessageError("Bildschirm getrennt")));
                return gone.task();
            }
            // `raw` may be stale here; sendToScreen() looks it up in links_ before it reads
            // anything through it.
            return sendToScreen(raw, method, std::move(argument));
        },
        [this, raw, watch] {
            if (watch && !raw->dropping) {
                // Not reached when the closing started in drop(), forget() or stop(), as these set
                // `dropping` first.
                drop(*raw, "Fenster geschlossen");
            }
        });
    if (!argument) {
        link.socket->send(welcomeFrame(link.window, nullptr));
    } else {
        // Made off the main loop: the master's own windows go on meanwhile.
        link.welcoming = true;
        // The number is carried through the worker thread instead of the pointer, as the screen
        // may disconnect while the text is being made.
        const int window = link.window;
        runOnWorkerThread([this, watch, window, make = std::move(*argument)] {
            // The one step on the worker thread that calls a hook, so what `make` reads must bear
            // being read there. The link itself is touched only in the task posted back to the
            // main loop.
            const std::string text = make();
            auto frame = std::make_shared<const std::string>(welcomeFrame(window, &text));
            postToLoop([this, watch, window, frame] {
                Link* l = watch ? linkOf(window) : nullptr;
                if (!l || l->dropping) {
                    return;
                }
                l->welcoming = false;
                l->socket->send(frame);
                // Calls and answers that came up meanwhile follow the welcome in their old order;
                // sent earlier, they would reach a window that has no state to apply them to.
                for (std::string& held : std::exchange(l->held, {})) {
                    l->socket->send(held);
                }
            });
        });
    }
    logScreens(link.address + " verbunden: " + link.type + " (Fenster " + std::to_string(link.window) + ", " +
               (link.role == ScreenRole::display ? "Anzeige" : "Bedienung") + ")");
}

// Decides about a screen's call before it is queued. A method the master does not know drops the
// link, one the role may not send is answered with an error and the link stays. `size` is the
// length of the frame's text and stands for the call's memory in the limit below.
void ScreenServer::onCall(Link& link, Call call, size_t size) {
    if (!hooks_.knowsMessage(call.method)) {
        drop(link, "unbekannte Nachricht \"" + call.method + "\"");
        return;
    }
    if (!maySend(link.role, call.method)) {
        logScreens(link.address + " darf \"" + call.method + "\" nicht senden (Anzeige-Zugang)");
        link.socket->send(errorFrame(call.id, "Nur Anzeige: dieser Bildschirm darf nichts ändern."));
        return;
    }
    if (call.method == msg::createWindow) {
        // A window would open at the master's desk, not at the screen that asked.
        link.socket->send(answerFrame(call.id, Value(false)));
        return;
    }
    // What the master is still working on for this link is bounded; so is what it has not read.
    if (link.pendingCallBytes + size > kMaxPendingCallBytes) {
        drop(link, "zu viele offene Anfragen");
        return;
    }
    // Answers the screen does not read pile up in the socket's queue, so a screen that keeps
    // asking without reading is dropped. The shift by 20 turns bytes into whole MiB: 8,388,608
    // gives 8.
    if (link.socket->queuedBytes() > kMaxUnread) {
        drop(link, "liest die Antworten nicht (" + std::to_string(link.socket->queuedBytes() >> 20) +
                       " MiB nicht abgeholt)");
        return;
    }
    // Counted from queueing until answerCall() is done, so calls waiting for their turn use up the
    // limit as well.
    link.pendingCallBytes += size;
    // Taken a few per turn of the main loop: a burst of calls does not hold up the master's windows
    // nor the pings of the other links.
    link.calls.push_back({std::move(call), size});
    if (!link.taking) {
        link.taking = true;
        const int window = link.window;
        postToLoop([this, watch = alive_.watch(), window] {
            if (watch) {
                takeCalls(window);
            }
        });
    }
}

// Starts up to kCallsPerTurn queued calls, then posts itself again until the queue is empty. The
// calls are started in the order they came, but each runs on its own, so their answers may go back
// in another order.
void ScreenServer::takeCalls(int window) {
    Link* link = linkOf(window);
    if (!link || link->dropping) {
        return;
    }
    for (int n = 0; n < kCallsPerTurn && !link->calls.empty(); ++n) {
        // The pair is moved into a local of its own before pop_front() destroys the entry.
        auto [call, size] = std::move(link->calls.front());
        link->calls.pop_front();
        answerCall(window, call.id, std::move(call.method), std::move(call.argument), size).detach();
        // answerCall() runs at once up to its first real wait and can drop the link on the way, so
        // the pointer is fetched again before the loop reads the queue.
        link = linkOf(window);
        if (!link || link->dropping) {
            return;
        }
    }
    if (link->calls.empty()) {
        // Lets the next onCall() start a new chain; left at true, later calls would stay in the
        // queue.
        link->taking = false;
        return;
    }
    postToLoop([this, watch = alive_.watch(), window] {
        if (watch) {
            takeCalls(window);
        }
    });
}

// Invokes one call on window 0 in the name of the screen's window and sends back the result or the
// error under the same id. The parameters are taken by value because the coroutine outlives the
// caller's variables.
Task<void> ScreenServer::answerCall(int window, unsigned long long id, std::string method,
                                    SharedValue argument, size_t size) {
    // Taken before the wait, since afterwards even reading a member to find out whether the server
    // still exists would be too late.
    auto watch = alive_.watch();
    std::string frame;
    try {
        Task<SharedValue> sent = channel_.forWindow(window).invokeShared(0, method, std::move(argument));
        SharedValue answer = co_await sent;
        // A null pointer becomes JSON null. Making the frame inside the try turns a failure here
        // into an error answer too, so the screen is not left waiting.
        frame = answerFrame(id, answer ? *answer : Value());
    } catch (const std::exception& e) {
        frame = errorFrame(id, e.what());
    } catch (...) {
        frame = errorFrame(id, "Fehler in der Leitstelle");
    }
    if (!watch) {
        co_return;
    }
    if (Link* link = linkOf(window); link && !link->dropping) {
        // The min() keeps the unsigned sum from wrapping: taking 300 from 200 leaves 0 and not a
        // huge number that would block every further call.
        link->pendingCallBytes -= std::min(size, link->pendingCallBytes);
        if (link->socket->queuedBytes() > kMaxUnread) {
            drop(*link, "liest die Antworten nicht (" + std::to_string(link->socket->queuedBytes() >> 20) +
                            " MiB nicht abgeholt)");
            co_return;
        }
        // An answer must not overtake the welcome, so it joins the held frames.
        if (link->welcoming) {
            link->held.push_back(std::move(frame));
        } else {
            link->socket->send(frame);
        }
    }
}

// Sends a channel message to the screen and returns the task of its answer. The task fails if the
// screen is gone, completes at once with null if the screen has fallen behind, and otherwise waits
// in `waiting` until onFrame() gets the answer or the link is removed.
Task<SharedValue> ScreenServer::sendToScreen(Link* link, std::string method, SharedValue argument) {
    Completer<SharedValue> answer;
    Task<SharedValue> task = answer.task();
    // Compares addresses only; `link` may be followed once it was found in the list.
    const bool present =
        std::any_of(links_.begin(), links_.end(), [link](const auto& l) { return l.get() == link; });
    if (!present || link->dropping || !link->socket->isOpen()) {
        answer.fail(std::make_exception_ptr(MessageError("Bildschirm getrennt")));
        return task;
    }
    // Tried first, so that a screen which has worked off its queue gets this message instead of
    // missing it too.
    if (link->behind) {
        catchUp(*link);
    }
    if (link->behind || link->waiting.size() >= kMaxUnanswered || link->socket->queuedBytes() > kMaxUnread) {
        // Not sent: once caught up, the screen takes the full state, which has this in it.
        if (!link->behind) {
            link->behind = true;
            logScreens(link->address + " fällt zurück (" + std::to_string(link->waiting.size()) +
                       " Nachrichten unbeantwortet, " + std::to_string(link->socket->queuedBytes() >> 10) +
                       " KiB nicht abgeholt); es bekommt den neuesten Stand, sobald es aufgeholt hat");
        }
        // Completed rather than failed: for the sender a slow screen is no error and must not hold
        // it up.
        answer.complete(share(Value()));
        return task;
    }
    const unsigned long long id = link->nextCall++;
    // The copy in the map and `answer` belong to the same task. It is entered before the frame
    // goes out, so that the answer finds its id.
    link->waiting.emplace(id, answer);
    std::string frame = callFrame(id, method, argument ? *argument : Value());
    if (link->welcoming) {
        link->held.push_back(std::move(frame));
    } else {
        link->socket->send(frame);
    }
    return task;
}

// Ends the state of falling behind once every message is answered and the unread bytes are down to
// an eighth of the limit that started it. The gap keeps a link near the limit from switching back
// and forth. It can be called at any moment, as it does nothing while the conditions are not met.
void ScreenServer::catchUp(Link& link) {
    if (link.dropping || !link.waiting.empty() || link.socket->queuedBytes() > kMaxUnread / 8) {
        return;
    }
    link.behind = false;
    logScreens(link.address + " hat aufgeholt; es nimmt den ganzen Stand neu");
    // The same frame a returning screen gets, with no argument; it makes the screen take the full
    // state, which covers the messages left out.
    link.socket->send(welcomeFrame(link.window, nullptr));
}

// Ends a link from the master's side, logging `why`. With `refuseFirst` the reason goes out as a
// refusal frame before the close, so the screen stops for good; without it the screen tries again.
// Afterwards the link is out of links_, and callers must stop working with it.
void ScreenServer::drop(Link& link, const std::string& why, bool refuseFirst) {
    if (link.dropping) {
        return;
    }
    link.dropping = true;
    if (link.admitted) {
        logScreens(link.address + " getrennt: " + why);
    } else {
        logScreens("Verbindung von " + link.address + " abgewiesen: " + why);
    }
    if (refuseFirst) {
        link.socket->send(refusedFrame(why));
    }
    link.socket->close(why);
    forget(&link);
}

// Takes a link out of the list and undoes what hangs on it: socket events, channel window, open
// messages. Both drop() and the socket's close event lead here, so a link no longer in the list is
// simply ignored.
void ScreenServer::forget(Link* link) {
    auto it = std::find_if(links_.begin(), links_.end(), [link](const auto& l) { return l.get() == link; });
    if (it == links_.end()) {
        return;
    }
    // Moved out before the erase, which would otherwise destroy the link while its own handler may
    // still be running.
    std::unique_ptr<Link> gone = std::move(*it);
    links_.erase(it);
    gone->dropping = true;
    gone->socket->setEvents({});
    // The window is already closed when its closing is what brought the link here, hence the
    // isOpen() check.
    if (gone->admitted && channel_.isOpen(gone->window)) {
        channel_.forWindow(0).close(gone->window);
    }
    for (auto& [id, waiting] : std::exchange(gone->waiting, {})) {
        waiting.fail(std::make_exception_ptr(MessageError("Bildschirm getrennt")));
    }
    // This may run inside the socket's own event: it is freed after the current task.
    postToLoop([gone = std::shared_ptr<Link>(std::move(gone))] {});
}

// Runs every kPingSeconds. It drops admitted links that have been silent for too long and lets
// those that fell behind catch up even if no message or answer comes along to trigger it.
void ScreenServer::checkSilence() {
    const std::int64_t now = g_get_monotonic_time();
    // Three ping intervals plus one second of slack: with pings every 10 s this would be 31 s, so
    // a single lost ping ends nothing.
    const std::int64_t limit = std::int64_t(3 * kPingSeconds + 1) * G_USEC_PER_SEC;
    // Collected first and handled after the loop, because drop() erases from links_ while it is
    // being walked.
    std::vector<Link*> silent;
    std::vector<Link*> behind;
    for (const auto& link : links_) {
        if (link->admitted && !link->dropping && now - link->socket->lastHeard() > limit) {
            silent.push_back(link.get());
        } else if (link->behind) {
            behind.push_back(link.get());
        }
    }
    bool pagesBehind = false;
    for (Link* link : behind) {
        if (link->page) {
            // For a page the unread bytes alone decide, as it answers no messages and its
            // `waiting` stays empty.
            if (link->socket->queuedBytes() <= kMaxUnread / 8) {
                link->behind = false; // its next frame is the whole view
                pagesBehind = true;
            }
        } else {
            catchUp(*link); // its unread bytes went out meanwhile
        }
    }
    if (pagesBehind) {
        // refreshPages() passed these pages over while they were behind, so they need a fresh view
        // now and not just at the next change.
        schedulePageRefresh();
    }
    for (Link* link : silent) {
        drop(*link, "keine Antwort seit " + std::to_string(3 * kPingSeconds + 1) + " s");
    }
}

// ---- browser pages -------------------------------------------------------------------------

void ScreenServer::admitPage(Link& link, const Hello& hello, PageKind kind, std::string unitId) {
    // Pages have places of their own: they take none from the screens, and the screens none from
    // them.
    const auto admitted = std::count_if(links_.begin(), links_.end(),
                                        [](const auto& l) { return l->admitted && !l->dropping && l->page; });
    if (size_t(admitted) >= kMaxPages) {
        drop(link, "bereits " + std::to_string(kMaxPages) + " Seiten verbunden");
        return;
    }
    link.socket->admit();
    if (link.helloTimer) {
        g_source_remove(link.helloTimer);
        link.helloTimer = 0;
    }
    link.admitted = true;
    // A page is a display even when it was opened with the operating code; the one change it can
    // make is checked in onPageCall().
    link.role = ScreenRole::display;
    link.code = hello.code;
    link.type = hello.window;
    link.since = std::time(nullptr);
    link.unitId = unitId;
    // Goes to the page in its hello frame and comes back as `s` in its tile requests, where
    // sessionKnown() accepts it for as long as this link lives.
    link.session = newAccessCode() + newAccessCode() + newAccessCode();
    Link* raw = &link;
    // The feed belongs to the link, so its functions can use `raw` without a watch.
    link.page = std::make_unique<PageFeed>(
        kind, unitId,
        PageFeed::Events{[this, raw](std::string frame) {
                             // A page that does not read is sent nothing more until it has caught
                             // up; then it takes its whole view again.
                             if (raw->behind || raw->socket->queuedBytes() > kMaxUnread) {
                                 if (!raw->behind) {
                                     raw->behind = true;
                                     logScreens(raw->address +
                                                " (Seite) fällt zurück; es bekommt den neuesten "
                                                "Stand, sobald es aufgeholt hat");
                                 }
                                 raw->page->resend();
                                 return;
                             }
                             raw->socket->send(frame);
                         },
                         [this](const std::string&, const std::string& text) {
                             return announcementPath(text);
                         }});
    auto watch = alive_.watch();
    // Attached like a screen, so the channel treats the page as a window, but the messages are not
    // passed on: they either schedule a refresh or change the playback state.
    link.window = channel_.attachWindow(
        [this, raw, watch](const std::string& method, SharedValue argument, int) -> Task<SharedValue> {
            Completer<SharedValue> answer;
            Task<SharedValue> task = answer.task();
            if (watch &&
                std::any_of(links_.begin(), links_.end(), [raw](const auto& l) { return l.get() == raw; }) &&
                !raw->dropping) {
                if (isStateMessage(method)) {
                    schedulePageRefresh();
                } else if (method == kPlaybackStateMessage) {
                    // Kept for the whole server as well as for this page's feed, since
                    // onPageCall() refuses status presses during a playback. An argument that is
                    // missing or no object counts as not active.
                    playback_ = argument && argument->is_object() && argument->value("active", false);
                    raw->page->playback(argument ? *argument : Value(), hooks_.pageState());
                }
            }
            // A page answers nothing: what it is sent is the page's business.
            answer.complete(share(Value()));
            return task;
        },
        [this, raw, watch] {
            if (watch && !raw->dropping) {
                drop(*raw, "Fenster geschlossen");
            }
        });
    // Sent before the first view, so the page already has its session when that view makes it ask
    // for map tiles.
    link.socket->send(dumpText(Value{{"page", "hello"},
                                     {"session", link.session},
                                     {"fingerprint", hooks_.fingerprint ? hooks_.fingerprint() : ""},
                                     {"unit", unitId}}));
    if (hooks_.pageState) {
        link.page->update(hooks_.pageState());
    }
    logScreens(link.address + " verbunden: Seite " + link.type + " (Fenster " + std::to_string(link.window) +
               (unitId.empty() ? std::string(")") : ", Fahrzeug " + unitId + ")"));
}

// Takes a page's call; the one it may make is the status press of a crew page. Each refusal is
// answered and the link stays open, so the page can show the reason.
void ScreenServer::onPageCall(Link& link, Call call) {
    if (link.page->kind() != PageKind::crew || call.method != kCrewStatusMethod) {
        logScreens(link.address + " darf \"" + call.method + "\" nicht senden (Seite " + link.type + ")");
        link.socket->send(pageAnswer(call.id, "Diese Seite darf nichts ändern."));
        return;
    }
    // contains() has to come first: reading a missing key from a const JSON object with [] is
    // undefined.
    const Value* status = call.argument && call.argument->is_object() && call.argument->contains("status")
                              ? &(*call.argument)["status"]
                              : nullptr;
    // Pages count the statuses from 1 to 6, the master from 0: a 3 is sent on as statusIndex 2,
    // while 0, 7, 2.5 or "3" are refused here.
    if (!status || !status->is_number_integer() || status->get<long long>() < 1 ||
        status->get<long long>() > 6) {
        link.socket->send(pageAnswer(call.id, "Unbekannter Status."));
        return;
    }
    if (playback_ || link.page->playingBack()) {
        link.socket->send(pageAnswer(call.id, "Nachbesprechung läuft – der Status wurde nicht gesendet."));
        return;
    }
    if (link.presses >= kMaxPagePresses) {
        link.socket->send(pageAnswer(call.id, "Zu viele Tasten auf einmal – bitte kurz warten."));
        return;
    }
    // A copy held for the rest of the method, as `unit` points into it. The vehicle comes from the
    // link and not from the call, so a page cannot name another one.
    const PageState state = hooks_.pageState ? hooks_.pageState() : PageState{};
    const auto unit = std::find_if(state.units.begin(), state.units.end(),
                                   [&](const Unit& u) { return u.id() == link.unitId; });
    if (unit == state.units.end()) {
        link.socket->send(pageAnswer(call.id, "Dieses Fahrzeug gibt es in der Leitstelle nicht mehr."));
        return;
    }
    // The same change the workspace makes: with the unit's incident, which it must still be bound
    // to when the master writes it.
    Value argument{{"unitId", link.unitId}, {"statusIndex", status->get<long long>() - 1}};
    if (unit->assignedIncidentId()) {
        argument["incidentId"] = *unit->assignedIncidentId();
    }
    // Counted before the start: pressStatus() can finish without waiting and then takes the press
    // off again at once.
    ++link.presses;
    pressStatus(link.window, call.id, share(std::move(argument))).detach();
}

// Sends the status change to the master in the name of the page's window and reports back under
// the page's call number. An empty `error` at the end means the master took it.
Task<void> ScreenServer::pressStatus(int window, unsigned long long call, SharedValue argument) {
    auto watch = alive_.watch();
    std::string error;
    try {
        Task<SharedValue> sent =
            channel_.forWindow(window).invokeShared(0, msg::updateUnitStatus, std::move(argument));
        co_await sent;
    } catch (const std::exception& e) {
        error = std::string("Nicht gespeichert: ") + e.what();
    } catch (...) {
        error = "Nicht gespeichert: Fehler in der Leitstelle";
    }
    if (!watch) {
        co_return;
    }
    if (Link* link = linkOf(window); link && !link->dropping) {
        // The min() keeps the unsigned counter from going below zero.
        link->presses -= std::min<std::size_t>(1, link->presses);
        link->socket->send(pageAnswer(call, error));
    }
}

// Asks for one refresh of the pages. Further requests before it has run are absorbed by the flag,
// so ten state messages in a row cost one refresh.
void ScreenServer::schedulePageRefresh() {
    if (pageRefreshDue_) {
        return;
    }
    pageRefreshDue_ = true;
    // Once for every page, however many of the master's messages came meanwhile, and after the
    // master's own windows have drawn what changed (their redraw comes first).
    struct Due {
        ScreenServer* server;
        LifetimeWatch watch;
    };
    // GLib owns the Due and frees it through the last argument, whether the callback ran or the
    // source was removed. Nothing here keeps the source's id, so the watch stands in for removing
    // it when the server goes first.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* due = static_cast<Due*>(data);
            if (due->watch) {
                due->server->refreshPages();
            }
            return G_SOURCE_REMOVE;
        },
        new Due{this, alive_.watch()}, [](gpointer data) { delete static_cast<Due*>(data); });
}

// Brings the pages that are not behind up to date from one snapshot, so they show the same moment.
void ScreenServer::refreshPages() {
    // Cleared before the work, so that a change arriving during the refresh schedules another one
    // instead of being lost.
    pageRefreshDue_ = false;
    if (!hooks_.pageState) {
        return;
    }
    const PageState state = hooks_.pageState();
    PageViews views; // made once for all pages that show the same
    // The numbers are noted first and each link looked up again, since an update sends frames and
    // the list may change in between.
    std::vector<int> windows;
    for (const auto& link : links_) {
        if (link->admitted && !link->dropping && link->page && !link->behind) {
            windows.push_back(link->window);
        }
    }
    for (int window : windows) {
        if (Link* link = linkOf(window); link && !link->dropping) {
            link->page->update(state, views);
        }
    }
}

// True while an admitted page with this session is connected; once the page is gone its session
// opens nothing. A request without `s` arrives here as an empty string and is turned away before
// any comparison.
bool ScreenServer::sessionKnown(const std::string& session) const {
    if (session.empty()) {
        return false;
    }
    return std::any_of(links_.begin(), links_.end(), [&](const auto& l) {
        return l->admitted && !l->dropping && l->page && codesMatch(session, l->session);
    });
}

// Returns the path under which a page can fetch `text` as audio, starting the synthesis if no
// usable one exists. The path is handed out at once; a request that comes before the audio is
// ready waits in answerHttp().
std::string ScreenServer::announcementPath(const std::string& text) {
    const std::int64_t now = g_get_monotonic_time();
    // Entries older than 10 minutes go, except those with requests still waiting, which would
    // otherwise get no reply.
    std::erase_if(announcements_, [&](const auto& entry) {
        return now - entry.second->made > kAnnouncementMicros && entry.second->waiting.empty();
    });
    // Every page that shows this alarm fetches the one synthesis.
    for (const auto& [token, announcement] : announcements_) {
        // A failed entry is passed over, so the next time the same text is asked for it is tried
        // anew under another token.
        if (announcement->text == text && !announcement->failed) {
            return "/ansage?t=" + token;
        }
    }
    // Makes room before the new entry is added, so the map holds at most 16 afterwards. The
    // waiting requests of a removed entry are answered first, as nothing else would do so later.
    while (announcements_.size() >= kMaxAnnouncements) {
        auto oldest =
            std::min_element(announcements_.begin(), announcements_.end(),
                             [](const auto& a, const auto& b) { return a.second->made < b.second->made; });
        for (auto& waiting : std::exchange(oldest->second->waiting, {})) {
            waiting({}); // no audio: 503
        }
        announcements_.erase(oldest);
    }
    const std::string token = newAccessCode() + newAccessCode() + newAccessCode();
    auto announcement = std::make_shared<Announcement>();
    announcement->text = text;
    announcement->made = now;
    announcements_[token] = announcement;
    if (hooks_.speech) {
        // Weak, so that a synthesis still running does not keep a removed entry alive; its late
        // result is then discarded.
        std::weak_ptr<Announcement> weak = announcement;
        hooks_.speech(text, [this, weak, watch = alive_.watch()](std::shared_ptr<const std::string> wav) {
            auto a = weak.lock();
            if (!watch || !a) {
                return;
            }
            // Both are set before the waiting requests are called, because these read `wav` from
            // the announcement and ignore the reply passed to them.
            a->wav = wav;
            a->failed = !wav;
            if (wav) {
                ++announcementsMade_;
            } else {
                logScreens("Ansage für die Seiten nicht erzeugt");
            }
            for (auto& waiting : std::exchange(a->waiting, {})) {
                waiting({});
            }
        });
    } else {
        // Without a speech hook the path is still returned, but a request for it gets 503 straight
        // away.
        announcement->failed = true;
    }
    return "/ansage?t=" + token;
}

// Answers a plain HTTP request: announcement audio by its token, map tiles for a connected page,
// otherwise one of the page files. Each path calls `reply` once, either here or later from a
// stored callback, which therefore holds its own copies of `answer` and `reply`.
void ScreenServer::answerHttp(HttpRequest request, std::function<void(HttpReply)> reply) {
    HttpReply answer;
    answer.headers = pageHeaders();
    // Captures by reference, so it may be called within this method only and not from the
    // callbacks below.
    auto notFound = [&] {
        answer.status = 404;
        answer.body = std::make_shared<const std::string>("Nicht gefunden\n");
        reply(answer);
    };
    if (request.method != "GET" && request.method != "HEAD") {
        answer.status = 405;
        reply(answer);
        return;
    }
    if (request.path == "/ansage") {
        // The announcement's audio, for a page that was told its path.
        const std::string token = queryValue(request.query, "t");
        std::shared_ptr<Announcement> found;
        // Goes through every entry without stopping at a match, so the time taken does not depend
        // on where the token stands.
        for (const auto& [known, announcement] : announcements_) {
            if (codesMatch(token, known)) {
                found = announcement;
            }
        }
        if (!found) {
            notFound();
            return;
        }
        answer.headers.emplace_back("Cache-Control", "no-store");
        if (found->wav) {
            answer.status = 200;
            answer.contentType = "audio/wav";
            answer.body = found->wav;
            reply(answer);
        } else if (found->failed || found->waiting.size() >= kMaxAnnouncementWaiters) {
            answer.status = 503;
            reply(answer);
        } else {
            // Stored inside the announcement itself, so it holds a weak pointer; a shared one
            // would form a ring that keeps both alive. Whether it becomes 200 or 503 is decided
            // when it is called, by whether `wav` is there.
            found->waiting.push_back(
                [answer, reply, weak = std::weak_ptr<Announcement>(found)](HttpReply) mutable {
                    auto a = weak.lock();
                    if (a && a->wav) {
                        answer.status = 200;
                        answer.contentType = "audio/wav";
                        answer.body = a->wav;
                    } else {
                        answer.status = 503;
                    }
                    reply(answer);
                });
        }
        return;
    }
    if (request.path.rfind("/kacheln/", 0) == 0) {
        // A street map tile from the master's cache, for a page that is connected.
        int z = 0, x = 0, y = 0;
        char end = 0;
        if (!sessionKnown(queryValue(request.query, "s"))) {
            answer.status = 403;
            reply(answer);
            return;
        }
        // "/kacheln/12/2200/1343.png" gives z 12, x 2200, y 1343 and end 'g', and both lie below 1
        // << 12 = 4096. The last letter is read as a character because sscanf counts conversions
        // only: a wrong ending after the third number would otherwise go unnoticed. The range of z
        // is tested before the shifts, which need it.
        if (std::sscanf(request.path.c_str(), "/kacheln/%d/%d/%d.pn%c", &z, &x, &y, &end) != 4 ||
            end != 'g' || z < 0 || z > 19 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z) ||
            !hooks_.tile) {
            notFound();
            return;
        }
        // The hook may answer after this method has returned, hence the copies. No bytes means
        // there is no such tile to give and becomes 404.
        hooks_.tile(z, x, y, [answer, reply](std::optional<std::string> bytes) mutable {
            if (bytes) {
                answer.status = 200;
                answer.contentType = "image/png";
                answer.body = std::make_shared<const std::string>(std::move(*bytes));
                answer.headers.emplace_back("Cache-Control", "private, max-age=3600");
            } else {
                answer.status = 404;
            }
            reply(answer);
        });
        return;
    }
    if (auto file = pageFile(request.path)) {
        answer.status = 200;
        answer.contentType = file->contentType;
        answer.body = file->bytes;
        // The browser may keep the file but has to ask again before using it, so a page does not
        // run on with old files after the master was updated.
        answer.headers.emplace_back("Cache-Control", "no-cache");
        reply(answer);
        return;
    }
    notFound();
}

} // namespace feldora::remote
