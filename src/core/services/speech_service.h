// The speech worker: a thread of its own that runs the speech engine, one request at a time, and
// exchanges plain maps with the orchestrator (no shared state).
#pragma once

#include "platform/util/value.h"

#include <glib.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace feldora {

class PiperWorker {
public:
    // Longest time one synthesis may take; then the engine (and whatever it started) is killed.
    static constexpr std::chrono::milliseconds kSynthesisLimit{30000};

    // Replies are handed to `onReply` on the main loop of the thread that made the worker. The
    // destructor never waits for an engine: a running one is killed, queued requests are dropped.
    explicit PiperWorker(std::chrono::milliseconds limit = kSynthesisLimit);
    ~PiperWorker();
    PiperWorker(const PiperWorker&) = delete;
    PiperWorker& operator=(const PiperWorker&) = delete;

    using ReplyHandler = std::function<void(Value reply)>;
    // Queues a request map (text, outputPath, piperBinary, modelPath); exactly one reply follows
    // on the main loop, unless the map is malformed.
    void send(Value request, ReplyHandler onReply);

    // One request, run synchronously (what the worker thread does for each). The output file is
    // removed first; success needs the engine to end with 0 within `limit` and leave a new,
    // non-empty file. `running`, when given, holds the engine's process group while it runs.
    static Value runRequest(const Value& request, std::chrono::milliseconds limit = kSynthesisLimit,
                            std::atomic<pid_t>* running = nullptr);

private:
    struct Message;
    void piperBackgroundWorker();

    std::chrono::milliseconds limit_;
    std::atomic<bool> stopping_{false};
    std::atomic<pid_t> running_{0};
    GAsyncQueue* queue_ = nullptr;
    GMainContext* replyContext_ = nullptr;
    std::thread thread_;
};

} // namespace feldora
