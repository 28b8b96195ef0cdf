// The WebSocket driver on libsoup (links and server) and GnuTLS (the self-signed certificate).
// Part of the web module; see websocket_driver.h.
#include "platform/net/websocket_driver.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <ctime>

namespace feldora {

namespace {

std::string fingerprintOf(GTlsCertificate* certificate) {
    if (!certificate) {
        return {};
    }
    GByteArray* der = nullptr;
    g_object_get(certificate, "certificate", &der, nullptr);
    if (!der) {
        return {};
    }
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, der->data, der->len);
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    g_byte_array_unref(der);
    std::string text;
    char pair[4];
    for (gsize i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i + 1 < length ? "%02X:" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

class SoupLink : public WebSocketLink {
public:
    SoupLink(SoupWebsocketConnection* connection, std::string peer, std::size_t maxIncoming)
        : connection_(connection), peer_(std::move(peer)), lastHeard_(g_get_monotonic_time()) {
        soup_websocket_connection_set_max_incoming_payload_size(connection_, maxIncoming);
        soup_websocket_connection_set_keepalive_interval(connection_, kPingSeconds);
        handlers_[0] = g_signal_connect(connection_, "message", G_CALLBACK(onMessage), this);
        handlers_[1] = g_signal_connect(connection_, "closed", G_CALLBACK(onClosed), this);
        handlers_[2] = g_signal_connect(connection_, "pong", G_CALLBACK(onPong), this);
        handlers_[3] = g_signal_connect(connection_, "error", G_CALLBACK(onError), this);
    }

    ~SoupLink() override {
        for (gulong h : handlers_) {
            g_signal_handler_disconnect(connection_, h);
        }
        if (soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
            soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        }
        g_object_unref(connection_);
    }

    void setEvents(Events events) override { events_ = std::move(events); }

    void send(const std::string& text) override {
        if (isOpen()) {
            bytesSent_ += text.size();
            // A text frame must be UTF-8 without NUL; anything else goes as a binary frame, which
            // the other side refuses as no message of ours.
            if (text.find('\0') == std::string::npos &&
                g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
                soup_websocket_connection_send_text(connection_, text.c_str());
            } else {
                soup_websocket_connection_send_binary(connection_, text.data(), text.size());
            }
        }
    }

    void close(const std::string& reason) override {
        if (isOpen()) {
            lastError_ = reason;
            soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                            reason.c_str());
        }
    }

    bool isOpen() const override {
        return soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN;
    }
    const std::string& peer() const override { return peer_; }
    std::int64_t lastHeard() const override { return lastHeard_; }
    std::uint64_t bytesSent() const override { return bytesSent_; }

private:
    static void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
        auto* self = static_cast<SoupLink*>(data);
        self->lastHeard_ = g_get_monotonic_time();
        std::string text;
        if (type == SOUP_WEBSOCKET_DATA_TEXT) {
            gsize size = 0;
            const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
            text.assign(bytes ? bytes : "", size);
        }
        if (self->events_.message) {
            // The handler may close and free the link: it is called last.
            auto handler = self->events_.message;
            handler(std::move(text));
        }
    }

    static void onPong(SoupWebsocketConnection*, GBytes*, gpointer data) {
        static_cast<SoupLink*>(data)->lastHeard_ = g_get_monotonic_time();
    }

    static void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
        static_cast<SoupLink*>(data)->lastError_ = error->message;
    }

    static void onClosed(SoupWebsocketConnection* connection, gpointer data) {
        auto* self = static_cast<SoupLink*>(data);
        std::string why = self->lastError_;
        if (why.empty()) {
            const char* said = soup_websocket_connection_get_close_data(connection);
            why = said && *said
                      ? said
                      : "geschlossen (" +
                            std::to_string(soup_websocket_connection_get_close_code(connection)) + ")";
        }
        if (self->events_.closed) {
            auto handler = std::move(self->events_.closed);
            self->events_ = {};
            handler(std::move(why));
        }
    }

    SoupWebsocketConnection* connection_;
    std::string peer_;
    std::int64_t lastHeard_;
    std::uint64_t bytesSent_ = 0;
    std::string lastError_;
    Events events_;
    gulong handlers_[4] = {};
};

