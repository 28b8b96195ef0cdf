// The WebSocket driver on libsoup (links and server) and GnuTLS (the self-signed certificate).
// Part of the web module; see websocket_driver.h.
#include "platform/net/websocket_driver.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace feldora {

namespace {

// Turns a certificate's DER bytes into the text that pins are compared with: the SHA-256 digest as
// upper-case hex pairs joined by colons, 32 * 2 + 31 = 95 characters. No certificate, or one
// without DER data, gives an empty text, which onConnected takes as no certificate seen.
std::string fingerprintOf(GTlsCertificate* certificate) {
    if (!certificate) {
        return {};
    }
    GByteArray* der = nullptr;
    // g_object_get hands over a reference to the byte array, so it is given back below once the
    // digest is made.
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
    // Room for two hex digits, a colon and the closing NUL; the last pair goes without its colon.
    char pair[4];
    for (gsize i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i + 1 < length ? "%02X:" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

// What one server connection has read and written, and whether what it read keeps to the limits.
// The WebSocket library keeps a message's fragments until its last one comes and checks only
// each frame's size: the frames are followed here as they are read, so that a message over the
// limit ends its link before it is kept.
struct Tally {
    // Both limits stay zero until SoupServerImpl::take copies them in, before a byte of the
    // connection is read.
    std::size_t maxMessage = 0;
    std::size_t strangerBytes = 0;
    // Set by SoupLink::admit. From then on the byte limit for strangers no longer applies, while
    // maxMessage still does.
    bool admitted = false;
    std::uint64_t read = 0;
    // Bytes the TLS stream has accepted, counted by the tally output. HTTP replies and pings are
    // in it too, so it can run ahead of what a link counts as handed over.
    std::uint64_t written = 0;
    std::string broken; // why the link broke a limit

    // False when `bytes` break a limit (`broken` says which).
    bool take(const unsigned char* bytes, std::size_t size) {
        // Runs over the bytes of one read as a state machine: request text first, then frame
        // headers and payloads in turn. A read can end anywhere, even inside a header, so the
        // place it stopped at is kept in the members and the next call goes on from there.
        read += size;
        // A stranger may send exactly strangerBytes; one byte more ends the connection. With a
        // limit of 65536 the text says 64 KiB.
        if (!admitted && read > strangerBytes) {
            broken = "mehr als ";
            broken += std::to_string(strangerBytes / 1024);
            broken += " KiB vor der Anmeldung";
            return false;
        }
        while (size > 0) {
            if (inRequest_) {
                // HTTP requests, each up to its empty line (the pages' requests have no body),
                // until one of them is the WebSocket's: then frames.
                static constexpr char end[] = "\r\n\r\n";
                const char c = char(*bytes++);
                --size;
                // Counts how much of the empty line has matched. On a mismatch a '\r' may itself
                // begin the line end, so it counts as one: "\r\r\n\r\n" goes 1, 1, 2, 3, 4.
                matched_ = c == end[matched_] ? matched_ + 1 : (c == '\r' ? 1 : 0);
                if (matched_ == 4) {
                    matched_ = 0;
                    // Several requests can come over one connection before the WebSocket's, so the
                    // search starts anew unless upgraded() has been called.
                    inRequest_ = !websocket_;
                }
                continue;
            }
            if (payloadLeft_ > 0) {
                // Payload is passed over in blocks without being looked at, as just its length
                // matters here. The minimum keeps the skip within this read; the rest of the frame
                // stays in payloadLeft_ for the next one.
                const std::uint64_t skip = std::min<std::uint64_t>(size, payloadLeft_);
                payloadLeft_ -= skip;
                bytes += skip;
                size -= std::size_t(skip);
                if (payloadLeft_ == 0) {
                    frameDone();
                }
                continue;
            }
            // Header bytes are gathered one at a time, because their number is not known until the
            // second byte with its length code is in.
            header_[have_++] = *bytes++;
            --size;
            if (!headerComplete()) {
                continue;
            }
            // The low four bits are the opcode, the top bit marks a message's last frame. Opcodes
            // from 8 up are control frames, which may come between a message's fragments and so
            // must leave its running size alone.
            const unsigned opcode = header_[0] & 0x0f;
            fin_ = (header_[0] & 0x80) != 0;
            data_ = opcode < 8;
            const std::uint64_t length = payloadLength();
            have_ = 0;
            if (data_) {
                // Opcode 0 continues the message, another data opcode starts one. With a limit of
                // 100, a first fragment of 60 passes and a continuation of 60 makes 120, so it is
                // refused at its header, before the library gets the rest.
                message_ = opcode != 0 ? length : message_ + length;
                if (message_ > maxMessage) {
                    broken = "Nachricht über ";
                    broken += std::to_string(maxMessage / 1024);
                    broken += " KiB";
                    return false;
                }
            }
            payloadLeft_ = length;
            // An empty frame has no payload bytes to bring about its end in the branch above, so
            // it is ended here; otherwise an empty last fragment would leave message_ standing.
            if (length == 0) {
                frameDone();
            }
        }
        return true;
    }

    // The request just read is the WebSocket's: what follows are frames.
    void upgraded() {
        websocket_ = true;
        // matched_ is zero once the request's empty line is complete, and frames can begin with
        // the next byte. If a match is still under way, take() goes on with it and leaves request
        // mode at the fourth byte, as websocket_ is now set.
        inRequest_ = matched_ != 0;
    }

private:
    bool headerComplete() const {
        // The second byte holds the mask bit and the length code, so the header's size cannot be
        // told before it is in.
        if (have_ < 2) {
            return false;
        }
        const unsigned short7 = header_[1] & 0x7f;
        // Two fixed bytes, then 2 or 8 of extended length for the codes 126 and 127, then 4 of
        // mask key when the top bit is set. A masked frame with code 126 needs 2 + 2 + 4 = 8
        // bytes. The longest header is 2 + 8 + 4 = 14, the size of header_.
        const unsigned needed = 2 +
                                (short7 == 126   ? 2
                                 : short7 == 127 ? 8
                                                 : 0) +
                                ((header_[1] & 0x80) ? 4 : 0);
        return have_ >= needed;
    }
    std::uint64_t payloadLength() const {
        const unsigned short7 = header_[1] & 0x7f;
        if (short7 < 126) {
            return short7;
        }
        std::uint64_t length = 0;
        for (unsigned i = 0; i < (short7 == 126 ? 2u : 8u); ++i) {
            // The extended length comes highest byte first: 0x01 0x00 gives 256.
            length = length << 8 | header_[2 + i];
        }
        return length;
    }
    // Ends a message when its last data frame is through. After a fragment or a control frame
    // message_ stays, so that a later continuation is added to it.
    void frameDone() {
        if (data_ && fin_) {
            message_ = 0;
        }
    }

    bool inRequest_ = true;
    bool websocket_ = false;
    // How much of a request's closing empty line has matched, 0 to 3 between bytes; 4 is turned
    // back to 0 at once.
    unsigned matched_ = 0;
    unsigned char header_[14] = {};
    unsigned have_ = 0;
    // Bytes of the present frame still to come. While this is above zero, what is read is payload
    // and not a header.
    std::uint64_t payloadLeft_ = 0;
    // Payload announced for the present message so far, over its fragments, with control frames
    // left out.
    std::uint64_t message_ = 0;
    bool fin_ = false;
    bool data_ = false;
};

} // namespace

} // namespace feldora

// Streams between the WebSocket library and a TLS connection that count what passes and hold what
// is read to the connection's limits. Both stay pollable, as the library needs.
struct FeldoraTallyInput {
    // The parent instance has to be the first member, as GObject uses one pointer for both.
    GInputStream parent;
    GInputStream* base;
    // Keeps the TLS connection itself alive. The simple stream given to the library holds just the
    // two wrappers, and a GIOStream closes when its last reference goes, which would cut off the
    // base streams.
    GIOStream* owner;
    // A pointer to a shared_ptr, since GObject hands out zeroed memory and runs no C++
    // constructors or destructors: tallied() makes it with new and finalize deletes it.
    std::shared_ptr<feldora::Tally>* tally;
};
struct FeldoraTallyInputClass {
    GInputStreamClass parent_class;
};
struct FeldoraTallyOutput {
    GOutputStream parent;
    GOutputStream* base;
    GIOStream* owner;
    std::shared_ptr<feldora::Tally>* tally;
};
struct FeldoraTallyOutputClass {
    GOutputStreamClass parent_class;
};

static void feldora_tally_input_pollable_init(GPollableInputStreamInterface* iface);
static void feldora_tally_output_pollable_init(GPollableOutputStreamInterface* iface);

// The pollable interface lets the library read and write from the main loop without blocking. The
// macros name the two interface init functions, which is why those are declared above.
G_DEFINE_TYPE_WITH_CODE(FeldoraTallyInput, feldora_tally_input, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM,
                                              feldora_tally_input_pollable_init))
