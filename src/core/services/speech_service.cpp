#include "core/services/speech_service.h"

#include <glib/gstdio.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace feldora {

struct PiperWorker::Message {
    Value request;
    ReplyHandler onReply;
    bool quit = false;
};

PiperWorker::PiperWorker(std::chrono::milliseconds limit) : limit_(limit) {
    // An engine that ends without reading its input must not take the program down with it:
    // writing to its closed pipe then fails with EPIPE instead of raising SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    queue_ = g_async_queue_new();
    replyContext_ = g_main_context_ref_thread_default();
    thread_ = std::thread([this] { piperBackgroundWorker(); });
}

PiperWorker::~PiperWorker() {
    // The program's exit does not wait for an announcement: queued requests are dropped and a
    // running engine is killed, so the thread ends at once.
    stopping_ = true;
    if (pid_t group = running_.load(); group > 0) {
        kill(-group, SIGKILL);
    }
    g_async_queue_push(queue_, new Message{Value(), nullptr, true});
    thread_.join();
    g_async_queue_unref(queue_);
    g_main_context_unref(replyContext_);
}

void PiperWorker::send(Value request, ReplyHandler onReply) {
    g_async_queue_push(queue_, new Message{std::move(request), std::move(onReply), false});
}

void PiperWorker::piperBackgroundWorker() {
    while (true) {
        auto* message = static_cast<Message*>(g_async_queue_pop(queue_));
        if (message->quit) {
            delete message;
            return;
        }
        if (!message->request.is_object() || stopping_) {
            delete message; // not a request, or the worker is going: no reply
            continue;
        }
        Value reply = runRequest(message->request, limit_, &running_);
        // The reply travels back to the main loop as a map; the handler runs there.
        struct Delivery {
            ReplyHandler handler;
            Value reply;
        };
        auto* delivery = new Delivery{std::move(message->onReply), std::move(reply)};
        delete message;
        g_main_context_invoke_full(
            replyContext_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* d = static_cast<Delivery*>(data);
                if (d->handler) {
                    d->handler(std::move(d->reply));
                }
                return G_SOURCE_REMOVE;
            },
            delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
    }
}

namespace {

using Clock = std::chrono::steady_clock;

Value errorReply(const std::string& text) {
    return Value{{"status", "error"}, {"error", text}};
}

// Makes three pipes for the engine's standard input, output and error; the ends this process
// keeps do not block and are closed in any other child.
struct EnginePipes {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};

    bool open() {
        for (int* p : {in, out, err}) {
            if (pipe2(p, O_CLOEXEC) != 0) {
                return false;
            }
        }
        fcntl(in[1], F_SETFL, O_NONBLOCK);
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        fcntl(err[0], F_SETFL, O_NONBLOCK);
        return true;
    }
    ~EnginePipes() {
        for (int* p : {in, out, err}) {
            for (int i = 0; i < 2; ++i) {
                if (p[i] >= 0) {
                    close(p[i]);
                }
            }
        }
    }
    void closeEnd(int& fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
};

// Starts the engine in a process group of its own (so that it and anything it starts can be
// killed together), with the three pipes as its standard streams. posix_spawn: no copy of this
// (possibly large) process.
pid_t spawnEngine(char* const argv[], EnginePipes& pipes, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, pipes.in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.err[1], STDERR_FILENO);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The engine gets the default signal handling, whatever this process ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        error = std::string("Prozess konnte nicht gestartet werden: ") + g_strerror(rc);
        return 0;
    }
    return pid;
}

} // namespace

Value PiperWorker::runRequest(const Value& request, std::chrono::milliseconds limit,
                              std::atomic<pid_t>* running) {
    auto text = [&](const char* key) {
        auto it = request.find(key);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string outputPath = text("outputPath");
    const std::string binary = text("piperBinary");
    const std::string model = text("modelPath");
    // The file of an earlier announcement must never be taken for this one's.
    g_remove(outputPath.c_str());
    // No shell: the arguments go to the engine as they are; the child keeps this process's
    // environment and working directory.
    char* argv[] = {const_cast<char*>(binary.c_str()),     const_cast<char*>("--model"),
                    const_cast<char*>(model.c_str()),      const_cast<char*>("--output_file"),
                    const_cast<char*>(outputPath.c_str()), nullptr};
    EnginePipes pipes;
    if (!pipes.open()) {
        return errorReply(std::string("Pipes konnten nicht angelegt werden: ") + g_strerror(errno));
    }
    std::string spawnError;
    const pid_t pid = spawnEngine(argv, pipes, spawnError);
    if (pid == 0) {
        return errorReply(spawnError);
    }
    if (running) {
        running->store(pid);
    }
    pipes.closeEnd(pipes.in[0]);
    pipes.closeEnd(pipes.out[1]);
    pipes.closeEnd(pipes.err[1]);

    // The text and a line feed go in while both outputs are read and dropped (a talkative
    // engine must not block on a full pipe); all of it within the time limit.
    const std::string input = text("text") + "\n";
    size_t written = 0;
    std::string writeError;
    const Clock::time_point deadline = Clock::now() + limit;
    bool timedOut = false;
    bool exited = false;
    int status = 0;
    while (true) {
        if (!exited) {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            exited = r == pid;
        }
        // Done when the engine has ended and its outputs are closed, or when it has ended and
        // only something it started still holds them.
        if (exited && ((pipes.out[0] < 0 && pipes.err[0] < 0) || Clock::now() >= deadline)) {
            break;
        }
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        pollfd fds[3];
        nfds_t count = 0;
        if (pipes.in[1] >= 0) {
            fds[count++] = {pipes.in[1], POLLOUT, 0};
        }
        if (pipes.out[0] >= 0) {
            fds[count++] = {pipes.out[0], POLLIN, 0};
        }
        if (pipes.err[0] >= 0) {
            fds[count++] = {pipes.err[0], POLLIN, 0};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // With nothing left to watch, look at the engine again every few milliseconds.
        const int wait = count == 0 ? 5 : int(std::min<long long>(left.count() + 1, 50));
        if (poll(fds, count, wait) < 0 && errno != EINTR) {
            break;
        }
        if (pipes.in[1] >= 0) {
            ssize_t n = write(pipes.in[1], input.data() + written, input.size() - written);
            if (n > 0) {
                written += size_t(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                writeError = g_strerror(errno);
            }
            if (written == input.size() || !writeError.empty()) {
                pipes.closeEnd(pipes.in[1]);
            }
        }
        for (int* fd : {&pipes.out[0], &pipes.err[0]}) {
            if (*fd < 0) {
                continue;
            }
            char buf[4096];
            ssize_t n = 0;
            while ((n = read(*fd, buf, sizeof buf)) > 0) {
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                pipes.closeEnd(*fd);
            }
        }
    }
    // Whatever is left of the engine's process group goes now.
    kill(-pid, SIGKILL);
    if (!exited) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (running) {
        running->store(0);
    }
    if (timedOut) {
        return errorReply("Zeitlimit von " + std::to_string(limit.count() / 1000) +
                          " s überschritten, Sprach-Engine abgebrochen");
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0) {
        return errorReply("Piper-Prozess terminierte mit Exit-Code " + std::to_string(code));
    }
    if (!writeError.empty()) {
        return errorReply(writeError);
    }
    GStatBuf info;
    if (g_stat(outputPath.c_str(), &info) != 0 || info.st_size == 0) {
        return errorReply("Piper-Prozess hat keine Audiodatei geschrieben: " + outputPath);
    }
    return Value{{"status", "success"}, {"path", outputPath}};
}

} // namespace feldora
