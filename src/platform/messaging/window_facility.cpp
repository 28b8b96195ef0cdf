/*
 * Keeps the table of open windows and routes messages between them through one queue that the main
 * loop drains. invokeMethod queues a step, drain runs it, deliver looks up the target and
 * runHandler awaits its handler; the answer then takes the same queue back to the completer behind
 * the sender's task. Windows are looked up when a step runs, not when it is queued, so one closed
 * in between is noticed.
 */
#include "platform/messaging/window_facility.h"

#include <algorithm>

namespace feldora {

WindowFacility::WindowFacility(WindowBackend& backend) : backend_(backend) {}

WindowFacility::~WindowFacility() = default;

void WindowFacility::windowOpened(int id) {
    // An entry that is already there stays as it is, so a second report of the same window does
    // not wipe its handler.
    windows_.try_emplace(id);
    // An id given from outside moves the counter past it: with nextId_ at 3, opening window 7
    // makes the next new id 8, while opening window 2 leaves it at 3.
    nextId_ = std::max(nextId_, id + 1);
}

void WindowFacility::windowClosed(int id) {
    windows_.erase(id);
}

bool WindowFacility::isOpen(int id) const {
    return windows_.count(id) > 0;
}

bool WindowFacility::isAttached(int id) const {
    auto it = windows_.find(id);
    return it != windows_.end() && it->second.attached;
}

namespace {
PayloadMessageHandler withoutPayload(MessageHandler handler) {
    // An empty handler has to stay empty. Wrapped in the lambda it would count as set, and deliver
    // would call it instead of giving the sender its error answer.
    if (!handler) {
        return {};
    }
    return [handler = std::move(handler)](const std::string& method, SharedValue argument, int senderId,
                                          const Payload&) {
        return handler(method, std::move(argument), senderId);
    };
}
} // namespace

int WindowFacility::createWindow(const std::string& argument) {
    int id = nextId_++;
    // Entered before the backend is called, so that the id already counts as open while the window
    // is being made.
    windowOpened(id);
    backend_.createWindow(id, WindowStart{{argument}, nullptr, {}});
    return id;
}

int WindowFacility::createWindow(SharedValue windowArgument, Payload payload) {
    int id = nextId_++;
    windowOpened(id);
    backend_.createWindow(id, WindowStart{{}, std::move(windowArgument), std::move(payload)});
    return id;
}

int WindowFacility::attachWindow(MessageHandler handler, std::function<void()> onClose) {
    int id = nextId_++;
    attachWindowAs(id, std::move(handler), std::move(onClose));
    return id;
}

void WindowFacility::attachWindowAs(int id, MessageHandler handler, std::function<void()> onClose) {
    windowOpened(id);
    Window& w = windows_[id];
    w.handler = withoutPayload(std::move(handler));
    w.closeAttached = std::move(onClose);
    w.attached = true;
}

void WindowFacility::setTitle(int id, const std::string& title) {
    // An attached window has no counterpart in the backend, so for it, as for an unknown id, this
    // does nothing.
    if (isOpen(id) && !windows_.at(id).attached) {
        backend_.setTitle(id, title);
    }
}

void WindowFacility::show(int id) {
    if (isOpen(id) && !windows_.at(id).attached) {
        backend_.show(id);
    }
}

void WindowFacility::close(int id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) {
        return;
    }
    if (it->second.attached) {
        // Moved out first because windowClosed destroys the entry that holds it. By the time it
        // runs the window is no longer open, so a close() of the same id from inside it returns at
        // once.
        std::function<void()> onClose = std::move(it->second.closeAttached);
        windowClosed(id);
        if (onClose) {
            onClose();
        }
        return;
    }
    backend_.close(id);
    windowClosed(id);
}