G_DEFINE_TYPE_WITH_CODE(FeldoraTallyOutput, feldora_tally_output, G_TYPE_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_OUTPUT_STREAM,
                                              feldora_tally_output_pollable_init))

namespace {

FeldoraTallyInput* tallyInput(gpointer stream) {
    return reinterpret_cast<FeldoraTallyInput*>(stream);
}
FeldoraTallyOutput* tallyOutput(gpointer stream) {
    return reinterpret_cast<FeldoraTallyOutput*>(stream);
}

// Both ways of reading end here, so bytes are counted once, after the base stream has delivered
// them and before the library sees them. End of stream (0) and errors (-1) pass unchanged, with
// the error the base stream set. A broken limit turns a good read into an error carrying the text
// from the tally.
gssize checkedRead(FeldoraTallyInput* self, void* buffer, gssize got, GError** error) {
    if (got > 0 && !(*self->tally)->take(static_cast<const unsigned char*>(buffer), gsize(got))) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE, (*self->tally)->broken.c_str());
        return -1;
    }
    return got;
}

gssize tallyRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    auto* self = tallyInput(stream);
    // The read happens while the arguments are worked out, so buffer is filled by the time
    // checkedRead looks at it.
    return checkedRead(self, buffer, g_input_stream_read(self->base, buffer, count, cancellable, error),
                       error);
}

gboolean tallyCloseInput(GInputStream* stream, GCancellable* cancellable, GError** error) {
    return g_input_stream_close(tallyInput(stream)->base, cancellable, error);
}

// Undoes what tallied() took: the two references and the heap-made shared_ptr. The parent class's
// finalize has to come last.
void tallyInputFinalize(GObject* object) {
    auto* self = tallyInput(object);
    g_object_unref(self->base);
    g_object_unref(self->owner);
    delete self->tally;
    G_OBJECT_CLASS(feldora_tally_input_parent_class)->finalize(object);
}

// Counts what the base stream really took: when 4096 of 10000 bytes are written, 4096 are added,
// and the caller offers the rest again. An error (-1) adds nothing.
gssize tallyWrite(GOutputStream* stream, const void* buffer, gsize count, GCancellable* cancellable,
                  GError** error) {
    auto* self = tallyOutput(stream);
    const gssize put = g_output_stream_write(self->base, buffer, count, cancellable, error);
    if (put > 0) {
        (*self->tally)->written += gsize(put);
    }
    return put;
}

gboolean tallyFlush(GOutputStream* stream, GCancellable* cancellable, GError** error) {
    return g_output_stream_flush(tallyOutput(stream)->base, cancellable, error);
}

gboolean tallyCloseOutput(GOutputStream* stream, GCancellable* cancellable, GError** error) {
    return g_output_stream_close(tallyOutput(stream)->base, cancellable, error);
}

void tallyOutputFinalize(GObject* object) {
    auto* self = tallyOutput(object);
    g_object_unref(self->base);
    g_object_unref(self->owner);
    delete self->tally;
    G_OBJECT_CLASS(feldora_tally_output_parent_class)->finalize(object);
}

} // namespace

// Nothing to set up: the instances start out zeroed, and tallied() fills their fields right after
// g_object_new.
static void feldora_tally_input_init(FeldoraTallyInput*) {}
static void feldora_tally_output_init(FeldoraTallyOutput*) {}

// The asynchronous calls are not replaced: GInputStream's defaults for them build on the pollable
// interface or on read_fn, so their bytes reach the tally as well.
static void feldora_tally_input_class_init(FeldoraTallyInputClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tallyInputFinalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = tallyRead;
    G_INPUT_STREAM_CLASS(klass)->close_fn = tallyCloseInput;
}

static void feldora_tally_output_class_init(FeldoraTallyOutputClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tallyOutputFinalize;
    G_OUTPUT_STREAM_CLASS(klass)->write_fn = tallyWrite;
    G_OUTPUT_STREAM_CLASS(klass)->flush = tallyFlush;
    G_OUTPUT_STREAM_CLASS(klass)->close_fn = tallyCloseOutput;
}

static void feldora_tally_input_pollable_init(GPollableInputStreamInterface* iface) {
    // The wrapper can be polled when its base can. The type is tested first, because the second
    // call needs a pollable stream.
    iface->can_poll = [](GPollableInputStream* stream) -> gboolean {
        auto* base = tallyInput(stream)->base;
        return G_IS_POLLABLE_INPUT_STREAM(base) &&
               g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(base));
    };
    iface->is_readable = [](GPollableInputStream* stream) -> gboolean {
        return g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(tallyInput(stream)->base));
    };
    // The base's source becomes a child of one made for the wrapper, so the callback gets the
    // wrapper as its stream and not the base. The cancellable goes to the outer source alone, and
    // base can be released once the outer source holds it.
    iface->create_source = [](GPollableInputStream* stream, GCancellable* cancellable) -> GSource* {
        GSource* base =
            g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(tallyInput(stream)->base), nullptr);
        GSource* source = g_pollable_source_new_full(stream, base, cancellable);
        g_source_unref(base);
        return source;
    };
    // This hook gets no cancellable, as GLib's public call has checked it before coming here. When
    // the base would block, its -1 passes through checkedRead uncounted.
    iface->read_nonblocking = [](GPollableInputStream* stream, void* buffer, gsize count,
                                 GError** error) -> gssize {
        auto* self = tallyInput(stream);
        return checkedRead(self, buffer,
                           g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(self->base),
                                                                    buffer, count, nullptr, error),
                           error);
    };
}