class SoupServerImpl : public WebSocketServer {
public:
    ~SoupServerImpl() override {
        if (server_) {
            soup_server_disconnect(server_);
            g_object_unref(server_);
        }
    }

    bool listen(int port, const std::string& certFile, const std::string& keyFile, std::size_t maxIncoming,
                Accepted accepted, std::string& error) override {
        GError* failure = nullptr;
        GTlsCertificate* certificate =
            g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &failure);
        if (!certificate) {
            error = failure->message;
            g_error_free(failure);
            return false;
        }
        server_ = soup_server_new("tls-certificate", certificate, nullptr);
        g_object_unref(certificate);
        accepted_ = std::move(accepted);
        maxIncoming_ = maxIncoming;
        soup_server_add_websocket_handler(server_, "/feldora", nullptr, nullptr, onWebSocket, this, nullptr);
        if (!soup_server_listen_all(server_, guint(port), SOUP_SERVER_LISTEN_HTTPS, &failure)) {
            error = failure->message;
            g_error_free(failure);
            g_object_unref(server_);
            server_ = nullptr;
            return false;
        }
        GSList* uris = soup_server_get_uris(server_);
        if (uris) {
            port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        }
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        return true;
    }

    int port() const override { return port_; }

private:
    static void onWebSocket(SoupServer*, SoupServerMessage* message, const char*,
                            SoupWebsocketConnection* connection, gpointer data) {
        auto* self = static_cast<SoupServerImpl*>(data);
        const char* host = soup_server_message_get_remote_host(message);
        g_object_ref(connection);
        auto link = std::make_unique<SoupLink>(connection, host ? host : "?", self->maxIncoming_);
        if (self->accepted_) {
            self->accepted_(std::move(link));
        }
    }

    SoupServer* server_ = nullptr;
    Accepted accepted_;
    std::size_t maxIncoming_ = 0;
    int port_ = 0;
};

// One connection attempt; frees itself when done.
struct Connecting {
    SoupSession* session;
    SoupMessage* message;
    std::string host;
    std::string pinned;
    std::size_t maxIncoming;
    std::string seen;
    bool changed = false;
    std::function<void(WebSocketConnectResult)> done;

    static gboolean onCertificate(SoupMessage*, GTlsCertificate* certificate, GTlsCertificateFlags,
                                  gpointer data) {
        auto* self = static_cast<Connecting*>(data);
        self->seen = fingerprintOf(certificate);
        // A self-signed certificate is trusted by its pinned fingerprint (the first one seen when
        // none is pinned yet), never by the system's authorities.
        self->changed = !self->pinned.empty() && self->seen != self->pinned;
        return self->changed ? FALSE : TRUE;
    }

    static void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Connecting> self(static_cast<Connecting*>(data));
        GError* failure = nullptr;
        SoupWebsocketConnection* connection =
            soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &failure);
        WebSocketConnectResult outcome;
        if (self->seen.empty()) {
            self->seen = fingerprintOf(soup_message_get_tls_peer_certificate(self->message));
            // No certificate seen (the connection failed before TLS): nothing has changed.
            self->changed = !self->seen.empty() && !self->pinned.empty() && self->seen != self->pinned;
        }
        outcome.fingerprint = self->seen;
        outcome.certificateChanged = self->changed;
        if (connection && self->changed) {
            soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
            g_object_unref(connection);
            connection = nullptr;
        }
        if (connection) {
            outcome.link = std::make_unique<SoupLink>(connection, self->host, self->maxIncoming);
        } else {
            outcome.error = failure ? failure->message : "Zertifikat geändert";
        }
        if (failure) {
            g_error_free(failure);
        }
        auto done = std::move(self->done);
        g_object_unref(self->message);
        g_object_unref(self->session);
        self.reset();
        done(std::move(outcome));
    }
};

class SoupWebSocketDriver : public WebSocketDriver {
public:
    std::unique_ptr<WebSocketServer> makeServer() override { return std::make_unique<SoupServerImpl>(); }

