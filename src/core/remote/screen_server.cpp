/*
 * Admits screens from other computers and makes each look like a window of this process. A new
 * socket becomes a Link that has to say hello in time; with a valid code and a free place it is
 * attached to the window channel. From then on calls from the screen go through a queue to window
 * 0, and messages for that window go out as calls. Limits on open calls and unread bytes end a
 * link or mark it behind, and a link that has caught up is told to load the full state. Work that
 * finishes later finds its link again by window number or list lookup.
 */
#include "core/remote/screen_server.h"

#include "core/protocol/messages.h"
#include "core/remote/screen_arguments.h"
#include "platform/util/log.h"

#include <glib.h>

#include <algorithm>
#include <deque>

namespace feldora::remote {

// One connection from accept() until forget(). It lives on the heap and its callbacks keep its
// address, so it must not be moved or copied.
struct ScreenServer::Link {
    std::unique_ptr<WebSocketLink> socket;
    std::string address;
    bool admitted = false;
    // Set once the link is on its way out. Frames, calls and window callbacks check it, which
    // keeps the steps of an ending from starting another one.
    bool dropping = false;
    // The number attachWindow gave; it means nothing before admitted is set.
    int window = 0;
    std::string type;
    ScreenRole role = ScreenRole::display;
    // The code it came in with, compared again by codesChanged().
    std::string code;
    std::time_t since = 0;
    unsigned long long nextCall = 1;
    // Calls sent to the screen and not yet answered, by their number. Its size also decides when
    // the screen counts as behind.
    std::map<unsigned long long, Completer<SharedValue>> waiting;
    // Fell behind: sent nothing until it has caught up.
    bool behind = false;
    // Its welcome is being made on a worker thread: what else it is sent waits here.
    bool welcoming = false;
    // Frames in the order they were made; they go out right after the welcome.
    std::vector<std::string> held;
    // Frame sizes of the screen's calls that are queued or being worked on; onCall adds,
    // answerCall takes away.
    std::size_t pendingCallBytes = 0;
    // Its calls not yet taken (a few are taken per turn of the main loop).
    std::deque<std::pair<Call, size_t>> calls;
    // True while a takeCalls turn is posted or running, so that a link has only one such chain.
    bool taking = false;
    guint helloTimer = 0;