static void feldora_tally_output_pollable_init(GPollableOutputStreamInterface* iface) {
    iface->can_poll = [](GPollableOutputStream* stream) -> gboolean {
        auto* base = tallyOutput(stream)->base;
        return G_IS_POLLABLE_OUTPUT_STREAM(base) &&
               g_pollable_output_stream_can_poll(G_POLLABLE_OUTPUT_STREAM(base));
    };
    iface->is_writable = [](GPollableOutputStream* stream) -> gboolean {
        return g_pollable_output_stream_is_writable(G_POLLABLE_OUTPUT_STREAM(tallyOutput(stream)->base));
    };
    // Nested like the input's source: the callback must get the wrapper, or the library would
    // write to the base and go round the counting.
    iface->create_source = [](GPollableOutputStream* stream, GCancellable* cancellable) -> GSource* {
        GSource* base = g_pollable_output_stream_create_source(
            G_POLLABLE_OUTPUT_STREAM(tallyOutput(stream)->base), nullptr);
        GSource* source = g_pollable_source_new_full(stream, base, cancellable);
        g_source_unref(base);
        return source;
    };
    // Counts as tallyWrite does. Both ways of writing must add to written, or queuedBytes and
    // onPump would take bytes for waiting that have long gone out.
    iface->write_nonblocking = [](GPollableOutputStream* stream, const void* buffer, gsize count,
                                  GError** error) -> gssize {
        auto* self = tallyOutput(stream);
        const gssize put = g_pollable_output_stream_write_nonblocking(G_POLLABLE_OUTPUT_STREAM(self->base),
                                                                      buffer, count, nullptr, error);
        if (put > 0) {
            (*self->tally)->written += gsize(put);
        }
        return put;
    };
}

namespace feldora {

namespace {

// `tls`'s streams wrapped in tally streams, as one stream for the WebSocket library.
GIOStream* tallied(GIOStream* tls, const std::shared_ptr<Tally>& tally) {
    // Both directions share the one Tally, so the link and the server find reading and writing in
    // one place. The wrappers take references of their own; the caller keeps its reference to tls
    // and gets a new one to the result.
    auto* in = tallyInput(g_object_new(feldora_tally_input_get_type(), nullptr));
    in->base = G_INPUT_STREAM(g_object_ref(g_io_stream_get_input_stream(tls)));
    in->owner = G_IO_STREAM(g_object_ref(tls));
    in->tally = new std::shared_ptr<Tally>(tally);
    auto* out = tallyOutput(g_object_new(feldora_tally_output_get_type(), nullptr));
    out->base = G_OUTPUT_STREAM(g_object_ref(g_io_stream_get_output_stream(tls)));
    out->owner = G_IO_STREAM(g_object_ref(tls));
    out->tally = new std::shared_ptr<Tally>(tally);
    // The simple stream takes its own references to both wrappers, so the ones from g_object_new
    // are given back.
    GIOStream* both = g_simple_io_stream_new(G_INPUT_STREAM(in), G_OUTPUT_STREAM(out));
    g_object_unref(in);
    g_object_unref(out);
    return both;
}

// One TCP connection to the server, from its accept until its socket is freed.
struct Incoming {
    GSocketConnection* tcp = nullptr; // weakly referenced; strongly while `held`
    bool held = true;
    std::string address; // "192.168.1.20"
    // Finds this connection again in onWebSocket, where the HTTP server gives a remote address and
    // not the socket.
    std::string key;     // "192.168.1.20:51234"
    std::shared_ptr<Tally> tally = std::make_shared<Tally>();
    // Cancelled in end(), which makes a running handshake finish early and brings onHandshake
    // about.
    GCancellable* cancel = g_cancellable_new();
    // Waits for the first bytes; null once they have come or the connection has ended.
    GSource* readable = nullptr;
    // Source id of the time limit in force: first for the handshake, then for being admitted. Zero
    // means none.
    guint deadline = 0;
    // While set, end() leaves the reference to tcp in place, and onHandshake gives it back.
    bool handshaking = false;
    bool upgraded = false; // a WebSocket link was made of it
    bool ended = false;

    // Takes down the sources, as they carry a raw pointer to this object. tcp is left alone,
    // because it may be freed by now.
    ~Incoming() {
        stopDeadline();
        if (readable) {
            g_source_destroy(readable);
            g_source_unref(readable);
        }
        g_object_unref(cancel);
    }
    void stopDeadline() {
        if (deadline) {
            g_source_remove(deadline);
            deadline = 0;
        }
    }
    // Whether it counts against the limits on strangers. A connection leaves the count as soon as
    // end() marks it, even if its socket lives on for a handshake, and that lets makeRoom come to
    // an end.
    bool stranger() const { return !tally->admitted && !ended; }
    // Ends the connection at once. The socket is shut down rather than closed: a TLS handshake on a
    // worker thread may still be using it; it is freed with its last reference.
    void end() {
        if (ended) {
            return;
        }
        ended = true;
        stopDeadline();
        g_cancellable_cancel(cancel);
        if (readable) {
            g_source_destroy(readable);
            g_source_unref(readable);
            readable = nullptr;
        }
        // This also works after the HTTP server has taken the connection over: held is false then,
        // so no reference is given back, but the server's streams fail and it lets go by itself.
        g_socket_shutdown(g_socket_connection_get_socket(tcp), TRUE, TRUE, nullptr);
        if (held && !handshaking) {
            // Cleared before the reference goes. onGone runs inside g_object_unref and may drop
            // the last shared_ptr to this object, so no member may be touched after it.
            held = false;
            g_object_unref(tcp); // may free this (see SoupServerImpl::onGone)
        }
    }
};

// Makes the texts for Incoming's address and key. An IPv6 host gets no brackets, so the form with
// a port is for comparing and not for parsing. An address that is not an internet one gives "?".
std::string addressText(GSocketAddress* address, bool withPort) {
    if (!G_IS_INET_SOCKET_ADDRESS(address)) {
        return "?";
    }
    auto* inet = G_INET_SOCKET_ADDRESS(address);
    char* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
    std::string text = host;
    g_free(host);
    if (withPort) {
        text += ':';
        text += std::to_string(g_inet_socket_address_get_port(inet));
    }
    return text;
}

class SoupLink : public WebSocketLink {
public:
    // Takes over the caller's reference to connection, which the destructor gives back. incoming
    // is set for a server's link and null for a client's; without it there is no tally, so admit()
    // does nothing and the pump does not wait for the network.
    SoupLink(SoupWebsocketConnection* connection, std::string peer, std::size_t maxIncoming,
             std::shared_ptr<Incoming> incoming = nullptr)
        : connection_(connection), peer_(std::move(peer)), lastHeard_(g_get_monotonic_time()),
          incoming_(std::move(incoming)) {
        maxIncoming_ = maxIncoming;
        // The library holds incoming payloads to this size. The sum of a large text sent in pieces
        // is checked in onMessage, against maxIncoming_.
        soup_websocket_connection_set_max_incoming_payload_size(connection_, maxIncoming);
        // Pings bring pongs, and those keep lastHeard_ moving on a link whose other side has
        // nothing to say.
        soup_websocket_connection_set_keepalive_interval(connection_, kPingSeconds);
        handlers_[0] = g_signal_connect(connection_, "message", G_CALLBACK(onMessage), this);
        handlers_[1] = g_signal_connect(connection_, "closed", G_CALLBACK(onClosed), this);
        handlers_[2] = g_signal_connect(connection_, "pong", G_CALLBACK(onPong), this);
        handlers_[3] = g_signal_connect(connection_, "error", G_CALLBACK(onError), this);
    }