    void connect(const std::string& host, int port, const std::string& pinned, std::size_t maxIncoming,
                 std::function<void(WebSocketConnectResult)> done) override {
        GUri* uri =
            g_uri_build(G_URI_FLAGS_NONE, "wss", nullptr, host.c_str(), port, "/feldora", nullptr, nullptr);
        char* text = g_uri_to_string(uri);
        g_uri_unref(uri);
        auto* c = new Connecting{soup_session_new_with_options("timeout", 10u, "idle-timeout", 0u, nullptr),
                                 nullptr,
                                 host,
                                 pinned,
                                 maxIncoming,
                                 {},
                                 false,
                                 std::move(done)};
        c->message = soup_message_new("GET", text);
        g_free(text);
        if (!c->message) {
            WebSocketConnectResult failed;
            failed.error = "Ungültige Adresse " + host;
            auto callback = std::move(c->done);
            g_object_unref(c->session);
            delete c;
            callback(std::move(failed));
            return;
        }
        g_signal_connect(c->message, "accept-certificate", G_CALLBACK(Connecting::onCertificate), c);
        soup_session_websocket_connect_async(c->session, c->message, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                             nullptr, Connecting::onConnected, c);
    }

    bool makeCertificate(const std::string& certFile, const std::string& keyFile,
                         const std::string& commonName, std::string& error) override {
        gnutls_x509_privkey_t key = nullptr;
        gnutls_x509_crt_t crt = nullptr;
        gnutls_datum_t keyPem{}, crtPem{};
        bool ok = false;
        unsigned char serial[16];
        const time_t now = std::time(nullptr);
        int rc = gnutls_x509_privkey_init(&key);
        if (rc == 0)
            rc = gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                              GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
        if (rc == 0)
            rc = gnutls_x509_crt_init(&crt);
        if (rc == 0)
            rc = gnutls_x509_crt_set_version(crt, 3);
        if (rc == 0)
            rc = gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial);
        if (rc == 0) {
            serial[0] &= 0x7f;
            rc = gnutls_x509_crt_set_serial(crt, serial, sizeof serial);
        }
        if (rc == 0)
            rc = gnutls_x509_crt_set_activation_time(crt, now - 24 * 3600);
        if (rc == 0)
            rc = gnutls_x509_crt_set_expiration_time(crt, now + time_t(30) * 365 * 24 * 3600);
        if (rc == 0)
            rc = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, commonName.data(),
                                               unsigned(commonName.size()));
        if (rc == 0)
            rc = gnutls_x509_crt_set_key(crt, key);
        if (rc == 0)
            rc = gnutls_x509_crt_set_basic_constraints(crt, 0, -1);
        if (rc == 0)
            rc = gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE);
        if (rc == 0)
            rc = gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0);
        if (rc == 0)
            rc = gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
        if (rc == 0)
            rc = gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &keyPem);
        if (rc == 0)
            rc = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &crtPem);
        if (rc != 0) {
            error = gnutls_strerror(rc);
        } else {
            ok = writePrivate(keyFile, keyPem, error) && writePrivate(certFile, crtPem, error);
        }
        gnutls_free(keyPem.data);
        gnutls_free(crtPem.data);
        if (crt)
            gnutls_x509_crt_deinit(crt);
        if (key)
            gnutls_x509_privkey_deinit(key);
        return ok;
    }

    std::string fingerprintOfFile(const std::string& certFile) override {
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(certFile.c_str(), nullptr);
        std::string text = fingerprintOf(certificate);
        if (certificate) {
            g_object_unref(certificate);
        }
        return text;
    }

private:
    // Written to a new file readable only by the user, then moved into place.
    static bool writePrivate(const std::string& path, const gnutls_datum_t& data, std::string& error) {
        GError* failure = nullptr;
        if (!g_file_set_contents_full(path.c_str(), reinterpret_cast<const gchar*>(data.data),
                                      gssize(data.size), G_FILE_SET_CONTENTS_CONSISTENT, 0600, &failure)) {
            error = failure->message;
            g_error_free(failure);
            return false;
        }
        return true;
    }
};

} // namespace

} // namespace feldora

extern "C" __attribute__((visibility("default"))) feldora::WebSocketDriver* feldora_websocket_driver_new() {
    return new feldora::SoupWebSocketDriver();
}