std::vector<int> WindowFacility::subWindowIds() const {
    std::vector<int> ids;
    for (const auto& [id, w] : windows_) {
        if (id != 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

void WindowFacility::setMethodHandler(int windowId, MessageHandler handler) {
    setMethodHandler(windowId, withoutPayload(std::move(handler)));
}

void WindowFacility::setMethodHandler(int windowId, PayloadMessageHandler handler) {
    auto it = windows_.find(windowId);
    if (it != windows_.end()) {
        it->second.handler = std::move(handler);
    }
}

// Reads `argument` without a null check; invokeMethod keeps that valid by replacing a missing
// argument with a null Value.
MessageHandler plainHandler(PlainMessageHandler handler) {
    return [handler = std::move(handler)](const std::string& method, SharedValue argument,
                                          int senderId) -> Task<SharedValue> {
        // Named locals only around co_await: g++ 12 mishandles temporaries there.
        Value copy = *argument;
        Task<Value> running = handler(method, std::move(copy), senderId);
        Value answer = co_await running;
        co_return share(std::move(answer));
    };
}

Task<SharedValue> WindowFacility::invokeMethod(int senderId, int targetId, const std::string& method,
                                               SharedValue argument, Payload payload) {
    Completer<SharedValue> answer;
    if (!argument) {
        argument = share(Value());
    }
    // The step holds its own copy of the completer, which settles the task returned below.
    enqueue([this, senderId, targetId, method, argument = std::move(argument), payload = std::move(payload),
             answer]() mutable {
        deliver(senderId, targetId, std::move(method), std::move(argument), std::move(payload), answer);
    });
    return answer.task();
}

Task<Value> WindowChannel::invokeMethod(int targetId, std::string method, Value argument) {
    // The copy is taken now: later changes of the caller's value do not travel.
    SharedValue shared = share(std::move(argument));
    Task<SharedValue> sent = facility_->invokeMethod(windowId_, targetId, method, std::move(shared));
    SharedValue answer = co_await sent;
    co_return answer ? *answer : Value();
}

void WindowFacility::enqueue(std::function<void()> step) {
    queue_.push_back(std::move(step));
    // At most one drain is posted at a time, however many steps are queued before it runs. The
    // watch covers a facility destroyed before the loop gets there.
    if (!drainScheduled_) {
        drainScheduled_ = true;
        postToLoop([this, watch = alive_.watch()] {
            if (watch) {
                drain();
            }
        });
    }
}

void WindowFacility::drain() {
    // Cleared before the steps run, so that a step that queues another one posts the next drain.
    // With three steps waiting and the first adding a fourth, this turn runs three and the fourth
    // waits for that drain.
    drainScheduled_ = false;
    // Steps queued while draining wait for the next turn of the loop, so that one busy window
    // cannot starve the loop.
    size_t n = queue_.size();
    for (size_t i = 0; i < n && !queue_.empty(); ++i) {
        auto step = std::move(queue_.front());
        queue_.pop_front();
        step();
    }
    if (!queue_.empty() && !drainScheduled_) {
        drainScheduled_ = true;
        postToLoop([this, watch = alive_.watch()] {
            if (watch) {
                drain();
            }
        });
    }
}

void WindowFacility::deliver(int senderId, int targetId, std::string method, SharedValue argument,
                             Payload payload, Completer<SharedValue> answer) {
    // Also counts messages that end in one of the error answers below.
    ++delivered_;
    auto it = windows_.find(targetId);
    if (it == windows_.end()) {
        answer.fail(std::make_exception_ptr(
            MessageError("Fenster " + std::to_string(targetId) + " ist nicht geöffnet (" + method + ")")));
        return;
    }
    if (!it->second.handler) {
        answer.fail(std::make_exception_ptr(MessageError(
            "Fenster " + std::to_string(targetId) + " hat keinen Nachrichten-Handler (" + method + ")")));
        return;
    }
    if (it->second.attached) {
        payload = {}; // another process sees the value alone
    }
    // Detached, so a handler that waits does not hold up the messages behind it: handlers are
    // started in sending order, but their answers may come in another.
    runHandler(it->second.handler, senderId, targetId, std::move(method), std::move(argument),
               std::move(payload), answer)
        .detach();
}

// Takes the handler by value, so that it outlives the window's entry if the window is closed or
// gets a new handler during the wait.
Task<void> WindowFacility::runHandler(PayloadMessageHandler handler, int senderId, int targetId,
                                      std::string method, SharedValue argument, Payload payload,
                                      Completer<SharedValue> answer) {
    auto watch = alive_.watch();
    std::exception_ptr error;
    SharedValue result;
    try {
        result = co_await handler(method, std::move(argument), senderId, payload);
        if (!result) {
            result = share(Value());
        }
    } catch (...) {
        // Catches both a handler that throws when called and one whose task fails. The exception
        // is kept and turned into an answer in the queued step.
        error = std::current_exception();
    }
    // The facility may have gone during the wait; enqueue would then touch a destroyed object.
    if (!watch) {
        co_return;
    }
    // The answer travels back through the queue as well.
    enqueue([this, senderId, targetId, result = std::move(result), error, answer]() mutable {
        if (!isOpen(senderId)) {
            return; // the sender is gone; its waiting coroutine is never resumed
        }
        if (error) {
            // Rethrown only to reach its text: the sender gets a MessageError whatever the handler
            // threw, with a general text when it is no std::exception.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                answer.fail(std::make_exception_ptr(MessageError(e.what())));
            } catch (...) {
                answer.fail(std::make_exception_ptr(
                    MessageError("Fehler im Handler von Fenster " + std::to_string(targetId))));
            }
            return;
        }
        answer.complete(std::move(result));
    });
}

} // namespace feldora