    // The handlers go before the close, so that closing cannot call back into a link being
    // destroyed. The pump goes too, as it holds a raw pointer to this.
    ~SoupLink() override {
        if (pump_) {
            g_source_remove(pump_);
        }
        for (gulong h : handlers_) {
            g_signal_handler_disconnect(connection_, h);
        }
        if (soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
            soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        }
        g_object_unref(connection_);
    }

    void setEvents(Events events) override { events_ = std::move(events); }

    // A small text goes straight out while nothing waits. Behind waiting pieces even a small one
    // has to queue, or it would overtake them. bytesSent_ is added in the overload that takes the
    // text in the end, so it counts once.
    void send(const std::string& text) override {
        if (text.size() > kPieceSize || !pieces_.empty()) {
            send(std::make_shared<const std::string>(text));
        } else if (isOpen()) {
            bytesSent_ += text.size();
            sendNow(text);
        }
    }

    void send(std::shared_ptr<const std::string> text) override {
        if (!isOpen()) {
            return;
        }
        bytesSent_ += text->size();
        // A large text goes in pieces, a few per turn of the main loop, so that copying it into
        // frames never holds up the loop; what is sent after it waits behind it.
        pieces_.push_back({std::move(text), 0});
        // One pump at a time is enough: one already set reaches this text in its turn.
        if (!pump_) {
            pump_ = g_idle_add_full(G_PRIORITY_DEFAULT, onPump, this, nullptr);
        }
    }

    void sendNow(const std::string& text) {
        handed_ += text.size() + headerSize(text.size());
        // A text frame must be UTF-8 without NUL; anything else goes as a binary frame that is no
        // piece ('!' first), which the other side refuses as no message of ours.
        if (text.find('\0') == std::string::npos &&
            g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
            soup_websocket_connection_send_text(connection_, text.c_str());
        } else {
            const std::string frame = '!' + text;
            soup_websocket_connection_send_binary(connection_, frame.data(), frame.size());
        }
    }

    void close(const std::string& reason) override {
        if (isOpen()) {
            // What waits in pieces goes first (a refusal may wait behind a welcome).
            while (!pieces_.empty()) {
                // There is no waiting for the network here: the largest budget makes frames of the
                // whole queue in this turn.
                sendPieces(std::size_t(-1));
            }
            // Kept for onClosed, which then reports this reason and not the bare close code.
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

    // Lifts the limits on bytes and time, and takes the connection out of the strangers that
    // makeRoom may end. The limit on message size stays. A client's link has no Incoming and so
    // nothing to lift.
    void admit() override {
        if (incoming_) {
            incoming_->tally->admitted = true;
            incoming_->stopDeadline();
        }
    }

    // Counts what waits in pieces and, for a server's link, the frames handed to the library but
    // not yet written. Of a 600 KiB text with 256 KiB made into frames, 344 KiB still wait in
    // pieces.
    std::uint64_t queuedBytes() const override {
        std::uint64_t waiting = 0;
        for (const Piece& p : pieces_) {
            waiting += p.text->size() - p.sent;
        }
        if (!incoming_) {
            return waiting;
        }
        const std::uint64_t written = incoming_->tally->written;
        // written also counts HTTP replies and pings and can exceed handed_; the test keeps the
        // unsigned difference from wrapping round.
        return waiting + (handed_ > written ? handed_ - written : 0);
    }

private:
    // A text over kPieceSize travels as binary frames of at most that size, each led by one byte:
    // '+' more follows, '=' the last. The other side puts them together (up to its limit).
    static constexpr std::size_t kPieceSize = 256u << 10;
    // Bytes made into frames per turn of the main loop, and what may wait in the WebSocket's own
    // queue before the next pieces are made. The connection writes (and encrypts) its queue in one
    // turn for as long as the socket takes it, so what waits there is what one turn may cost the
    // master's windows: four megabytes made a welcome's longest turn 15 ms, one makes it 13.
    static constexpr std::size_t kPiecesPerTurn = 256u << 10;
    static constexpr std::uint64_t kQueuedBeforeMore = 1u << 20;
    struct Piece {
        std::shared_ptr<const std::string> text;
        // Bytes of the text already made into frames; the next piece starts here.
        std::size_t sent = 0;
    };

    // Makes one turn's worth of frames and arranges the next turn. That may be an idle source or a
    // timer, so a fresh source is made for it, its id goes into pump_, and the present one ends by
    // its return value. What still waits on a closed link is dropped.
    static gboolean onPump(gpointer data) {
        auto* self = static_cast<SoupLink*>(data);
        if (!self->isOpen()) {
            self->pieces_.clear();
            self->pump_ = 0;
            return G_SOURCE_REMOVE;
        }
        // Once the network is more than 1 MiB behind, no further frames are made. A slow reader's
        // backlog then stays in pieces_, where the texts are shared and not yet copied. A client's
        // link has no tally and skips this wait.
        if (self->incoming_ && self->handed_ > self->incoming_->tally->written + kQueuedBeforeMore) {
            // The network has not taken what was made: later (every 2 ms).
            self->pump_ = g_timeout_add(2, onPump, self);
            return G_SOURCE_REMOVE;
        }
        self->sendPieces(kPiecesPerTurn);
        if (self->pieces_.empty()) {
            self->pump_ = 0;
            return G_SOURCE_REMOVE;
        }
        // Default priority rather than idle priority: the pieces take turns with the loop's other
        // events instead of waiting until there are none.
        self->pump_ = g_idle_add_full(G_PRIORITY_DEFAULT, onPump, self, nullptr);
        return G_SOURCE_REMOVE;
    }

    // Makes frames of the pieces waiting, about `budget` bytes of them.
    void sendPieces(std::size_t budget) {
        // The budget is tested before a frame is made, so a turn can go over it by less than one
        // piece: with 200 KiB made, another piece of 256 KiB still goes.
        std::size_t made = 0;
        while (!pieces_.empty() && made < budget) {
            Piece& p = pieces_.front();
            // This one was queued for the sake of order: a text that fits one piece goes out as an
            // ordinary message without a lead byte.
            if (p.sent == 0 && p.text->size() <= kPieceSize) {
                sendNow(*p.text);
                made += p.text->size();
                pieces_.pop_front();
                continue;
            }
            // A text of 600 KiB goes as 256 KiB with '+', 256 KiB with '+' and 88 KiB with '=',
            // one lead byte added to each. The frames are binary because a cut may fall inside a
            // UTF-8 character, which a text frame must not contain.
            const std::size_t size = std::min(kPieceSize, p.text->size() - p.sent);
            const bool last = p.sent + size == p.text->size();
            std::string frame;
            frame.reserve(size + 1);
            frame += last ? '=' : '+';
            frame.append(*p.text, p.sent, size);
            soup_websocket_connection_send_binary(connection_, frame.data(), frame.size());
            // The lead byte and the frame header are counted in, as they pass the tally stream
            // too.
            handed_ += frame.size() + headerSize(frame.size());
            p.sent += size;
            made += size;
            if (last) {
                // p refers into the queue and is gone after this, so it must not be used again in
                // this round.
                pieces_.pop_front();
            }
        }
    }

    // A server's frame header on the wire (the sizes handed and written are compared).
    static std::uint64_t headerSize(std::size_t payload) {
        // A server's frames carry no mask key, so the header takes 2 bytes for payloads up to 125,
        // 4 up to 65535 and 10 above that.
        return 2 + (payload < 126 ? 0 : payload < 65536 ? 2 : 8);
    }

    // Hands on a text frame as it is and collects pieces until the one led by '='. A binary frame
    // with another first byte, or with no bytes, reaches the handler as an empty text.
    static void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
        auto* self = static_cast<SoupLink*>(data);
        self->lastHeard_ = g_get_monotonic_time();
        std::string text;
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
        if (type == SOUP_WEBSOCKET_DATA_TEXT) {
            text.assign(bytes ? bytes : "", size);
        } else if (bytes && size > 0 && (bytes[0] == '+' || bytes[0] == '=')) {
            // A piece of a large text.
            if (self->assembling_.size() + size - 1 > self->maxIncoming_) {
                // One piece may keep to the limit while the sum does not: with a limit of 1000,
                // 600 bytes held and 500 more are refused before the new ones are kept.
                self->close("Nachricht zu groß");
                return;
            }
            self->assembling_.append(bytes + 1, size - 1);
            if (bytes[0] == '+') {
                return;
            }
            // Takes the finished text and leaves assembling_ empty for the next large one.
            text = std::exchange(self->assembling_, {});
        }
        if (self->events_.message) {
            // The handler may close and free the link: it is called last.
            auto handler = self->events_.message;
            // Called through a copy: if the link is freed in there, events_ goes with it, and the
            // stored function would be destroyed while it runs.
            handler(std::move(text));
        }
    }

    static void onPong(SoupWebsocketConnection*, GBytes*, gpointer data) {
        static_cast<SoupLink*>(data)->lastHeard_ = g_get_monotonic_time();
    }

    // The library reports an error before it closes the connection; the text is kept until
    // onClosed can pass it on.
    static void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
        static_cast<SoupLink*>(data)->lastError_ = error->message;
    }

