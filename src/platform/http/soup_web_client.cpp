#include "platform/http/soup_web_client.h"

#include <libsoup/soup.h>

namespace feldora {

namespace {

// One request on its way; freed by its completion callback, which libsoup always calls (also for
// a cancelled request and when the session is aborted).
struct Pending {
    Completer<WebResponse> done;
    GCancellable* cancellable = g_cancellable_new();
    SoupMessage* message = nullptr;
    guint timer = 0;
    bool timedOut = false;
    std::chrono::milliseconds limit{0};
    std::shared_ptr<CancelScope::Registration> registration;

    ~Pending() {
        if (timer) {
            g_source_remove(timer);
        }
        g_object_unref(cancellable);
        if (message) {
            g_object_unref(message);
        }
    }
};

void collectHeader(const char* name, const char* value, gpointer data) {
    static_cast<HeaderList*>(data)->emplace_back(name, value);
}

void finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    if (!body) {
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        std::string text = error ? error->message : "unbekannter Fehler";
        g_clear_error(&error);
        if (pending->timedOut) {
            pending->done.fail(std::make_exception_ptr(
                WebError(WebError::Kind::timeout,
                         "Zeitüberschreitung nach " + std::to_string(pending->limit.count()) + " ms")));
        } else if (cancelled) {
            pending->done.fail(std::make_exception_ptr(WebError(WebError::Kind::cancelled, "Abgebrochen")));
        } else {
            pending->done.fail(std::make_exception_ptr(WebError(WebError::Kind::network, text)));
        }
        return;
    }
    WebResponse response;
    response.status = int(soup_message_get_status(pending->message));
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
    response.body.assign(bytes ? bytes : "", size);
    g_bytes_unref(body);
    soup_message_headers_foreach(soup_message_get_response_headers(pending->message), collectHeader,
                                 &response.headers);
    // The completion may resume a coroutine that starts the next request: the timer and the
    // registration go first.
    Completer<WebResponse> done = pending->done;
    pending.reset();
    done.complete(std::move(response));
}

} // namespace

SoupWebClient::SoupWebClient()
    : session_(soup_session_new_with_options("max-conns-per-host", kConnectionsPerHost, "max-conns",
                                             kConnectionsPerHost * 4, nullptr)) {
    // Our own time limit per request is the one that counts.
    soup_session_set_timeout(session_, 0);
}

SoupWebClient::~SoupWebClient() {
    soup_session_abort(session_);
    g_object_unref(session_);
}

Task<WebResponse> SoupWebClient::get(WebRequest request, CancelScope* scope) {
    const std::string url = urlWithQuery(request.url, request.query);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &error);
    if (!uri) {
        WebError failure(WebError::Kind::network, "Ungültige Adresse " + url + ": " + error->message);
        g_clear_error(&error);
        Completer<WebResponse> failed;
        failed.fail(std::make_exception_ptr(failure));
        return failed.task();
    }
    auto* pending = new Pending();
    pending->message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
    g_uri_unref(uri);
    SoupMessageHeaders* headers = soup_message_get_request_headers(pending->message);
    // Ours unless the request names its own (the session's would replace the request's).
    soup_message_headers_replace(headers, "User-Agent", kUserAgent);
    for (const auto& [name, value] : request.headers) {
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    pending->limit = request.timeLimit;
    pending->timer = g_timeout_add(
        guint(std::max<long long>(1, request.timeLimit.count())),
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            p->timer = 0;
            p->timedOut = true;
            g_cancellable_cancel(p->cancellable);
            return G_SOURCE_REMOVE;
        },
        pending);
    if (scope) {
        GCancellable* cancellable = pending->cancellable;
        pending->registration = scope->onCancel([cancellable] { g_cancellable_cancel(cancellable); });
    }
    Task<WebResponse> task = pending->done.task();
    soup_session_send_and_read_async(session_, pending->message, G_PRIORITY_DEFAULT, pending->cancellable,
                                     finished, pending);
    return task;
}

} // namespace feldora
