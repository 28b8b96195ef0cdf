// Test helpers: running the GLib main loop until a condition holds, capturing log lines, and a
// temporary folder that stands in for the documents folder.
#pragma once

#include "platform/async/retry.h"
#include "platform/async/task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace feldora::test {

// Iterates the default main context until `condition` holds or `timeoutMs` passes; true if it held.
// A loopback port nobody listens at now.
int freePort();

bool runLoopUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// Iterates the main loop until nothing is pending any more (and at least once).
void drainLoop(int maxIterations = 1000);

// Runs a task to completion on the main loop and gives its value (rethrows its error).
template <typename T> T await(Task<T> task, int timeoutMs = 10000) {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
    [](Task<T> t, bool& done, std::exception_ptr& error, std::optional<T>& value) -> Task<void> {
        try {
            value.emplace(co_await t);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }(std::move(task), done, error, value)
                                                                                         .detach();
    if (!runLoopUntil([&] { return done; }, timeoutMs)) {
        throw std::runtime_error("Zeitüberschreitung beim Warten auf eine Aufgabe");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}
void await(Task<void> task, int timeoutMs = 10000);

// Runs a command line (no shell) and gives its standard output.
std::string runCommand(const std::string& commandLine);

// Collects every log line while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& lines() const { return lines_; }
    bool contains(const std::string& fragment) const;
    int count(const std::string& fragment) const;
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

// One-shot timers the test runs itself: every pause asked for and its function, until fired or
// cancelled (the retries of screens and services).
class TestTimers {
public:
    struct Pending {
        std::chrono::milliseconds pause;
        std::function<void()> fire;
        bool cancelled = false;
    };
    OneShotTimer timer();
    // Not yet fired nor cancelled (with that pause).
    std::vector<std::shared_ptr<Pending>> waiting() const;
    std::vector<std::shared_ptr<Pending>> waiting(std::chrono::milliseconds pause) const;
    // Lets one timer's pause pass.
    static void fire(const std::shared_ptr<Pending>& pending);
    // Lets the pause of the one waiting timer pass; gives that pause.
    std::chrono::milliseconds fireNext();

private:
    std::vector<std::shared_ptr<Pending>> all_;
};

// A fresh temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace feldora::test