    // Picks the most telling reason: a broken limit, then the text kept by onError or close(),
    // then what the other side said, and last the bare close code.
    static void onClosed(SoupWebsocketConnection* connection, gpointer data) {
        auto* self = static_cast<SoupLink*>(data);
        std::string why = self->lastError_;
        if (self->incoming_ && !self->incoming_->tally->broken.empty()) {
            why = self->incoming_->tally->broken;
        }
        if (why.empty()) {
            const char* said = soup_websocket_connection_get_close_data(connection);
            why = said && *said
                      ? said
                      : "geschlossen (" +
                            std::to_string(soup_websocket_connection_get_close_code(connection)) + ")";
        }
        if (self->events_.closed) {
            // Taken out, and the events cleared, before the call: the owner hears of the close
            // once and gets no message after it, and the handler may free the link.
            auto handler = std::move(self->events_.closed);
            self->events_ = {};
            handler(std::move(why));
        }
    }

    SoupWebsocketConnection* connection_;
    std::string peer_;
    std::int64_t lastHeard_;
    // Bytes of the texts given to send(), without headers or lead bytes and whether or not they
    // are on the wire yet.
    std::uint64_t bytesSent_ = 0;
    // Bytes handed to the library with their frame headers, to be compared with the tally's
    // written.
    std::uint64_t handed_ = 0;
    std::size_t maxIncoming_ = 0;
    std::string assembling_; // pieces of a large text so far
    std::deque<Piece> pieces_;
    guint pump_ = 0;
    std::shared_ptr<Incoming> incoming_; // a server's link: its connection's limits and counts
    std::string lastError_;
    Events events_;
    gulong handlers_[4] = {};
};

// The server takes each TCP connection itself and hands it to the HTTP server only after TLS, so
// that strangers are held to their limits from the first byte: a silent connection never gets a
// TLS handshake (which waits on a worker thread), a slow one is ended after handshakeSeconds.
class SoupServerImpl : public WebSocketServer {
public:
    // Shuts down from the outside in: no more answers, no new connections, then the connections
    // still listed, and last the HTTP server, which may still hold some of them.
    ~SoupServerImpl() override {
        alive_.reset(); // answers still to come are dropped
        if (service_) {
            g_socket_service_stop(service_);
            g_socket_listener_close(G_SOCKET_LISTENER(service_));
            g_signal_handlers_disconnect_by_data(service_, this);
            g_object_unref(service_);
        }
        // The list is moved out first, so the loop does not depend on a member that changes.
        // Without the weak reference onGone is not called for a server that is gone, and with the
        // data cleared a handshake still running finds no server when it finishes and drops its
        // connection.
        for (auto& in : std::exchange(incoming_, {})) {
            g_object_weak_unref(G_OBJECT(in->tcp), onGone, this);
            g_object_set_data(G_OBJECT(in->tcp), "feldora-server", nullptr);
            in->end();
        }
        if (server_) {
            soup_server_disconnect(server_);
            g_object_unref(server_);
        }
        if (certificate_) {
            g_object_unref(certificate_);
        }
    }

    void serveHttp(HttpHandler handler) override { http_ = std::move(handler); }

