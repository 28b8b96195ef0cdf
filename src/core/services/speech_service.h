// The speech worker: a thread of its own that runs the speech engine, one request at a time, and
// exchanges plain maps with the orchestrator (no shared state).
#pragma once

#include "platform/util/value.h"

#include <glib.h>

#include <functional>
#include <thread>

namespace feldora {

class PiperWorker {
public:
    // Replies are handed to `onReply` on the main loop of the thread that made the worker.
    PiperWorker();
    ~PiperWorker();
    PiperWorker(const PiperWorker&) = delete;
    PiperWorker& operator=(const PiperWorker&) = delete;

    using ReplyHandler = std::function<void(Value reply)>;
    // Queues a request map (text, outputPath, piperBinary, modelPath); exactly one reply follows
    // on the main loop, unless the map is malformed.
    void send(Value request, ReplyHandler onReply);

    // One request, run synchronously (what the worker thread does for each).
    static Value runRequest(const Value& request);

private:
    struct Message;
    void piperBackgroundWorker();

    GAsyncQueue* queue_ = nullptr;
    GMainContext* replyContext_ = nullptr;
    std::thread thread_;
};

} // namespace feldora