    ~Link() {
        // The timer holds a raw pointer to this link and must not fire after it.
        if (helloTimer) {
            g_source_remove(helloTimer);
        }
    }
};

namespace {
void logScreens(const std::string& text) {
    logLine("[Bildschirme] " + text);
}
} // namespace

ScreenServer::ScreenServer(WindowChannel channel, Hooks hooks)
    : channel_(channel), hooks_(std::move(hooks)) {}

ScreenServer::~ScreenServer() {
    stop();
}

bool ScreenServer::start(WebSocketDriver& driver, const std::string& address, int port,
                         const std::string& certFile, const std::string& keyFile, std::string& error) {
    // An earlier offer ends first, even if the new one then fails to listen.
    stop();
    auto server = driver.makeServer();
    auto watch = alive_.watch();
    WebSocketLimits limits;
    limits.maxMessage = kMaxFrameToMaster;
    limits.admitSeconds = kHelloSeconds;
    limits.strangersPerAddress = kStrangersPerAddress;
    limits.strangers = kStrangers;
    if (!server->listen(
            address, port, certFile, keyFile, limits,
            [this, watch](std::unique_ptr<WebSocketLink> link) {
                if (watch) {
                    accept(std::move(link));
                }
            },
            error)) {
        // server_ stays empty here, and the server that could not listen goes with the local
        // variable.
        return false;
    }
    server_ = std::move(server);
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

// May run at any time and more than once; start() and the destructor both rely on that.
void ScreenServer::stop() {
    if (watchdog_) {
        g_source_remove(watchdog_);
        watchdog_ = 0;
    }
    // The list is emptied first, so whatever the closing windows and failed calls set off finds no
    // links any more. The links themselves live until the end of the loop.
    for (auto& link : std::exchange(links_, {})) {
        // Set before the window is closed, since the window's close callback would otherwise drop
        // the link again.
        link->dropping = true;
        if (link->admitted) {
            channel_.forWindow(0).close(link->window);
        }
        for (auto& [id, waiting] : std::exchange(link->waiting, {})) {
            waiting.fail(std::make_exception_ptr(MessageError("Bildschirm getrennt")));
        }
        // The close below must not report back, as the link is freed at the end of this round.
        link->socket->setEvents({});
        link->socket->close("Leitstelle beendet das Angebot");
        // The socket lives on until its close is through.
        postToLoop([socket = std::shared_ptr<WebSocketLink>(std::move(link->socket))] {});
    }
    server_.reset();
}

std::vector<ConnectedScreen> ScreenServer::screens() const {
    std::vector<ConnectedScreen> list;
    for (const auto& link : links_) {
        if (link->admitted && !link->dropping) {
            list.push_back({link->window, link->address, link->type, link->role, link->since,
                            link->socket->bytesSent()});
        }
    }
    return list;
}

// With refuseFirst the reason reaches the screen as a refusal; a plain close would only make it
// try again. False means that no admitted link has this number.
bool ScreenServer::disconnect(int window) {
    if (Link* link = linkOf(window)) {
        // Told so, the screen does not come back by itself.
        drop(*link, "von der Leitstelle getrennt", true);
        return true;
    }
    return false;
}

void ScreenServer::codesChanged() {
    const auto [display, operating] = hooks_.codes();
    // Dropping a link takes it out of the list: first the links, then the drops.
    std::vector<Link*> outdated;
    for (const auto& link : links_) {
        if (link->admitted && !link->dropping) {
            const std::string& now = link->role == ScreenRole::display ? display : operating;
            // Each link is held against the code of its own role, so renewing the display code
            // leaves the operator screens connected. A code that is now empty matches nothing and
            // ends its links too.
            if (!codesMatch(link->code, now)) {
                outdated.push_back(link.get());
            }
        }
    }
    for (Link* link : outdated) {
        drop(*link, kCodeRenewedReason, true);
    }
}

// Links still waiting for their hello are left out, as their window is 0, the master's own number.
// The result may be dropping; callers that go on working with it check that.
ScreenServer::Link* ScreenServer::linkOf(int window) const {
    for (const auto& link : links_) {
        if (link->admitted && link->window == window) {
            return link.get();
        }
    }
    return nullptr;
}

void ScreenServer::accept(std::unique_ptr<WebSocketLink> socket) {
    auto link = std::make_unique<Link>();
    link->address = socket->peer();
    link->socket = std::move(socket);
    // The pointer stays good when the list grows, because the list holds pointers to the links and
    // not the links themselves.
    Link* raw = link.get();
    links_.push_back(std::move(link));
    auto watch = alive_.watch();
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
                                    // The socket has ended by itself, so there is nothing to send
                                    // or close; the link only has to be taken out.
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
            // The source ends with this call; a number left here would make the destructor remove
            // it a second time.
            l->helloTimer = 0;
            if (!l->admitted && l->socket) {
                l->socket->close("keine Anmeldung");
            }
            return G_SOURCE_REMOVE;
        },
        raw);
}

void ScreenServer::onFrame(Link& link, const std::string& text) {
    // Frames that still arrive after a drop are ignored.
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
    // Before admission a hello is the one frame accepted; any other ends the link.
    if (!link.admitted) {
        if (auto* hello = std::get_if<Hello>(&frame)) {
            onHello(link, *hello);
        } else {
            drop(link, "erster Rahmen ist keine Anmeldung");
        }
        return;
    }
    if (auto* call = std::get_if<Call>(&frame)) {
        // The size of the frame's text stands for the memory the call takes while it is open.
        onCall(link, std::move(*call), text.size());
    } else if (auto* answer = std::get_if<Answer>(&frame)) {
        auto it = link.waiting.find(answer->id);
        if (it == link.waiting.end()) {
            // Numbers are given out by sendToScreen, so an answer without a waiter is either
            // repeated or made up. The link ends here, whereas a screen ignores such answers from
            // the master.
            drop(link, "Antwort auf keine Nachricht (" + std::to_string(answer->id) + ")");
            return;
        }
        Completer<SharedValue> waiting = it->second;
        link.waiting.erase(it);
        if (answer->failed) {
            waiting.fail(std::make_exception_ptr(MessageError(answer->error)));
        } else {
            waiting.complete(std::move(answer->value));
        }
        // This may have been the last open answer, which is one of the conditions for catching up.
        if (link.behind) {
            catchUp(link);
        }
    } else {
        drop(link, "unerwarteter Rahmen");
    }
}

