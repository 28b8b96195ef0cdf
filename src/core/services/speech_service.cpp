#include "core/services/speech_service.h"

#include <gio/gio.h>

namespace feldora {

struct PiperWorker::Message {
    Value request;
    ReplyHandler onReply;
    bool quit = false;
};

PiperWorker::PiperWorker() {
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

Value PiperWorker::runRequest(const Value& request) {
    auto text = [&](const char* key) {
        auto it = request.find(key);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string outputPath = text("outputPath");
    GError* error = nullptr;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(GSubprocessFlags(
        G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
    const std::string binary = text("piperBinary");
    const std::string model = text("modelPath");
    // No shell: the arguments go to the engine as they are; the child keeps this process's
    // environment and working directory.
    const gchar* argv[] = {binary.c_str(),  "--model",          model.c_str(),
                           "--output_file", outputPath.c_str(), nullptr};
    GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv, &error);
    g_object_unref(launcher);
    Value reply = Value::object();
    if (!child) {
        reply["status"] = "error";
        reply["error"] = error ? error->message : "Prozess konnte nicht gestartet werden";
        g_clear_error(&error);
        return reply;
    }
    // The text and a line feed on standard input; both outputs read to their end and dropped.
    const std::string input = text("text") + "\n";
    gchar* out = nullptr;
    gchar* err = nullptr;
    gboolean ok = g_subprocess_communicate_utf8(child, input.c_str(), nullptr, &out, &err, &error);
    g_free(out);
    g_free(err);
    if (!ok) {
        reply["status"] = "error";
        reply["error"] = error ? error->message : "Kommunikation mit dem Prozess fehlgeschlagen";
        g_clear_error(&error);
        g_subprocess_force_exit(child);
        g_subprocess_wait(child, nullptr, nullptr);
        g_object_unref(child);
        return reply;
    }
    int code = g_subprocess_get_if_exited(child) ? g_subprocess_get_exit_status(child) : -1;
    g_object_unref(child);
    if (code == 0) {
        reply["status"] = "success";
        reply["path"] = outputPath;
    } else {
        reply["status"] = "error";
        reply["error"] = "Piper-Prozess terminierte mit Exit-Code " + std::to_string(code);
    }
    return reply;
}

} // namespace feldora
