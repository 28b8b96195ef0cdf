/*
 * Lets a test drive asynchronous code on its own thread by turning GLib's default main context by
 * hand. An awaited task runs inside a small detached coroutine that stores its outcome and sets a
 * flag, and runLoopUntil iterates the loop until that flag is set. Log capture and the hand-fired
 * timers replace outside effects with records a test can inspect, and a log capture holds the log
 * sink from construction to destruction.
 */
#include "test_support.h"

#include <unistd.h>

#include <sys/socket.h>

#include <netinet/in.h>

#include "platform/util/log.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace feldora::test {

bool runLoopUntil(const std::function<bool()>& condition, int timeoutMs) {
    gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!condition()) {
        // Checked after the condition, so a condition that already holds succeeds even with a
        // timeout of 0.
        if (g_get_monotonic_time() > deadline) {
            return false;
        }
        // The iteration does not block, because a blocking one could sleep past the deadline when
        // no source is ready. The 1 ms pause keeps an idle wait from using a full core.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(1000);
        }
    }
    return true;
}

void drainLoop(int maxIterations) {
    g_main_context_iteration(nullptr, FALSE);
    // The limit ends the drain when a source keeps itself ready, such as an idle handler that
    // stays installed.
    for (int i = 0; i < maxIterations && g_main_context_pending(nullptr); ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

void await(Task<void> task, int timeoutMs) {
    bool done = false;
    std::exception_ptr error;
    // The lambda captures nothing on purpose: parameters live in the coroutine frame, while
    // captures would vanish with the temporary closure at the end of this statement.
    [](Task<void> t, bool& done, std::exception_ptr& error) -> Task<void> {
        try {
            co_await t;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }(std::move(task), done, error)
                                                                   .detach();
    if (!runLoopUntil([&] { return done; }, timeoutMs)) {
        throw std::runtime_error("Zeitüberschreitung beim Warten auf eine Aufgabe");
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

std::string runCommand(const std::string& commandLine) {
    gchar* out = nullptr;
    gint status = 0;
    g_spawn_command_line_sync(commandLine.c_str(), &out, nullptr, &status, nullptr);
    std::string s = out ? out : "";
    g_free(out);
    return s;
}

LogCapture::LogCapture() {
    // The object's address goes to the sink, so the destructor must clear it before the object is
    // gone.
    setLogSink(
        [](std::string_view line, void* user) { static_cast<LogCapture*>(user)->lines_.emplace_back(line); },
        this);
}

LogCapture::~LogCapture() {
    setLogSink(nullptr, nullptr);
}

bool LogCapture::contains(const std::string& fragment) const {
    return count(fragment) > 0;
}

int LogCapture::count(const std::string& fragment) const {
    // Counts matching lines, so a line holding the fragment twice adds 1.
    return int(std::count_if(lines_.begin(), lines_.end(),
                             [&](const std::string& l) { return l.find(fragment) != std::string::npos; }));
}

TempDir::TempDir() {
    gchar* dir = g_dir_make_tmp("feldora-test-XXXXXX", nullptr);
    path_ = dir;
    g_free(dir);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

OneShotTimer TestTimers::timer() {
    return [this](std::chrono::milliseconds pause, std::function<void()> fire) -> std::function<void()> {
        auto pending = std::make_shared<Pending>(Pending{pause, std::move(fire)});
        // The list and the cancel function share the entry, so cancelling after it has fired only
        // sets a flag.
        all_.push_back(pending);
        return [pending] {
            pending->cancelled = true;
        };
    };
}

std::vector<std::shared_ptr<TestTimers::Pending>> TestTimers::waiting() const {
    std::vector<std::shared_ptr<Pending>> out;
    for (const auto& p : all_) {
        if (!p->cancelled && p->fire) {
            out.push_back(p);
        }
    }
    return out;
}

std::vector<std::shared_ptr<TestTimers::Pending>> TestTimers::waiting(std::chrono::milliseconds pause) const {
    std::vector<std::shared_ptr<Pending>> out = waiting();
    std::erase_if(out, [&](const std::shared_ptr<Pending>& p) { return p->pause != pause; });
    return out;
}

void TestTimers::fire(const std::shared_ptr<Pending>& pending) {
    auto fire = std::move(pending->fire);
    // An empty function marks the entry as fired for waiting(). It is cleared before the call so
    // that the callback already sees this timer as done when it asks for the next one.
    pending->fire = nullptr;
    fire();
}

std::chrono::milliseconds TestTimers::fireNext() {
    auto waitingNow = waiting();
    EXPECT_EQ(waitingNow.size(), 1u);
    if (waitingNow.empty()) {
        return std::chrono::milliseconds(0);
    }
    fire(waitingNow.front());
    return waitingNow.front()->pause;
}

int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace feldora::test
