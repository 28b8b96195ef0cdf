// The multi-window facility: every window runs its own instance of the application logic, and
// instances talk only through named messages routed here.
//
//  - Window 0 is the first window (the master); created windows get ids 1, 2, … never reused.
//  - A message's argument and answer are values of the codec that travel as SharedValue: an
//    immutable value that sender and receiver share, so handing a large snapshot to several
//    windows copies a pointer, never the text. Nobody can change a value once it is sent, so
//    sharing it is the same to every holder as a copy. A caller that passes a plain Value has it
//    copied at the moment of sending; `invokeMethod` hands the caller a copy of the answer, and
//    `invokeShared` the shared answer itself.
//  - Messages are delivered asynchronously through the GLib main loop, in the order sent.
//  - A message to a closed or unknown window, or to one without a handler, gets an error answer
//    promptly. A handler that fails gives the sender an error answer with its text.
//  - An answer for a window that has been closed meanwhile is dropped: the waiting coroutine of
//    the gone instance is never resumed.
//
// The facility does not draw anything itself: a WindowBackend makes the top-level windows and the
// instances that run in them (GTK windows in the program, bare instances in headless tests).
#pragma once

#include "platform/async/task.h"
#include "platform/util/value.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace feldora {

// What a message may carry beside its value inside this program: one immutable object of any
// type, shared by pointer (a window's whole state, say). It never leaves the process: a window
// attached from another process gets the value alone, so a sender that attaches a payload still
// says in the value what the receiver elsewhere needs.
class Payload {
public:
    Payload() = default;
    template <typename T> static Payload of(std::shared_ptr<const T> object) {
        Payload p;
        p.type_ = object ? &typeid(T) : nullptr;
        p.object_ = std::move(object);
        return p;
    }
    // The object when it is a T; null otherwise.
    template <typename T> std::shared_ptr<const T> as() const {
        if (!type_ || *type_ != typeid(T)) {
            return nullptr;
        }
        return std::static_pointer_cast<const T>(object_);
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    std::shared_ptr<const void> object_;
    const std::type_info* type_ = nullptr;
};

// The error answer a sender receives.
class MessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A window's single message handler: method, argument (never null; a message without one carries
// a null value) and sender; answers the shared value.
using MessageHandler =
    std::function<Task<SharedValue>(const std::string& method, SharedValue argument, int senderId)>;
// A handler that also takes the message's in-process payload (empty when it has none).
using PayloadMessageHandler = std::function<Task<SharedValue>(const std::string& method, SharedValue argument,
                                                              int senderId, const Payload& payload)>;

// For handlers that work on plain values: the argument is handed over as a copy of its own and
// the answer is shared as it is.
using PlainMessageHandler =
    std::function<Task<Value>(const std::string& method, Value argument, int senderId)>;
MessageHandler plainHandler(PlainMessageHandler handler);

// How a window's instance starts: its start arguments (texts, as a process gets them) and, for a
// window created inside the program, its window argument as a value. That value is what the
// argument's JSON text would decode to, shared with the window that asked for it: a window
// argument with an archive's state is tens of megabytes as text, and is neither written nor read.
struct WindowStart {
    std::vector<std::string> arguments;
    SharedValue windowArgument;
    // What the window starts from inside this program beside its argument (the master's state).
    Payload payload;
};

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // Makes the top-level window `id` (not yet shown) and starts its instance of the application
    // logic with `start`, after the current task.
    virtual void createWindow(int id, WindowStart start) = 0;
    virtual void setTitle(int id, const std::string& title) = 0;
    virtual void show(int id) = 0;
    // Takes the window and its instance down; the backend then calls windowClosed(id).
    virtual void close(int id) = 0;
};

class WindowFacility {
public:
    explicit WindowFacility(WindowBackend& backend);
    ~WindowFacility();
    WindowFacility(const WindowFacility&) = delete;
    WindowFacility& operator=(const WindowFacility&) = delete;

    // Backend side: a window came into being / is gone (closed by the user or by close()).
    void windowOpened(int id);
    void windowClosed(int id);
    bool isOpen(int id) const;
    // A window of another process (attachWindow): it gets message values only, never payloads.
    bool isAttached(int id) const;

