/*
 * Runs an HTTP server inside the test process on a loopback port the system picks, and answers
 * from handlers registered by path prefix. Each request is recorded first, then matched to the
 * longest fitting prefix, and the handler's reply decides whether the answer goes out at once,
 * late, chunked or not at all. Requests are served by the GLib main loop, so a test has to keep
 * that loop running while it waits for an answer.
 */
#include "fake_web_server.h"

#include <libsoup/soup.h>

#include <stdexcept>

namespace feldora::test {

FakeWebServer::FakeWebServer() : server_(soup_server_new(nullptr, nullptr)) {
    // The null path makes this the handler for every path; routing happens in handle(). The server
    // keeps the raw this pointer, so the object must stay at its address while the server listens.
    soup_server_add_handler(
        server_, nullptr,
        [](SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
           gpointer self) { handle(server, message, path, query, self); },
        this, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system choose, so the real port has to be read back from the server's URIs
    // below.
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("Testserver startet nicht: " + text);
    }
    GSList* uris = soup_server_get_uris(server_);
    url_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

FakeWebServer::~FakeWebServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

// Registering the same prefix again replaces its handler.
void FakeWebServer::route(const std::string& prefix, Handler handler) {
    routes_[prefix] = std::move(handler);
}

int FakeWebServer::count(const std::string& pathPrefix) const {
    int n = 0;
    for (const Request& r : requests_) {
        // rfind at position 0 matches only at the start: "/a" counts "/a/b" but not "/b/a".
        n += r.path.rfind(pathPrefix, 0) == 0;
    }
    return n;
}

void FakeWebServer::stop() {
    soup_server_disconnect(server_);
}

void FakeWebServer::handle(SoupServer*, void* raw, const char* path, void*, void* data) {
    auto* self = static_cast<FakeWebServer*>(data);
    auto* message = static_cast<SoupServerMessage*>(raw);
    Request request;
    request.path = path;
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    request.query = query ? query : "";
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(message),
        [](const char* name, const char* value, gpointer headers) {
            (*static_cast<std::map<std::string, std::string>*>(headers))[name] = value;
        },
        &request.headers);
    // Recorded before routing, so count() also sees requests that end in 404 or are never
    // answered.
    self->requests_.push_back(request);
    const Handler* handler = nullptr;
    size_t best = 0;
    for (const auto& [prefix, h] : self->routes_) {
        // With "/a" and "/a/b" registered, "/a/b/c" goes to "/a/b". The >= lets an empty prefix
        // (size 0, best 0) serve as a catch-all.
        if (request.path.rfind(prefix, 0) == 0 && prefix.size() >= best) {
            handler = &h;
            best = prefix.size();
        }
    }
    Reply reply;
    if (handler) {
        reply = (*handler)(request);
    } else {
        reply.status = 404;
        reply.body = "not found";
        reply.contentType = "text/plain";
    }
    if (reply.never) {
        // Paused with no timer to resume it, so the client waits until it gives up or the
        // connection is closed.
        soup_server_message_pause(message);
        return;
    }
    soup_server_message_set_status(message, guint(reply.status), nullptr);
    if (reply.chunked) {
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        soup_message_headers_set_content_type(headers, reply.contentType.c_str(), nullptr);
        SoupMessageBody* body = soup_server_message_get_response_body(message);
        soup_message_body_append(body, SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
        soup_message_body_complete(body);
    } else {
        soup_server_message_set_response(message, reply.contentType.c_str(), SOUP_MEMORY_COPY,
                                         reply.body.data(), reply.body.size());
    }
    if (reply.delayMs > 0) {
        soup_server_message_pause(message);
        // The reply is already complete; only its sending waits. The extra reference keeps the
        // message alive until the timer has run, even if the client leaves earlier.
        g_timeout_add(
            reply.delayMs,
            [](gpointer m) -> gboolean {
                soup_server_message_unpause(static_cast<SoupServerMessage*>(m));
                g_object_unref(m);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(message));
    }
}

// Binds to loopback port 0, reads the port the system assigned, and closes the socket without ever
// listening on it.
int unusedPort() {
    GSocket* socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_socket_bind(socket, address, TRUE, nullptr);
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(address);
    g_object_unref(loopback);
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
    return port;
}

} // namespace feldora::test