    // Sets up the certificate, the HTTP server and the listening socket, in that order. The HTTP
    // server does not listen itself; onHandshake feeds it connections. A failure sets error and
    // returns false, and the destructor frees what was made by then.
    bool listen(const std::string& address, int port, const std::string& certFile, const std::string& keyFile,
                const WebSocketLimits& limits, Accepted accepted, std::string& error) override {
        GError* failure = nullptr;
        certificate_ = g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &failure);
        if (!certificate_) {
            error = failure->message;
            g_error_free(failure);
            return false;
        }
        limits_ = limits;
        accepted_ = std::move(accepted);
        server_ = soup_server_new(nullptr, nullptr);
        // Frames travel as they are: a compressed one could grow past every limit when unpacked,
        // and packing a large state would hold up the main loop.
        soup_server_remove_websocket_extension(server_, SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
        // The path has to match the one SoupWebSocketDriver::connect asks for. The handler below,
        // added without a path, serves the rest.
        soup_server_add_websocket_handler(server_, "/feldora", nullptr, nullptr, onWebSocket, this, nullptr);
        soup_server_add_handler(server_, nullptr, onHttp, this, nullptr);
        service_ = g_socket_service_new();
        GSocketListener* listener = G_SOCKET_LISTENER(service_);
        // Has to come before a socket is added, as GLib applies the backlog when it starts
        // listening on one.
        g_socket_listener_set_backlog(listener, 64);
        bool listening = false;
        if (address.empty()) {
            if (port == 0) {
                // GLib picks a free port and returns it, or returns 0 with failure set.
                port_ = g_socket_listener_add_any_inet_port(listener, nullptr, &failure);
                listening = port_ != 0;
            } else {
                listening = g_socket_listener_add_inet_port(listener, guint16(port), nullptr, &failure);
                port_ = port;
            }
        } else {
            GInetAddress* inet = g_inet_address_new_from_string(address.c_str());
            if (!inet) {
                error = "Ungültige Adresse: " + address;
                return false;
            }
            // Port 0 works here too: effective then holds the port the system chose.
            GSocketAddress* where = g_inet_socket_address_new(inet, guint16(port));
            g_object_unref(inet);
            GSocketAddress* effective = nullptr;
            listening = g_socket_listener_add_address(listener, where, G_SOCKET_TYPE_STREAM,
                                                      G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &failure);
            g_object_unref(where);
            if (effective) {
                port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
                g_object_unref(effective);
            }
        }
        if (!listening) {
            error = failure ? failure->message : "Port nicht verfügbar";
            if (failure) {
                g_error_free(failure);
            }
            port_ = 0;
            return false;
        }
        g_signal_connect(service_, "incoming", G_CALLBACK(onIncoming), this);
        g_socket_service_start(service_);
        return true;
    }

    int port() const override { return port_; }

    std::size_t strangers() const override {
        return std::size_t(
            std::count_if(incoming_.begin(), incoming_.end(), [](const auto& in) { return in->stranger(); }));
    }

private:
    // The connection is lent for the length of the signal, so take() needs a reference of its own
    // to keep it. TRUE stops further handlers of the signal.
    static gboolean onIncoming(GSocketService*, GSocketConnection* tcp, GObject*, gpointer data) {
        static_cast<SoupServerImpl*>(data)->take(tcp);
        return TRUE;
    }

    // Enters a new connection in the list and sets its first time limit. One without a remote
    // address is not kept, as it could be neither counted by address nor found again.
    void take(GSocketConnection* tcp) {
        GSocketAddress* remote = g_socket_connection_get_remote_address(tcp, nullptr);
        if (!remote) {
            return;
        }
        auto in = std::make_shared<Incoming>();
        in->address = addressText(remote, false);
        in->key = addressText(remote, true);
        g_object_unref(remote);
        // Room for the newcomer: the oldest strangers from its address, then from anywhere, go.
        makeRoom([&](const Incoming& other) { return other.address == in->address; },
                 limits_.strangersPerAddress);
        // Comes after the limit per address, so that a crowd from one address first costs
        // connections of its own. The newcomer is not in the list yet and cannot be picked.
        makeRoom([](const Incoming&) { return true; }, limits_.strangers);
        in->tcp = G_SOCKET_CONNECTION(g_object_ref(tcp));
        in->tally->maxMessage = limits_.maxMessage;
        in->tally->strangerBytes = limits_.strangerBytes;
        incoming_.push_back(in);
        g_object_weak_ref(G_OBJECT(tcp), onGone, this);
        // A raw pointer will do for both sources, since end() and ~Incoming take them down.
        Incoming* raw = in.get();
        in->deadline = g_timeout_add_seconds(limits_.handshakeSeconds, onLate, raw);
        // The handshake starts when the other side has said something.
        in->readable = g_socket_create_source(g_socket_connection_get_socket(tcp), G_IO_IN, in->cancel);
        g_source_set_callback(in->readable,
                              G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer data) -> gboolean {
                                  auto* in = static_cast<Incoming*>(data);
                                  // The source ends by its return value, so its reference is given
                                  // back and the pointer cleared here. That has to come before
                                  // startHandshake, which may free in.
                                  g_source_unref(std::exchange(in->readable, nullptr));
                                  startHandshake(in);
                                  return G_SOURCE_REMOVE;
                              }),
                              raw, nullptr);
        g_source_attach(in->readable, nullptr);
        // Leads the static callbacks back to the server; the server's destructor clears it.
        g_object_set_data(G_OBJECT(tcp), "feldora-server", this);
    }

    // Ends strangers until fewer than limit are left, which makes room for one more: with a limit
    // of 8 and 8 present, one goes, and 7 plus the newcomer make 8. Entries are appended, so the
    // first match is the oldest. end() may erase from the list, so the search starts over after
    // it.
    template <typename Which> void makeRoom(Which which, std::size_t limit) {
        for (;;) {
            std::size_t count = 0;
            Incoming* oldest = nullptr;
            for (const auto& other : incoming_) {
                if (other->stranger() && which(*other)) {
                    ++count;
                    oldest = oldest ? oldest : other.get();
                }
            }
            if (count < limit || !oldest) {
                return;
            }
            oldest->end();
        }
    }

    // The id is cleared first: this source is removed by its return value, and end() would
    // otherwise try to remove it as well.
    static gboolean onLate(gpointer data) {
        auto* in = static_cast<Incoming*>(data);
        in->deadline = 0;
        in->end();
        return G_SOURCE_REMOVE;
    }

