// The web client's driver on libsoup-3, built as the module libfeldora_soup.so.
#include "platform/http/http_driver.h"

#include <libsoup/soup.h>

#include <memory>

namespace feldora {

namespace {

struct Request {
    SoupMessage* message = nullptr;
    HttpDriver::Done done;
    ~Request() { g_object_unref(message); }
};

void collectHeader(const char* name, const char* value, gpointer data) {
    static_cast<HttpDriver::Headers*>(data)->emplace_back(name, value);
}

// libsoup always calls this, also for a cancelled request and when the session is aborted.
void finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    HttpDriver::Reply reply;
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    if (!body) {
        reply.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        reply.error = error ? error->message : "unbekannter Fehler";
        g_clear_error(&error);
    } else {
        reply.received = true;
        reply.status = int(soup_message_get_status(request->message));
        gsize size = 0;
        const char* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
        reply.body.assign(bytes ? bytes : "", size);
        g_bytes_unref(body);
        soup_message_headers_foreach(soup_message_get_response_headers(request->message), collectHeader,
                                     &reply.headers);
    }
    HttpDriver::Done done = std::move(request->done);
    request.reset();
    done(std::move(reply));
}

class SoupHttpDriver final : public HttpDriver {
public:
    SoupHttpDriver(int connectionsPerHost, const char* userAgent)
        : session_(soup_session_new_with_options("max-conns-per-host", connectionsPerHost, "max-conns",
                                                 connectionsPerHost * 4, nullptr)),
          userAgent_(userAgent ? userAgent : "") {
        // The client's own time limit per request is the one that counts.
        soup_session_set_timeout(session_, 0);
    }
    ~SoupHttpDriver() override {
        soup_session_abort(session_);
        g_object_unref(session_);
    }

    bool get(const std::string& url, const Headers& headers, GCancellable* cancellable, Done done,
             std::string& error) override {
        GError* parseError = nullptr;
        GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &parseError);
        if (!uri) {
            error = parseError->message;
            g_clear_error(&parseError);
            return false;
        }
        auto* request = new Request();
        request->message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
        request->done = std::move(done);
        g_uri_unref(uri);
        SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(request->message);
        // Ours unless the request names its own (the session's would replace the request's).
        if (!userAgent_.empty()) {
            soup_message_headers_replace(requestHeaders, "User-Agent", userAgent_.c_str());
        }
        for (const auto& [name, value] : headers) {
            soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
        }
        soup_session_send_and_read_async(session_, request->message, G_PRIORITY_DEFAULT, cancellable,
                                         finished, request);
        return true;
    }

    void abort() override { soup_session_abort(session_); }

private:
    SoupSession* session_;
    std::string userAgent_;
};

} // namespace

} // namespace feldora

extern "C" __attribute__((visibility("default"))) feldora::HttpDriver*
feldora_http_driver_new(int connectionsPerHost, const char* userAgent) {
    return new feldora::SoupHttpDriver(connectionsPerHost, userAgent);
}