// The checks run from the code to the window type to the free places, and nothing is attached
// until all have passed. Refusals sent with refuseFirst reach the screen as a frame; the others
// only close the link, and the screen tries again.
void ScreenServer::onHello(Link& link, const Hello& hello) {
    // Asked again after accept(), because other links from the same address may have failed in the
    // meantime.
    if (gate_.refused(link.address)) {
        drop(link, "gesperrt nach falschen Zugangscodes");
        return;
    }
    const auto [display, operating] = hooks_.codes();
    const std::optional<ScreenRole> role = roleOfCode(hello.code, display, operating);
    if (!role) {
        gate_.failed(link.address);
        drop(link, "falscher Zugangscode", true);
        return;
    }
    // The right code clears the count even if the window type is refused below.
    gate_.succeeded(link.address);
    if (!mayOpen(*role, hello.window)) {
        drop(link, "dieser Zugangscode öffnet kein Fenster \"" + hello.window + "\"", true);
        return;
    }
    // Only the exact type name is taken: "alarm" maps to the alarm monitor's type, differs from it
    // and is refused. Aliases belong to the command line, which has resolved them before the
    // hello.
    if (windowTypeOf(hello.window) != hello.window) {
        drop(link, "unbekannter Fenstertyp \"" + hello.window + "\"", true);
        return;
    }
    // Only admitted links take places; a full master is tried again by the screen.
    const auto admitted = std::count_if(links_.begin(), links_.end(),
                                        [](const auto& l) { return l->admitted && !l->dropping; });
    if (size_t(admitted) >= kMaxScreens) {
        drop(link, "bereits " + std::to_string(kMaxScreens) + " Bildschirme verbunden");
        return;
    }
    // Stays empty for a resuming screen. Otherwise it holds a function that makes the text later,
    // so nothing large is built here.
    std::optional<std::function<std::string()>> argument;
    if (!hello.resume) {
        argument = hooks_.windowArgument(hello.window);
        if (!argument) {
            drop(link, "unbekannter Fenstertyp \"" + hello.window + "\"", true);
            return;
        }
    }
    link.socket->admit();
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
    // From here the channel treats the screen as a window. The first callback carries messages to
    // it, the second follows when its window is closed on the master's side.
    link.window = channel_.attachWindow(
        [this, raw, watch](const std::string& method, SharedValue argument, int) -> Task<SharedValue> {
            // watch only tells that the server still exists; whether the link does is checked in
            // sendToScreen.
            if (!watch) {
                Completer<SharedValue> gone;
                gone.fail(std::make_exception_ptr(MessageError("Bildschirm getrennt")));
                return gone.task();
            }
            return sendToScreen(raw, method, std::move(argument));
        },
        [this, raw, watch] {
            // forget() sets dropping before it closes the window, so this callback does not start
            // a second drop.
            if (watch && !raw->dropping) {
                drop(*raw, "Fenster geschlossen");
            }
        });
    if (!argument) {
        // A resuming screen has its window already; on this welcome it asks for the full state
        // itself.
        link.socket->send(welcomeFrame(link.window, nullptr));
    } else {
        // Made off the main loop: the master's own windows go on meanwhile.
        link.welcoming = true;
        // The number goes along instead of the pointer: the link may be gone when the text is
        // ready, and linkOf then finds nothing.
        const int window = link.window;
        runOnWorkerThread([this, watch, window, make = std::move(*argument)] {
            // Runs on the worker thread, so only the captured function and local values are used.
            // Members and watch wait until the work is back on the main loop.
            const std::string text = make();
            auto frame = std::make_shared<const std::string>(welcomeFrame(window, &text));
            postToLoop([this, watch, window, frame] {
                Link* l = watch ? linkOf(window) : nullptr;
                if (!l || l->dropping) {
                    return;
                }
                // From now on new frames are sent directly; the held ones follow the welcome below
                // in the same turn, so their order is kept.
                l->welcoming = false;
                l->socket->send(frame);
                for (std::string& held : std::exchange(l->held, {})) {
                    l->socket->send(held);
                }
            });
        });
    }
    logScreens(link.address + " verbunden: " + link.type + " (Fenster " + std::to_string(link.window) + ", " +
               (link.role == ScreenRole::display ? "Anzeige" : "Bedienung") + ")");
}