    // Wraps the socket in a TLS server connection and starts its handshake. Without a server or a
    // TLS connection, the incoming one is ended, and in may be freed by that.
    static void startHandshake(Incoming* in) {
        auto* self = static_cast<SoupServerImpl*>(g_object_get_data(G_OBJECT(in->tcp), "feldora-server"));
        GError* failure = nullptr;
        GIOStream* tls =
            self ? g_tls_server_connection_new(G_IO_STREAM(in->tcp), self->certificate_, &failure) : nullptr;
        if (!tls) {
            if (failure) {
                g_error_free(failure);
            }
            in->end();
            return;
        }
        // Set before the call, so that an end() in the meantime leaves tcp to onHandshake. The
        // released holder keeps the Incoming alive until then, and onHandshake also gives back the
        // reference to tls.
        in->handshaking = true;
        g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, in->cancel, onHandshake,
                                         self->find(in).release());
    }

    // A holder of the incoming connection, for a callback that may outlive its place in the list.
    std::unique_ptr<std::shared_ptr<Incoming>> find(Incoming* in) {
        for (const auto& other : incoming_) {
            if (other.get() == in) {
                return std::make_unique<std::shared_ptr<Incoming>>(other);
            }
        }
        // Not in the list: the holder is empty, and onHandshake then just drops the TLS stream.
        return std::make_unique<std::shared_ptr<Incoming>>();
    }

    // Called back whether the handshake worked, failed or was cancelled. The holder is taken over
    // at once, so that it is freed on whichever way out.
    static void onHandshake(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Incoming>> holder(static_cast<std::shared_ptr<Incoming>*>(data));
        GIOStream* tls = G_IO_STREAM(source);
        const bool shook = g_tls_connection_handshake_finish(G_TLS_CONNECTION(tls), result, nullptr);
        std::shared_ptr<Incoming> in = *holder;
        if (!in) {
            g_object_unref(tls);
            return;
        }
        in->handshaking = false;
        auto* self = static_cast<SoupServerImpl*>(g_object_get_data(G_OBJECT(in->tcp), "feldora-server"));
        const GTlsProtocolVersion version = g_tls_connection_get_protocol_version(G_TLS_CONNECTION(tls));
        // Unknown is let through, as a TLS backend may be unable to tell the version. GLib's
        // values for TLS rise with the version, so the comparison takes in 1.3 as well.
        const bool recent =
            version == G_TLS_PROTOCOL_VERSION_UNKNOWN || version >= G_TLS_PROTOCOL_VERSION_TLS_1_2;
        if (!shook || !recent || !self || in->ended) {
            g_object_unref(tls);
            // Ended during the handshake, the connection was kept for it: now it goes.
            in->ended = false;
            // With ended reset this call does its work even after an earlier one, and with
            // handshaking off it gives back the reference to tcp. If the entry is still listed,
            // onGone then removes it.
            in->end();
            return;
        }
        in->stopDeadline();
        // The time limit starts over, this time for being admitted: SoupLink::admit stops it,
        // otherwise onLate ends the connection.
        in->deadline = g_timeout_add_seconds(self->limits_.admitSeconds, onLate, in.get());
        GIOStream* both = tallied(tls, in->tally);
        GSocketAddress* local = g_socket_connection_get_local_address(in->tcp, nullptr);
        GSocketAddress* remote = g_socket_connection_get_remote_address(in->tcp, nullptr);
        // The remote address given here comes back in onWebSocket, where it is made into the key
        // that finds this entry.
        const bool taken =
            local && remote && soup_server_accept_iostream(self->server_, both, local, remote, nullptr);
        if (local) {
            g_object_unref(local);
        }
        if (remote) {
            g_object_unref(remote);
        }
        g_object_unref(both);
        g_object_unref(tls);
        if (!taken) {
            in->end();
            return;
        }
        // From here the HTTP server holds the connection.
        in->held = false;
        // The HTTP server now holds the tally streams, these hold the TLS connection, and that
        // holds tcp. When the server lets go, the chain is freed down to tcp, and onGone takes the
        // entry out of the list.
        g_object_unref(in->tcp);
    }

    // The socket of an incoming connection was freed.
    static void onGone(gpointer data, GObject* gone) {
        // gone is compared as an address and not used, as the object is being taken down. A link
        // may still hold the Incoming, whose tcp now points nowhere; ended makes a later end()
        // return before touching it.
        auto* self = static_cast<SoupServerImpl*>(data);
        auto& list = self->incoming_;
        auto it = std::find_if(list.begin(), list.end(),
                               [gone](const auto& in) { return G_OBJECT(in->tcp) == gone; });
        if (it != list.end()) {
            std::shared_ptr<Incoming> in = std::move(*it);
            list.erase(it);
            in->held = false;
            in->ended = true;
            in->stopDeadline();
        }
    }

    static void onWebSocket(SoupServer*, SoupServerMessage* message, const char*,
                            SoupWebsocketConnection* connection, gpointer data) {
        auto* self = static_cast<SoupServerImpl*>(data);
        const std::string key = addressText(soup_server_message_get_remote_address(message), true);
        std::shared_ptr<Incoming> in;
        for (const auto& other : self->incoming_) {
            // A port number can come back while an older entry is still listed, so ended and
            // already upgraded ones are passed over.
            if (other->key == key && !other->upgraded && !other->ended) {
                in = other;
                break;
            }
        }
        if (!in) {
            // Without an entry there are no limits to hold the link to, so it is refused.
            soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, nullptr);
            return;
        }
        in->upgraded = true;
        // From here the tally follows frames. Without this it would go on looking for the ends of
        // requests and measure no messages.
        in->tally->upgraded();
        const char* host = soup_server_message_get_remote_host(message);
        // The library lends the connection for this call, while SoupLink gives back a reference
        // when it is destroyed, so one is taken for it.
        g_object_ref(connection);
        auto link =
            std::make_unique<SoupLink>(connection, host ? host : in->address, self->limits_.maxMessage, in);
        // With nobody to take it, the link is destroyed on return, and its destructor closes the
        // connection.
        if (self->accepted_) {
            self->accepted_(std::move(link));
        }
    }

    // Hands a request to the HTTP handler and lets the answer come later. message stays paused and
    // referenced until the reply function is called. The first call gives the reference back, even
    // when the client or the server has gone and nothing is sent.
    static void onHttp(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                       gpointer data) {
        auto* self = static_cast<SoupServerImpl*>(data);
        if (!self->http_) {
            soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
            return;
        }
        HttpRequest request;
        request.method = soup_server_message_get_method(message);
        request.path = path ? path : "";
        const char* query = g_uri_get_query(soup_server_message_get_uri(message));
        request.query = query ? query : "";
        const char* host = soup_server_message_get_remote_host(message);
        request.peer = host ? host : "";
        // Answered when the handler says, which may be after a synthesis or a file read.
        soup_server_message_pause(message);
        g_object_ref(message);
        // Set when the client leaves. The signal and the reply function share the flag, so either
        // may outlive the other; the signal's share is deleted along with its closure.
        auto gone = std::make_shared<bool>(false);
        g_signal_connect_data(
            message, "disconnected", G_CALLBACK(+[](SoupServerMessage*, gpointer flag) {
                *static_cast<std::shared_ptr<bool>*>(flag)->get() = true;
            }),
            new std::shared_ptr<bool>(gone),
            [](gpointer flag, GClosure*) { delete static_cast<std::shared_ptr<bool>*>(flag); },
            GConnectFlags(0));
        // Makes a second call of the reply function do nothing; it would otherwise release message
        // twice.
        auto answered = std::make_shared<bool>(false);
        // Weak, so that a waiting answer does not keep the flag alive: it expires when the
        // server's destructor resets alive_.
        std::weak_ptr<bool> server = self->alive_;
        self->http_(std::move(request), [message, gone, answered, server](HttpReply reply) {
            if (std::exchange(*answered, true)) {
                return;
            }
            if (!*gone && !server.expired()) {
                soup_server_message_set_status(message, guint(reply.status), nullptr);
                SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
                for (const auto& [name, value] : reply.headers) {
                    soup_message_headers_replace(headers, name.c_str(), value.c_str());
                }
                const std::string empty;
                const std::string& body = reply.body ? *reply.body : empty;
                // The library has to copy the body, as reply may be the last to hold it and ends
                // with this call.
                soup_server_message_set_response(message, reply.contentType.c_str(), SOUP_MEMORY_COPY,
                                                 body.data(), body.size());
                soup_server_message_unpause(message);
            }
            g_object_unref(message);
        });
    }

    HttpHandler http_;
    // Its value is not read; what counts is whether it still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    SoupServer* server_ = nullptr;
    GSocketService* service_ = nullptr;
    GTlsCertificate* certificate_ = nullptr;
    WebSocketLimits limits_;
    Accepted accepted_;
    // In order of arrival, which makeRoom relies on to find the oldest.
    std::vector<std::shared_ptr<Incoming>> incoming_;
    int port_ = 0;
};

