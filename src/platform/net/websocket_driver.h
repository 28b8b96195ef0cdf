// What the screen link asks of libsoup: a WebSocket server with TLS for the master, a WebSocket
// client with a pinned certificate for a screen on another computer, and the master's own
// certificate. The driver lives in the web module (libfeldora_soup.so, see http_driver.h), so that
// neither libsoup nor GnuTLS is loaded before a screen link is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace feldora {

// One open WebSocket, either side. Its events come from the main loop.
class WebSocketLink {
public:
    struct Events {
        // A text frame. A binary frame is reported as an empty text (no message of ours is empty).
        std::function<void(std::string text)> message;
        // Once, when the link is gone (also after close()); `why` for the log.
        std::function<void(std::string why)> closed;
    };
    virtual ~WebSocketLink() = default;
    virtual void setEvents(Events events) = 0;
    // Queues a text frame; never waits.
    virtual void send(const std::string& text) = 0;
    // The same for a large text that is not copied.
    virtual void send(std::shared_ptr<const std::string> text) { send(*text); }
    virtual void close(const std::string& reason) = 0;
    virtual bool isOpen() const = 0;
    // The other side's address ("192.168.1.20").
    virtual const std::string& peer() const = 0;
    // Monotonic microseconds of the last frame or pong from the other side: the link pings every
    // kPingSeconds, so a silence of three of them is a dead link.
    virtual std::int64_t lastHeard() const = 0;
    // Bytes sent since the link opened, as the frames' texts.
    virtual std::uint64_t bytesSent() const = 0;
    // A server's link: the other side has shown a right code. Until then it is a stranger, held to
    // the stranger limits of WebSocketLimits.
    virtual void admit() {}
    // Bytes sent but not yet taken by the network (the other side does not read).
    virtual std::uint64_t queuedBytes() const { return 0; }
};

inline constexpr unsigned kPingSeconds = 3;

// What a server's link may do. A stranger is a connection not yet admitted (WebSocketLink::admit):
// it must finish TLS within `handshakeSeconds` of connecting and be admitted within
// `admitSeconds` after that, and may send `strangerBytes` before (the HTTP request and the
// hello). At most `strangersPerAddress` strangers from one address and `strangers` in all are
// held; a new one beyond that ends the oldest, so that a screen that comes back always gets in.
struct WebSocketLimits {
    std::size_t maxMessage = 1u << 20; // one message, however many frames it comes in
    std::size_t strangerBytes = 64u << 10;
    unsigned handshakeSeconds = 5;
    unsigned admitSeconds = 5;
    std::size_t strangersPerAddress = 8;
    std::size_t strangers = 64;
};

// A plain HTTPS request to the server (any path but the WebSocket's), and its answer.
struct HttpRequest {
    std::string method; // "GET", "HEAD", …
    std::string path;   // decoded, without the query
    std::string query;  // raw, without "?"
    std::string peer;   // "192.168.1.20"
};
struct HttpReply {
    int status = 404;
    std::string contentType = "text/plain; charset=utf-8";
    std::shared_ptr<const std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class WebSocketServer {
public:
    using Accepted = std::function<void(std::unique_ptr<WebSocketLink>)>;
    // Answers one request; `reply` is called once, from the main loop, now or later.
    using HttpHandler = std::function<void(HttpRequest request, std::function<void(HttpReply)> reply)>;
    // Before listen(): who answers the plain requests. Without one, every request gets 404.
    virtual void serveHttp(HttpHandler handler) { (void)handler; }
    virtual ~WebSocketServer() = default;
    // Listens at `address` (empty: every address of this computer) and `port` (0: any free port)
    // with TLS 1.2 or newer from the PEM files, at the path "/feldora". A link that breaks a
    // limit is closed. False, with the reason in `error`, when it cannot.
    virtual bool listen(const std::string& address, int port, const std::string& certFile,
                        const std::string& keyFile, const WebSocketLimits& limits, Accepted accepted,
                        std::string& error) = 0;
    // Strangers held now (connections not yet admitted, each one file descriptor).
    virtual std::size_t strangers() const { return 0; }
    // The port listened on; 0 before.
    virtual int port() const = 0;
};

struct WebSocketConnectResult {
    std::unique_ptr<WebSocketLink> link; // null: failed, `error` says why
    std::string error;
    // The SHA-256 fingerprint of the certificate the other side showed ("AB:CD:…"), also when the
    // link failed for it.
    std::string fingerprint;
    // The certificate is not the pinned one.
    bool certificateChanged = false;
};

class WebSocketDriver {
public:
    virtual ~WebSocketDriver() = default;
    virtual std::unique_ptr<WebSocketServer> makeServer() = 0;
    // Opens "wss://host:port/feldora". `pinned` empty: any certificate is taken (and reported);
    // otherwise only the one with that fingerprint. `done` is called once from the main loop; a
    // caller that may be gone by then checks its own lifetime there.
    virtual void connect(const std::string& host, int port, const std::string& pinned,
                         std::size_t maxIncoming, std::function<void(WebSocketConnectResult)> done) = 0;
    // Makes a self-signed certificate and its key as PEM files with mode 0600. Blocks for a few
    // milliseconds: called on a worker thread.
    virtual bool makeCertificate(const std::string& certFile, const std::string& keyFile,
                                 const std::string& commonName, std::string& error) = 0;
    // The fingerprint of the certificate in a PEM file; empty when it cannot be read.
    virtual std::string fingerprintOfFile(const std::string& certFile) = 0;
    // The base64 text of the SHA-256 of the certificate's public key (its DER SubjectPublicKeyInfo),
    // as browsers pin a key; empty when the file cannot be read.
    virtual std::string publicKeyPinOfFile(const std::string& certFile) = 0;
};

inline constexpr const char* kWebSocketDriverFactory = "feldora_websocket_driver_new";
using WebSocketDriverFactory = WebSocketDriver* (*)();

// The process's one driver, made on first use from the web module; null (with `error`) when the
// module cannot be loaded.
WebSocketDriver* webSocketDriver(std::string& error);

} // namespace feldora
