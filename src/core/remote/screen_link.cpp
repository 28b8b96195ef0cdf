/*
 * Keeps one screen connected to its master. A connection attempt ends either in a socket, on which
 * the hello is sent, or in lost(), which also handles later drops, fails the open calls and plans
 * the next try. Calls and answers are matched by number through waiting_, which is emptied
 * whenever the link goes down. Once stopped_ is set no further try is planned. Callbacks that can
 * outlive the object carry a watch on alive_ and check it before touching a member.
 */
#include "core/remote/screen_link.h"

#include "core/remote/screen_access.h"
#include "platform/messaging/window_facility.h"
#include "platform/util/log.h"

#include <glib.h>

#include <algorithm>

namespace feldora::remote {

namespace {
void logLink(const std::string& text) {
    logLine("[Bildschirm] " + text);
}
} // namespace

ScreenLink::ScreenLink(WebSocketDriver& driver, Target target, Events events)
    : driver_(driver), target_(std::move(target)), events_(std::move(events)) {}

// Both timers hold a raw pointer to this object and must go first. The socket's events are cleared
// before it is closed, so the close cannot call back into an object being destroyed.
ScreenLink::~ScreenLink() {
    if (retryTimer_) {
        g_source_remove(retryTimer_);
    }
    if (watchdog_) {
        g_source_remove(watchdog_);
    }
    if (socket_) {
        socket_->setEvents({});
        socket_->close("Bildschirm beendet");
    }
}

// To be called once: the watchdog's id is stored without removing an earlier one. The watchdog
// runs on through drops and new connections until the destructor.
void ScreenLink::start() {
    connect();
    watchdog_ = g_timeout_add_seconds(
        kPingSeconds,
        [](gpointer self) -> gboolean {
            static_cast<ScreenLink*>(self)->checkSilence();
            return G_SOURCE_CONTINUE;
        },
        this);
}

void ScreenLink::connect() {
    // The result may arrive after this object is gone; watch then is false and the result is
    // dropped.
    auto watch = alive_.watch();
    driver_.connect(target_.host, target_.port, target_.pinned, kMaxFrameToScreen,
                    [this, watch](WebSocketConnectResult result) {
                        if (watch) {
                            connected(std::move(result));
                        }
                    });
}

void ScreenLink::connected(WebSocketConnectResult result) {
    // Only a master that showed a certificate can have shown another one: a connection that
    // failed before (refused, timed out) has none and is tried again.
    if (result.certificateChanged && !result.fingerprint.empty()) {
        // No try is planned on this path, and stopped_ keeps a later one from being planned.
        stopped_ = true;
        const std::string message =
            "Das Zertifikat der Leitstelle " + target_.host + " hat sich geändert (jetzt " +
            result.fingerprint + ", gemerkt " + target_.pinned +
            "). Die Verbindung wurde nicht aufgebaut: es könnte sich ein anderer Rechner als Leitstelle "
            "ausgeben. Wurde die Leitstelle neu eingerichtet, bitte die gemerkte Verbindung löschen "
            "und neu verbinden.";
        logLink("Zertifikat der Leitstelle " + target_.host + " geändert; Verbindung abgelehnt");
        if (events_.stopped) {
            events_.stopped(Stop::certificateChanged, message);
        }
        return;
    }
    if (!result.link) {
        lost(result.error.empty() ? std::string("keine Verbindung") : result.error);
        return;
    }
    // Taken over only if nothing was pinned. Stored in target_, the fingerprint is passed along
    // with every later attempt of this object.
    if (target_.pinned.empty() && !result.fingerprint.empty()) {
        target_.pinned = result.fingerprint;
        if (events_.pinned) {
            events_.pinned(result.fingerprint);
        }
    }
    socket_ = std::move(result.link);
    auto watch = alive_.watch();
    socket_->setEvents({[this, watch](std::string text) {
                            if (watch) {
                                onFrame(text);
                            }
                        },
                        [this, watch](std::string why) {
                            if (watch) {
                                lost(why);
                            }
                        }});
    // resume follows everWelcomed_, not the number of attempts: a screen that lost its link before
    // the first welcome still needs the full argument.
    socket_->send(helloFrame(Hello{target_.code, target_.window, everWelcomed_}));
}

void ScreenLink::onFrame(const std::string& text) {
    Frame frame;
    try {
        frame = readFrame(text);
    } catch (const std::exception& e) {
        logLink(std::string("Ungültiger Rahmen der Leitstelle: ") + e.what());
        socket_->close("ungültiger Rahmen");
        return;
    }
    if (auto* welcome = std::get_if<Welcome>(&frame)) {
        welcomed_ = true;
        // The next drop starts again with a pause of one second.
        failures_ = 0;
        logLink("Mit der Leitstelle " + target_.host + " verbunden (Fenster " +
                std::to_string(welcome->screen) + ")");
        if (events_.connection) {
            events_.connection(true, {});
        }
        // The master also sends a welcome on a link that is already up, after the screen had
        // fallen behind. It takes the second branch, and the window loads the full state again.
        if (!everWelcomed_) {
            everWelcomed_ = true;
            if (welcome->argument && events_.welcomed) {
                events_.welcomed(std::move(welcome->argument));
            }
        } else if (events_.resumed) {
            events_.resumed();
        }
    } else if (auto* refused = std::get_if<Refused>(&frame)) {
        welcomed_ = false; // nothing more is sent; the master closes the link
        logLink("Die Leitstelle hat die Verbindung abgewiesen: " + refused->reason);
        if (!refusalIsFinal(refused->reason)) {
            // Full, or this address paused: a wait, not an end.
            refusal_ = refused->reason;
            socket_->close(refused->reason);
            return;
        }
        // Set before the callback and before the link closes, so lost() cleans up but plans no new
        // try.
        stopped_ = true;
        if (events_.stopped) {
            events_.stopped(Stop::refused, refused->reason);
        }
    } else if (auto* call = std::get_if<Call>(&frame)) {
        // Detached, so a slow window does not hold up the next frames. Answers may leave in
        // another order than the calls came; the id pairs them.
        answerMaster(call->id, std::move(call->method), std::move(call->argument)).detach();
    } else if (auto* answer = std::get_if<Answer>(&frame)) {
        auto it = waiting_.find(answer->id);
        if (it == waiting_.end()) {
            return;
        }
        // Copied and taken out of the map first, so the map is already in order if the waiter runs
        // at once and sends another call.
        Completer<SharedValue> waiting = it->second;
        waiting_.erase(it);
        if (answer->failed) {
            waiting.fail(std::make_exception_ptr(MessageError(answer->error)));
        } else {
            waiting.complete(std::move(answer->value));
        }
    }
}

// The arguments are taken by value because the coroutine goes on after onFrame and its frame are
// gone.
Task<void> ScreenLink::answerMaster(unsigned long long id, std::string method, SharedValue argument) {
    auto watch = alive_.watch();
    std::string frame;
    try {
        if (!events_.fromMaster) {
            throw MessageError("kein Fenster");
        }
        Task<SharedValue> handled = events_.fromMaster(method, std::move(argument));
        SharedValue answer = co_await handled;
        frame = answerFrame(id, answer ? *answer : Value());
    } catch (const std::exception& e) {
        frame = errorFrame(id, e.what());
    }
    // During the wait this object may have been destroyed, so watch is tested before any member is
    // read; the socket may also be gone after a drop.
    if (watch && socket_) {
        socket_->send(frame);
    }
}

Task<SharedValue> ScreenLink::call(const std::string& method, SharedValue argument) {
    Completer<SharedValue> answer;
    Task<SharedValue> task = answer.task();
    // A call without a welcomed link fails at once and is not kept for later, so the window learns
    // that its change was not stored.
    if (!isUp()) {
        answer.fail(std::make_exception_ptr(
            MessageError("Keine Verbindung zur Leitstelle – die Änderung wurde nicht gesendet.")));
        return task;
    }
    const unsigned long long id = nextCall_++;
    // Entered before sending, so the answer finds its waiter however early it comes.
    waiting_.emplace(id, answer);
    socket_->send(callFrame(id, method, argument ? *argument : Value()));
    return task;
}

void ScreenLink::failWaiting(const std::string& why) {
    // The map is emptied before the first waiter fails, so a waiter that reacts at once does not
    // change the map under the loop.
    for (auto& [id, waiting] : std::exchange(waiting_, {})) {
        waiting.fail(std::make_exception_ptr(MessageError("Verbindung zur Leitstelle unterbrochen: " + why)));
    }
}

void ScreenLink::lost(const std::string& closed) {
    // A refusal noted in onFrame gives a better reason than the close that follows it. It is used
    // once and then cleared.
    const std::string why = refusal_.empty() ? closed : std::exchange(refusal_, {});
    const bool wasUp = welcomed_;
    welcomed_ = false;
    if (socket_) {
        // Without events the old socket cannot report its end a second time.
        socket_->setEvents({});
        // Freed after the current task: this may run inside the socket's own event.
        postToLoop([gone = std::shared_ptr<WebSocketLink>(std::move(socket_))] {});
    }
    failWaiting(why);
    if (stopped_) {
        return;
    }
    // While the master stays away, failures_ grows with each try, so only the first failure of a
    // series is logged.
    if (wasUp || failures_ == 0) {
        logLink("Verbindung zur Leitstelle " + target_.host + " unterbrochen: " + why);
    }
    if (events_.connection) {
        events_.connection(false, why);
    }
    retryLater();
}

// The pause doubles with failures_: 3 gives 1 << 3 = 8 seconds, 4 gives 16, cut to 10. The inner
// minimum keeps the shift at 4 however long the master is away. A timer already running is kept,
// so two tries never wait side by side.
void ScreenLink::retryLater() {
    if (retryTimer_ || stopped_) {
        return;
    }
    // 1, 2, 4, 8, then every 10 seconds.
    const unsigned pause = std::min<unsigned>(kMaxPauseSeconds, 1u << std::min(failures_, 4u));
    ++failures_;
    if (events_.retrying) {
        events_.retrying(pause);
    }
    retryTimer_ = g_timeout_add_seconds(
        pause,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ScreenLink*>(data);
            // Cleared before connect(), because a failure there must be able to set a new timer,
            // and the destructor must not remove a source that has ended.
            self->retryTimer_ = 0;
            self->connect();
            return G_SOURCE_REMOVE;
        },
        this);
}

// Finds links that died without a close. It looks once per kPingSeconds, so silence is noticed
// after three to four of these intervals.
void ScreenLink::checkSilence() {
    if (!socket_) {
        return;
    }
    const std::int64_t limit = std::int64_t(3 * kPingSeconds) * G_USEC_PER_SEC;
    if (g_get_monotonic_time() - socket_->lastHeard() > limit) {
        lost("keine Antwort seit " + std::to_string(3 * kPingSeconds) + " s");
    }
}

} // namespace feldora::remote
