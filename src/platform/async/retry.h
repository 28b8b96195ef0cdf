// Trying again after a failure: a one-shot timer that can be replaced in tests, and the growing
// pauses between tries, so that a service that is down is asked again soon, but never in a loop.
#pragma once

#include <chrono>
#include <functional>

namespace feldora {

// Runs `fire` once on the main loop after `pause`; the function it returns cancels it (harmless
// after it fired). Screens and services take one as a parameter so that tests can run time.
using OneShotTimer =
    std::function<std::function<void()>(std::chrono::milliseconds pause, std::function<void()> fire)>;
OneShotTimer mainLoopTimer();

// The pauses between tries: `first`, then twice the last one, at most `last`; back to `first`
// after a success.
class Backoff {
public:
    Backoff(std::chrono::seconds first, std::chrono::seconds last) : first_(first), last_(last) {}
    // The pause before the next try, after one more failure.
    std::chrono::seconds next();
    void reset() { current_ = std::chrono::seconds(0); }
    // Whether the last try failed.
    bool failing() const { return current_.count() > 0; }

private:
    std::chrono::seconds first_;
    std::chrono::seconds last_;
    std::chrono::seconds current_{0};
};

// A retry that is pending or not: starting one cancels the one before; it goes with its owner.
class PendingRetry {
public:
    PendingRetry() = default;
    ~PendingRetry() { cancel(); }
    PendingRetry(const PendingRetry&) = delete;
    PendingRetry& operator=(const PendingRetry&) = delete;

    void start(const OneShotTimer& timer, std::chrono::milliseconds pause, std::function<void()> fire);
    void cancel();
    bool pending() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

} // namespace feldora