// An unknown message ends the link, while one the role may not send only gets an error answer.
// Calls that pass are queued, not run here.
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
    if (link.socket->queuedBytes() > kMaxUnread) {
        drop(link, "liest die Antworten nicht (" + std::to_string(link.socket->queuedBytes() >> 20) +
                       " MiB nicht abgeholt)");
        return;
    }
    // Counted from the moment of queuing, so calls that have not been started are part of the
    // limit too.
    link.pendingCallBytes += size;
    // Taken a few per turn of the main loop: a burst of calls does not hold up the master's windows
    // nor the pings of the other links.
    link.calls.push_back({std::move(call), size});
    // If a chain is already running it will reach this call as well; only an idle link needs a new
    // one.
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

// Starts at most kCallsPerTurn calls and posts itself again for the rest. It begins with a lookup
// because the link may have ended since it was posted.
void ScreenServer::takeCalls(int window) {
    Link* link = linkOf(window);
    if (!link || link->dropping) {
        return;
    }
    for (int n = 0; n < kCallsPerTurn && !link->calls.empty(); ++n) {
        // Taken out of the queue before it is answered, as the answer may run at once and end the
        // link along with its queue.
        auto [call, size] = std::move(link->calls.front());
        link->calls.pop_front();
        answerCall(window, call.id, std::move(call.method), std::move(call.argument), size).detach();
        // answerCall drops a link that leaves too much unread, so the old pointer is not used
        // again without a lookup.
        link = linkOf(window);
        if (!link || link->dropping) {
            return;
        }
    }
    if (link->calls.empty()) {
        // The chain ends here, and the next call in onCall starts a new one.
        link->taking = false;
        return;
    }
    postToLoop([this, watch = alive_.watch(), window] {
        if (watch) {
            takeCalls(window);
        }
    });
}

// Hands the call to window 0 as if it came from the screen's window and sends back the result or
// the error text. The link is known only by number, since it may end during the wait.
Task<void> ScreenServer::answerCall(int window, unsigned long long id, std::string method,
                                    SharedValue argument, size_t size) {
    auto watch = alive_.watch();
    std::string frame;
    try {
        Task<SharedValue> sent = channel_.forWindow(window).invokeShared(0, method, std::move(argument));
        SharedValue answer = co_await sent;
        frame = answerFrame(id, answer ? *answer : Value());
    } catch (const std::exception& e) {
        frame = errorFrame(id, e.what());
    } catch (...) {
        // Exceptions not derived from std::exception have no text, so the screen gets a general
        // one. It still gets an answer and does not wait forever.
        frame = errorFrame(id, "Fehler in der Leitstelle");
    }
    // After the wait the server itself may be gone; this comes before any use of a member.
    if (!watch) {
        co_return;
    }
    if (Link* link = linkOf(window); link && !link->dropping) {
        // The minimum keeps the unsigned count from wrapping below zero.
        link->pendingCallBytes -= std::min(size, link->pendingCallBytes);
        if (link->socket->queuedBytes() > kMaxUnread) {
            drop(*link, "liest die Antworten nicht (" + std::to_string(link->socket->queuedBytes() >> 20) +
                            " MiB nicht abgeholt)");
            co_return;
        }
        if (link->welcoming) {
            // The welcome has to be the first frame the screen sees, so the answer waits behind
            // it.
            link->held.push_back(std::move(frame));
        } else {
            link->socket->send(frame);
        }
    }
}

