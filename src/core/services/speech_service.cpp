#include "core/services/speech_service.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace feldora {

struct PiperWorker::Message {
    Value request;
    ReplyHandler onReply;
    bool quit = false;
};

PiperWorker::PiperWorker() {
    // An engine that ends without reading its input must not take the program down with it:
    // writing to its closed pipe then fails with EPIPE instead of raising SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    queue_ = g_async_queue_new();
    replyContext_ = g_main_context_ref_thread_default();
    thread_ = std::thread([this] { piperBackgroundWorker(); });
}

PiperWorker::~PiperWorker() {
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
        if (!message->request.is_object()) {
            delete message; // not a request: no reply
            continue;
        }
        Value reply = runRequest(message->request);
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

// Reads a pipe to its end and drops what comes.
void drain(int fd) {
    char buf[4096];
    while (true) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0 || (n < 0 && errno == EINTR)) {
            continue;
        }
        break;
    }
}

} // namespace

Value PiperWorker::runRequest(const Value& request) {
    auto text = [&](const char* key) {
        auto it = request.find(key);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string outputPath = text("outputPath");
    const std::string binary = text("piperBinary");
    const std::string model = text("modelPath");
    // No shell: the arguments go to the engine as they are; the child keeps this process's
    // environment and working directory. Spawned without a working-directory change, without a
    // child setup and with descriptors left to their close-on-exec flags, GLib starts it with
    // posix_spawn: no copy of this (possibly large) process, whose pages would otherwise all
    // fault once more in the main thread after every announcement.
    gchar* argv[] = {const_cast<gchar*>(binary.c_str()),     const_cast<gchar*>("--model"),
                     const_cast<gchar*>(model.c_str()),      const_cast<gchar*>("--output_file"),
                     const_cast<gchar*>(outputPath.c_str()), nullptr};
    GPid pid = 0;
    int in = -1, out = -1, err = -1;
    GError* error = nullptr;
    Value reply = Value::object();
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_LEAVE_DESCRIPTORS_OPEN),
                                  nullptr, nullptr, &pid, &in, &out, &err, &error)) {
        reply["status"] = "error";
        reply["error"] = error ? error->message : "Prozess konnte nicht gestartet werden";
        g_clear_error(&error);
        return reply;
    }
    // Both outputs are read to their end while the text goes in, so that a talkative engine
    // cannot block on a full pipe.
    std::thread errReader([err] { drain(err); });
    // The text and a line feed on standard input, then the input is closed.
    const std::string input = text("text") + "\n";
    const char* p = input.data();
    size_t left = input.size();
    std::string writeError;
    while (left > 0) {
        ssize_t n = write(in, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            writeError = g_strerror(errno);
            break;
        }
        p += n;
        left -= size_t(n);
    }
    close(in);
    drain(out);
    errReader.join();
    close(out);
    close(err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_spawn_close_pid(pid);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 0 && writeError.empty()) {
        reply["status"] = "success";
        reply["path"] = outputPath;
    } else if (code != 0) {
        reply["status"] = "error";
        reply["error"] = "Piper-Prozess terminierte mit Exit-Code " + std::to_string(code);
    } else {
        reply["status"] = "error";
        reply["error"] = writeError;
    }
    return reply;
}

} // namespace feldora