// One connection attempt; frees itself when done.
struct Connecting {
    // connect() fills the fields by position, so their order must not change without it.
    SoupSession* session;
    SoupMessage* message;
    std::string host;
    // The expected fingerprint in the form fingerprintOf makes; when empty, whatever certificate
    // comes is accepted and reported back.
    std::string pinned;
    std::size_t maxIncoming;
    // Fingerprint of the certificate met in this attempt, empty while none has been seen.
    std::string seen;
    bool changed = false;
    std::function<void(WebSocketConnectResult)> done;

    // Asked when a certificate fails the usual checks, as a self-signed one does. Refusing makes
    // the attempt fail within TLS, before the request is sent, and changed lets the caller tell
    // this from other failures.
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
        // Takes over the object that connect() made, so it is freed when this callback is done
        // with it.
        std::unique_ptr<Connecting> self(static_cast<Connecting*>(data));
        GError* failure = nullptr;
        SoupWebsocketConnection* connection =
            soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &failure);
        WebSocketConnectResult outcome;
        // A certificate that passes the system's checks does not bring the signal, so its
        // fingerprint is taken and compared here. An open connection is then closed again if it
        // differs from the pin.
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
            // With no failure set, the connection was made and has just been dropped for its
            // certificate.
            outcome.error = failure ? failure->message : "Zertifikat geändert";
        }
        if (failure) {
            g_error_free(failure);
        }
        // The attempt is freed before the callback runs, so the callback has to be moved out first
        // and finds nothing of the attempt left.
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

    // done gets the result of the attempt, as a rule later from onConnected. If no message can be
    // made from the address, it is called before this function returns, so a caller must be ready
    // for that.
    void connect(const std::string& host, int port, const std::string& pinned, std::size_t maxIncoming,
                 std::function<void(WebSocketConnectResult)> done) override {
        // Built by GLib and not by joining strings, so that an IPv6 host gets its brackets: ::1
        // becomes [::1].
        GUri* uri =
            g_uri_build(G_URI_FLAGS_NONE, "wss", nullptr, host.c_str(), port, "/feldora", nullptr, nullptr);
        char* text = g_uri_to_string(uri);
        g_uri_unref(uri);
        // The attempt has a session of its own, released in onConnected. The u suffixes matter, as
        // these values pass through variadic arguments and the properties are unsigned.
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
            // Moved out first, since deleting c would take the callback with it.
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

    // Makes a new P-256 key and a certificate signed with it, and writes both as PEM. rc carries
    // the first failure through the chain: later steps are skipped, the clean-up at the end still
    // runs, and no file is written.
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
            // The serial number is a signed integer in DER; clearing the top bit keeps it
            // positive, so 0xF3 becomes 0x73.
            serial[0] &= 0x7f;
            rc = gnutls_x509_crt_set_serial(crt, serial, sizeof serial);
        }
        // Valid from a day ago, so that a computer whose clock is some hours behind does not find
        // it not yet valid.
        if (rc == 0)
            rc = gnutls_x509_crt_set_activation_time(crt, now - 24 * 3600);
        // 30 years of 365 days, 10950 days in all; the cast makes the whole product a time_t.
        if (rc == 0)
            rc = gnutls_x509_crt_set_expiration_time(crt, now + time_t(30) * 365 * 24 * 3600);
        if (rc == 0)
            rc = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, commonName.data(),
                                               unsigned(commonName.size()));
        if (rc == 0)
            rc = gnutls_x509_crt_set_key(crt, key);
        // Marked as no certificate authority (0), with no limit on path length given (-1).
        if (rc == 0)
            rc = gnutls_x509_crt_set_basic_constraints(crt, 0, -1);
        if (rc == 0)
            rc = gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE);
        if (rc == 0)
            rc = gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0);
        // The certificate is its own issuer, which makes it self-signed. This comes after the
        // setters, as the signature covers what they set.
        if (rc == 0)
            rc = gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
        if (rc == 0)
            rc = gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &keyPem);
        if (rc == 0)
            rc = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &crtPem);
        if (rc != 0) {
            error = gnutls_strerror(rc);
        } else {
            // The key goes first: if it cannot be written, the certificate file is left as it was.
            ok = writePrivate(keyFile, keyPem, error) && writePrivate(certFile, crtPem, error);
        }
        // Both start out null, so they can be freed here whichever step failed.
        gnutls_free(keyPem.data);
        gnutls_free(crtPem.data);
        if (crt)
            gnutls_x509_crt_deinit(crt);
        if (key)
            gnutls_x509_privkey_deinit(key);
        return ok;
    }

    // Gives the same form of text as a client gets for the certificate on connecting, so the two
    // can be compared. A file that cannot be read as a certificate gives an empty text.
    std::string fingerprintOfFile(const std::string& certFile) override {
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(certFile.c_str(), nullptr);
        std::string text = fingerprintOf(certificate);
        if (certificate) {
            g_object_unref(certificate);
        }
        return text;
    }

    // Digests the public key alone and not the whole certificate, so a new certificate for the
    // same key keeps its pin. The result is the 32 digest bytes in Base64, 44 characters, or empty
    // if the file cannot be read or parsed.
    std::string publicKeyPinOfFile(const std::string& certFile) override {
        gchar* pem = nullptr;
        gsize size = 0;
        if (!g_file_get_contents(certFile.c_str(), &pem, &size, nullptr)) {
            return {};
        }
        std::string pin;
        gnutls_x509_crt_t crt = nullptr;
        const gnutls_datum_t data{reinterpret_cast<unsigned char*>(pem), unsigned(size)};
        if (gnutls_x509_crt_init(&crt) >= 0 && gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_PEM) >= 0) {
            // The key id with SHA-256 is the digest of the DER SubjectPublicKeyInfo.
            unsigned char digest[32];
            size_t length = sizeof digest;
            if (gnutls_x509_crt_get_key_id(crt, GNUTLS_KEYID_USE_SHA256, digest, &length) >= 0) {
                gchar* text = g_base64_encode(digest, length);
                pin = text;
                g_free(text);
            }
        }
        if (crt) {
            gnutls_x509_crt_deinit(crt);
        }
        g_free(pem);
        return pin;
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

// The module's entry point, with C linkage and default visibility so that it can be looked up by
// its plain name. It returns a new driver that nothing here frees.
extern "C" __attribute__((visibility("default"))) feldora::WebSocketDriver* feldora_websocket_driver_new() {
    // TLS 1.2 or newer, both ways. The TLS backend reads this when it is first used, which is after
    // this module is loaded; the server also refuses an older version a handshake agreed on.
    const char* given = g_getenv("G_TLS_GNUTLS_PRIORITY");
    // A priority already given is kept as the base and the old versions are taken out of it; with
    // none given the result starts with NORMAL:-VERS-SSL3.0.
    const std::string priority = std::string(given && *given ? given : "NORMAL") +
                                 ":-VERS-SSL3.0:-VERS-TLS1.0:-VERS-TLS1.1:-VERS-DTLS1.0";
    // TRUE overwrites the variable, whose earlier value is already part of the new one.
    g_setenv("G_TLS_GNUTLS_PRIORITY", priority.c_str(), TRUE);
    return new feldora::SoupWebSocketDriver();
}