// Sends a message of the master to the screen and completes when its answer comes. The method is
// taken by value, so it belongs to this call.
Task<SharedValue> ScreenServer::sendToScreen(Link* link, std::string method, SharedValue argument) {
    Completer<SharedValue> answer;
    Task<SharedValue> task = answer.task();
    // Only the address is compared, so a link that is already freed is not touched. The fields are
    // read after it was found in the list.
    const bool present =
        std::any_of(links_.begin(), links_.end(), [link](const auto& l) { return l.get() == link; });
    if (!present || link->dropping || !link->socket->isOpen()) {
        answer.fail(std::make_exception_ptr(MessageError("Bildschirm getrennt")));
        return task;
    }
    // A link that is behind gets its chance first; if it has caught up, this message goes out
    // normally.
    if (link->behind) {
        catchUp(*link);
    }
    // Either limit is enough: too many calls without an answer, or too many bytes the screen has
    // not fetched.
    if (link->behind || link->waiting.size() >= kMaxUnanswered || link->socket->queuedBytes() > kMaxUnread) {
        // Not sent: once caught up, the screen takes the full state, which has this in it.
        if (!link->behind) {
            link->behind = true;
            logScreens(link->address + " fällt zurück (" + std::to_string(link->waiting.size()) +
                       " Nachrichten unbeantwortet, " + std::to_string(link->socket->queuedBytes() >> 10) +
                       " KiB nicht abgeholt); es bekommt den neuesten Stand, sobald es aufgeholt hat");
        }
        // Completed with null instead of failing, so a slow screen does not look like an error to
        // the sender.
        answer.complete(share(Value()));
        return task;
    }
    const unsigned long long id = link->nextCall++;
    // Entered even while the frame is only held, so a held call counts towards kMaxUnanswered.
    link->waiting.emplace(id, answer);
    std::string frame = callFrame(id, method, argument ? *argument : Value());
    if (link->welcoming) {
        link->held.push_back(std::move(frame));
    } else {
        link->socket->send(frame);
    }
    return task;
}

// Needs every call answered and the unread bytes down to an eighth of the limit. The gap between
// the two marks keeps a link near the limit from switching back and forth with each message.
void ScreenServer::catchUp(Link& link) {
    if (link.dropping || !link.waiting.empty() || link.socket->queuedBytes() > kMaxUnread / 8) {
        return;
    }
    link.behind = false;
    logScreens(link.address + " hat aufgeholt; es nimmt den ganzen Stand neu");
    // A welcome without an argument on a link that is already up: ScreenLink takes it as a resume
    // and has the window load the full state, which contains the messages left out.
    link.socket->send(welcomeFrame(link.window, nullptr));
}

// Ends a link from the master's side. It is taken out of the list before this returns, so a caller
// must not go on using the link or a loop over links_.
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
        // Sent before the close, as the screen needs the reason to tell a final refusal from a
        // lost connection.
        link.socket->send(refusedFrame(why));
    }
    link.socket->close(why);
    forget(&link);
}

// Both drop() and the socket's own end lead here; a link already taken out is not found, and the
// second call does nothing.
void ScreenServer::forget(Link* link) {
    auto it = std::find_if(links_.begin(), links_.end(), [link](const auto& l) { return l.get() == link; });
    if (it == links_.end()) {
        return;
    }
    std::unique_ptr<Link> gone = std::move(*it);
    // Out of the list before the window closes and the waiters fail, so code they set off no
    // longer finds this link.
    links_.erase(it);
    gone->dropping = true;
    gone->socket->setEvents({});
    // If the window was closed first and its callback led here, it is no longer open and is not
    // closed again.
    if (gone->admitted && channel_.isOpen(gone->window)) {
        channel_.forWindow(0).close(gone->window);
    }
    for (auto& [id, waiting] : std::exchange(gone->waiting, {})) {
        waiting.fail(std::make_exception_ptr(MessageError("Bildschirm getrennt")));
    }
    // This may run inside the socket's own event: it is freed after the current task.
    postToLoop([gone = std::shared_ptr<Link>(std::move(gone))] {});
}

void ScreenServer::checkSilence() {
    const std::int64_t now = g_get_monotonic_time();
    // One second more than the limit a screen uses for the master in ScreenLink.
    const std::int64_t limit = std::int64_t(3 * kPingSeconds + 1) * G_USEC_PER_SEC;
    // Collected first, because drop() takes links out of links_ and would upset the loop. A link
    // goes into at most one of the two lists.
    std::vector<Link*> silent;
    std::vector<Link*> behind;
    for (const auto& link : links_) {
        // Links that have not been admitted are left to their hello timer.
        if (link->admitted && !link->dropping && now - link->socket->lastHeard() > limit) {
            silent.push_back(link.get());
        } else if (link->behind) {
            behind.push_back(link.get());
        }
    }
    // Without this a link that is behind would stay so until the next message or answer, even with
    // its queue long empty.
    for (Link* link : behind) {
        catchUp(*link); // its unread bytes went out meanwhile
    }
    for (Link* link : silent) {
        drop(*link, "keine Antwort seit " + std::to_string(3 * kPingSeconds + 1) + " s");
    }
}

} // namespace feldora::remote
