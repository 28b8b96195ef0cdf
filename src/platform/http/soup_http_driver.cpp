// The web client's driver on libsoup-3, built as the module libfeldora_soup.so.
#include "platform/http/http_driver.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

namespace feldora {

namespace {

// Everything one GET needs, on the heap because it outlives the call to `get`. It has one owner at
// a time: the pending GIO operation through its data pointer, or the unique_ptr its callback wraps
// around that pointer. The destructor unrefs the message without a check, so one must be set
// before the object is freed.
struct Request {
    SoupMessage* message = nullptr;
    GCancellable* cancellable = nullptr;
    GInputStream* stream = nullptr;
    size_t limit = 0;
    std::string body;
    HttpDriver::Done done;
    ~Request() {
        if (stream) {
            // Closed without waiting: a body not read to its end only costs the connection.
            g_input_stream_close_async(stream, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
            g_object_unref(stream);
        }
        if (cancellable) {
            g_object_unref(cancellable);
        }
        g_object_unref(message);
    }
};

// Also the most by which a body can pass its limit before it is stopped: with a limit of 100,000,
// the first 65,536 bytes pass, and a full second chunk makes 131,072, which ends the request.
constexpr gsize kChunk = 64 * 1024;

// A header that occurs twice gives two entries in order of arrival; they are not joined.
void collectHeader(const char* name, const char* value, gpointer data) {
    static_cast<HttpDriver::Headers*>(data)->emplace_back(name, value);
}

// Last step of every outcome. The request is freed before `done` runs, because `done` may start
// the next request; what the reply needs must be out of the request by then.
void deliver(std::unique_ptr<Request> request, HttpDriver::Reply reply) {
    HttpDriver::Done done = std::move(request->done);
    request.reset();
    done(std::move(reply));
}

// Takes over `error` and frees it; a null one gives the fallback text. `received` stays false,
// which sets this apart from an HTTP error status.
void failWith(std::unique_ptr<Request> request, GError* error) {
    HttpDriver::Reply reply;
    reply.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    reply.error = error ? error->message : "unbekannter Fehler";
    g_clear_error(&error);
    deliver(std::move(request), std::move(reply));
}

void tooLarge(std::unique_ptr<Request> request) {
    HttpDriver::Reply reply;
    reply.error = "Antwort größer als " + std::to_string(request->limit) + " Bytes, abgebrochen";
    deliver(std::move(request), std::move(reply));
}

void readMore(Request* request);

// The body is read a chunk at a time, so that an answer longer than its limit is stopped there.
void chunkRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    // Null is a read error, a chunk of size 0 the regular end of the stream; mixing them up would
    // deliver a broken-off body as complete.
    if (!chunk) {
        failWith(std::move(request), error);
        return;
    }
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    if (size == 0) {
        g_bytes_unref(chunk);
        // Status and headers come from the message, which `deliver` lets go, so they are copied
        // first. Any status counts as received, a 404 too.
        HttpDriver::Reply reply;
        reply.received = true;
        reply.status = int(soup_message_get_status(request->message));
        reply.body = std::move(request->body);
        soup_message_headers_foreach(soup_message_get_response_headers(request->message), collectHeader,
                                     &reply.headers);
        deliver(std::move(request), std::move(reply));
        return;
    }
    request->body.append(bytes, size);
    g_bytes_unref(chunk);
    if (request->limit && request->body.size() > request->limit) {
        tooLarge(std::move(request));
        return;
    }
    readMore(request.release());
}

void readMore(Request* request) {
    g_input_stream_read_bytes_async(request->stream, kChunk, G_PRIORITY_DEFAULT, request->cancellable,
                                    chunkRead, request);
}

// libsoup always calls this, also for a cancelled request and when the session is aborted.
void sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    request->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!request->stream) {
        failWith(std::move(request), error);
        return;
    }
    // A length announced beyond the limit is not even started.
    const goffset announced =
        soup_message_headers_get_content_length(soup_message_get_response_headers(request->message));
    // Without an announced length this is 0 and the request goes on to the reads, where
    // `chunkRead` counts the bytes that really arrive.
    if (request->limit && announced > 0 && size_t(announced) > request->limit) {
        tooLarge(std::move(request));
        return;
    }
    readMore(request.release());
}

class SoupHttpDriver final : public HttpDriver {
public:
    // With 8 connections per host the session opens at most 32 in all. A null `userAgent` is kept
    // as empty, and `get` then sets no such header.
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

    bool get(const std::string& url, const Headers& headers, GCancellable* cancellable, size_t maxBodyBytes,
             Done done, std::string& error) override {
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
        request->limit = maxBodyBytes;
        // A reference of its own: the reads use it after the caller may have dropped his.
        request->cancellable = cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr;
        g_uri_unref(uri);
        SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(request->message);
        // Ours unless the request names its own (the session's would replace the request's).
        if (!userAgent_.empty()) {
            soup_message_headers_replace(requestHeaders, "User-Agent", userAgent_.c_str());
        }
        // Applied after the default User-Agent, so that an entry here wins; of two entries with
        // the same name the last one stays.
        for (const auto& [name, value] : headers) {
            soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
        }
        soup_session_send_async(session_, request->message, G_PRIORITY_DEFAULT, cancellable, sent, request);
        return true;
    }

    void abort() override { soup_session_abort(session_); }

private:
    SoupSession* session_;
    std::string userAgent_;
};

} // namespace

} // namespace feldora

// C linkage keeps the symbol equal to kHttpDriverFactory, the name it is looked up by; default
// visibility exports it. The caller owns the driver returned.
extern "C" __attribute__((visibility("default"))) feldora::HttpDriver*
feldora_http_driver_new(int connectionsPerHost, const char* userAgent) {
    return new feldora::SoupHttpDriver(connectionsPerHost, userAgent);
}