    // Instance side.
    // A window whose start argument is the text `argument`, or whose window argument is the value
    // `windowArgument` (a map).
    int createWindow(const std::string& argument);
    int createWindow(SharedValue windowArgument, Payload payload = {});
    // A window that lives in another process (a screen on another computer, or seen from there,
    // the master): it gets an id like any window, its messages go to `handler`, and close() calls
    // `onClose` (which ends the link) instead of the backend. `attachWindow` takes a new id,
    // `attachWindowAs` the given one.
    int attachWindow(MessageHandler handler, std::function<void()> onClose);
    void attachWindowAs(int id, MessageHandler handler, std::function<void()> onClose);
    void setTitle(int id, const std::string& title);
    void show(int id);
    void close(int id);
    std::vector<int> subWindowIds() const;
    void setMethodHandler(int windowId, MessageHandler handler);
    void setMethodHandler(int windowId, PayloadMessageHandler handler);
    Task<SharedValue> invokeMethod(int senderId, int targetId, const std::string& method,
                                   SharedValue argument, Payload payload = {});

    // Messages delivered so far (for benchmarks and diagnostics).
    unsigned long long deliveredCount() const { return delivered_; }

private:
    struct Window {
        PayloadMessageHandler handler;
        std::function<void()> closeAttached; // set for an attached window
        bool attached = false;
    };
    void enqueue(std::function<void()> step);
    void drain();
    void deliver(int senderId, int targetId, std::string method, SharedValue argument, Payload payload,
                 Completer<SharedValue> answer);
    Task<void> runHandler(PayloadMessageHandler handler, int senderId, int targetId, std::string method,
                          SharedValue argument, Payload payload, Completer<SharedValue> answer);

    WindowBackend& backend_;
    std::map<int, Window> windows_;
    int nextId_ = 1;
    std::deque<std::function<void()>> queue_;
    bool drainScheduled_ = false;
    unsigned long long delivered_ = 0;
    LifetimeToken alive_;
};

// What one instance sees of the facility: its own id, and every operation on its behalf.
class WindowChannel {
public:
    WindowChannel(WindowFacility& facility, int windowId) : facility_(&facility), windowId_(windowId) {}

    int windowId() const { return windowId_; }
    // The same facility as seen by window `id` (for a link that speaks for a window elsewhere).
    WindowChannel forWindow(int id) const { return WindowChannel(*facility_, id); }
    bool isOpen(int id) const { return facility_->isOpen(id); }
    bool isAttached(int id) const { return facility_->isAttached(id); }
    int createWindow(const std::string& argument) { return facility_->createWindow(argument); }
    int createWindow(SharedValue windowArgument, Payload payload = {}) {
        return facility_->createWindow(std::move(windowArgument), std::move(payload));
    }
    int attachWindow(MessageHandler handler, std::function<void()> onClose) {
        return facility_->attachWindow(std::move(handler), std::move(onClose));
    }
    void setTitle(int id, const std::string& title) { facility_->setTitle(id, title); }
    void show(int id) { facility_->show(id); }
    void close(int id) { facility_->close(id); }
    std::vector<int> getAllSubWindowIds() const { return facility_->subWindowIds(); }
    void setMethodHandler(MessageHandler handler) {
        facility_->setMethodHandler(windowId_, std::move(handler));
    }
    void setMethodHandler(PayloadMessageHandler handler) {
        facility_->setMethodHandler(windowId_, std::move(handler));
    }
    // Sends a copy of `argument` taken now; the caller gets a copy of the answer.
    Task<Value> invokeMethod(int targetId, std::string method, Value argument = Value());
    // Sends a shared value; the caller gets the shared answer (no copy either way).
    // With a payload: the windows of this program get it beside the value (see Payload).
    Task<SharedValue> invokeShared(int targetId, const std::string& method, SharedValue argument,
                                   Payload payload = {}) {
        return facility_->invokeMethod(windowId_, targetId, method, std::move(argument), std::move(payload));
    }

private:
    WindowFacility* facility_;
    int windowId_;
};

} // namespace feldora
