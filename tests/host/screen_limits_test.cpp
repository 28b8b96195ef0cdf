// What a stranger or a careless screen can do to the master's screen server: a real master process
// (--serve) and, in this process, raw clients of our own (plain TCP, TLS, hand-made WebSocket
// frames) beside a legitimate screen on the real screen link. After each attack the master's
// memory (from /proc) and the legitimate screen are looked at.
#include "core/database/database_helper.h"
#include "core/remote/screen_access.h"
#include "core/remote/screen_frames.h"
#include "core/remote/screen_link.h"
#include "core/remote/screen_server.h"
#include "fixtures.h"
#include "platform/net/websocket_driver.h"
#include "program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

using namespace feldora;
using namespace feldora::test;

namespace {

// SetUp stores both codes in the master's database and the clients send the same constants, so the
// two sides match. Here the display code opens alarm_monitor and tactic_monitor, the operator code
// the dashboard that writes.
constexpr char kDisplayCode[] = "WAND2345";
constexpr char kOperatorCode[] = "TRUPP789";

// Resident memory of a process in KiB.
long residentKiB(GPid pid) {
    // The kernel makes this text afresh at each opening, so every call gives the current value.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 tests only the start of the line. The 6 skipped characters are the
        // label; atol then passes over the blanks and stops before the unit.
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    // Reached when the process is gone or its status has no such line. Callers that subtract two
    // readings must check separately that the process still runs.
    return -1;
}

// Counts the entries of the process's descriptor directory. If it cannot be opened the result is
// -2, so only the difference of two readings of a living process means something.
long openFiles(GPid pid) {
    long count = 0;
    if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (readdir(dir)) {
            ++count;
        }
        closedir(dir);
    }
    // readdir also returns "." and "..", which are no descriptors.
    return count - 2;
}

// A plain TCP connection that never says anything.
struct IdleTcp {
    // Owned by this object and closed in the destructor; -1 means there is no connection. A copy
    // would close the same descriptor twice, so the tests hold these through unique_ptr.
    int fd = -1;
    explicit IdleTcp(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Over loopback the kernel completes the connection into the listen queue, so success does
        // not yet mean that the master has accepted it.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~IdleTcp() {
        if (fd >= 0) {
            close(fd);
        }
    }
    // The master has closed it (end of stream or reset within `timeoutMs`).
    bool closedByMaster(int timeoutMs) const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        char byte;
        return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }
};

// A raw client over TLS, blocking, with hand-made WebSocket frames (masked with a zero key).
class RawClient {
public:
    // A failed connection leaves tcp_ null; handshake() and open() then return false.
    explicit RawClient(int port) {
        GSocketClient* client = g_socket_client_new();
        // In seconds, and passed on to the socket made below, so the blocking handshake cannot
        // hang on a silent master. write() and closedByMaster() later replace it with their own
        // limits.
        g_socket_client_set_timeout(client, 10);
        tcp_ = g_socket_client_connect_to_host(client, "127.0.0.1", guint16(port), nullptr, nullptr);
        g_object_unref(client);
    }
    ~RawClient() {
        // The TLS stream wraps tcp_, so it is released before the connection beneath it is closed.
        if (tls_) {
            g_object_unref(tls_);
        }
        if (tcp_) {
            g_io_stream_close(G_IO_STREAM(tcp_), nullptr, nullptr);
            g_object_unref(tcp_);
        }
    }
    bool connected() const { return tcp_ != nullptr; }

    // Must run once, before any frame: write() uses tls_ without a check. tls_ stays set even when
    // the handshake fails.
    bool handshake() {
        if (!tcp_) {
            return false;
        }
        tls_ = g_tls_client_connection_new(G_IO_STREAM(tcp_), nullptr, nullptr);
        if (!tls_) {
            return false;
        }
        // Connected before the handshake, which emits it when the certificate does not pass the
        // default checks. Without a handler returning TRUE such a certificate ends the handshake.
        g_signal_connect(tls_, "accept-certificate",
                         G_CALLBACK(+[](GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
                             return gboolean(TRUE);
                         }),
                         nullptr);
        return g_tls_connection_handshake(G_TLS_CONNECTION(tls_), nullptr, nullptr);
    }

    // TLS, then the WebSocket upgrade; true when the master agreed to it.
    bool open() {
        if (!handshake()) {
            return false;
        }
        // The key can be fixed because only the status line of the answer is looked at, not the
        // accept value computed from the key.
        const std::string request = "GET /feldora HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                    "Sec-WebSocket-Version: 13\r\n\r\n";
        if (!write(request)) {
            return false;
        }
        std::string response;
        char c;
        // Read byte by byte so that nothing after the blank line is consumed: frames the master
        // sends right behind its answer stay in the stream. The 4096 limit ends the loop on an
        // answer without a blank line.
        while (response.find("\r\n\r\n") == std::string::npos && response.size() < 4096) {
            if (g_input_stream_read(g_io_stream_get_input_stream(tls_), &c, 1, nullptr, nullptr) != 1) {
                return false;
            }
            response += c;
        }
        return response.rfind("HTTP/1.1 101", 0) == 0;
    }

    // One frame; false once the master has closed the link.
    bool frame(unsigned opcode, bool fin, const std::string& payload) {
        // Builds the header by hand so that a test can leave a message unfinished. True only means
        // that the bytes were handed over, so a close by the master may show a frame or more
        // later. A write that stalls past the limit in write() also gives false.
        std::string header;
        // The top bit marks the last frame of a message, the low bits the opcode: a whole text is
        // 0x81, the first fragment of a text 0x01, a middle fragment 0x00.
        header += char((fin ? 0x80 : 0) | opcode);
        // The length takes the shortest of three forms. The 0x80 in this byte announces a mask,
        // which the protocol demands of clients; 5 bytes of payload give 0x85.
        if (payload.size() < 126) {
            header += char(0x80 | payload.size());
        } else if (payload.size() < 65536) {
            // 126 announces a 16-bit length, high byte first: a 16 KiB piece (16384) is written as
            // 0x40 0x00.
            header += char(0x80 | 126);
            header += char(payload.size() >> 8);
            header += char(payload.size() & 0xff);
        } else {
            // 127 announces a 64-bit length, high byte first. A 64 KiB piece (65536) is the first
            // size that needs it: 00 00 00 00 00 01 00 00.
            header += char(0x80 | 127);
            for (int i = 7; i >= 0; --i) {
                header += char((std::uint64_t(payload.size()) >> (8 * i)) & 0xff);
            }
        }
        // The four bytes may not be left out, since the length byte has announced them; the master
        // would take the start of the payload for the mask.
        header.append(4, '\0'); // the mask: nothing changes
        return write(header + payload);
    }
    bool text(const std::string& payload) { return frame(1, true, payload); }

    // The link is closed by the master within `timeoutMs` (what it sent before is read over).
    bool closedByMaster(int timeoutMs) {
        // Timeouts are set on the plain socket even when the reading goes through TLS, because
        // that is where the waiting happens.
        GSocket* socket = g_socket_connection_get_socket(tcp_);
        // The monotonic clock counts microseconds, hence the factor 1000.
        const gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
        char buffer[65536];
        while (g_get_monotonic_time() < end) {
            // One second per read, so that a silent link comes back to the deadline check. The
            // whole wait may therefore run about a second over `timeoutMs`.
            g_socket_set_timeout(socket, 1);
            GError* error = nullptr;
            GInputStream* in =
                tls_ ? g_io_stream_get_input_stream(tls_) : g_io_stream_get_input_stream(G_IO_STREAM(tcp_));
            const gssize got = g_input_stream_read(in, buffer, sizeof buffer, nullptr, &error);
            // A timeout means that the link is open and silent, so the loop goes on; any other
            // error, such as a reset, counts as closed.
            const bool timedOut = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
            if (error) {
                g_error_free(error);
            }
            // 0 is the end of the stream. A positive count is earlier output of the master, which
            // is dropped so that the end behind it can be reached.
            if (got == 0 || (got < 0 && !timedOut)) {
                return true;
            }
        }
        return false;
    }

private:
    bool write(const std::string& bytes) {
        // Needs a finished handshake. The limit is set on each write because closedByMaster()
        // leaves one second on the same socket.
        GSocket* socket = g_socket_connection_get_socket(tcp_);
        g_socket_set_timeout(socket, 5);
        // Goes on until all bytes are out or an error comes. After a failure part of a frame may
        // have been sent, so the link is of no further use for frames.
        return g_output_stream_write_all(g_io_stream_get_output_stream(tls_), bytes.data(), bytes.size(),
                                         nullptr, nullptr, nullptr);
    }

    // Owned; null when the constructor could not connect.
    GSocketConnection* tcp_ = nullptr;
    // Owned; null until handshake(). closedByMaster() reads the plain connection as long as it is
    // null.
    GIOStream* tls_ = nullptr;
};

// A legitimate screen on the real screen link, in this process.
struct Screen {
    // Its callbacks hold a plain pointer to this Screen, so the object must stay where it is;
    // connect() makes it on the heap for that reason.
    std::unique_ptr<remote::ScreenLink> link;
    bool welcomed = false;
    // Counts the resumed events. Together with `changes` it tells expectServed() that something
    // new has arrived.
    int resumes = 0;
    // Counts every call that comes in through fromMaster, whatever its name.
    int changes = 0;
    // Empty as long as the link has not given up; the tests read that as "still trying or
    // connected".
    std::optional<remote::ScreenLink::Stop> stop;
};

struct ScreenLimitsTest : ::testing::Test {
    // Declared before `master`, so it is destroyed after it: the process goes before the home it
    // works in.
    TempDir masterHome;
    int port = freePort();
    WebSocketDriver* driver = nullptr;
    std::unique_ptr<ProgramProcess> master;

    // The database is filled before the process starts, so the master finds the codes and units at
    // its first reading. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
        std::string error;
        driver = webSocketDriver(error);
        ASSERT_TRUE(driver) << error;
        DatabaseHelper db(masterHome.path());
        await(db.initializeDatabase());
        await(db.saveSetting(remote::kDisplayCodeKey, kDisplayCode));
        await(db.saveSetting(remote::kOperatorCodeKey, kOperatorCode));
        // Enough units that a full state is some tens of KiB.
        for (int i = 0; i < 200; ++i) {
            // Gives u0 to u199 with the callsigns Florian 1/10 to Florian 1/209. The tests write
            // to u1 and u2, so these must remain among them.
            std::string id = "u";
            id += std::to_string(i);
            std::string callsign = "Florian 1/";
            callsign += std::to_string(10 + i);
            await(db.saveUnit(makeUnit(id, callsign)));
        }
        master = std::make_unique<ProgramProcess>(
            masterHome.path(), std::vector<std::string>{"--serve", "--port", std::to_string(port)});
        const std::string offered = "Bildschirme im Netzwerk angeboten an Port " + std::to_string(port);
        // Clients may connect only once the port is open, and the log line is the sign for it.
        ASSERT_TRUE(runLoopUntil([&] { return master->log().find(offered) != std::string::npos; }, 20000))
            << master->log();
    }

    std::unique_ptr<Screen> connect(const std::string& window, const std::string& code) {
        auto screen = std::make_unique<Screen>();
        // The callbacks take the plain pointer because the unique_ptr is moved out to the caller;
        // the Screen itself does not move.
        Screen* s = screen.get();
        remote::ScreenLink::Events events;
        events.welcomed = [s](SharedValue) {
            s->welcomed = true;
        };
        events.resumed = [s] {
            ++s->resumes;
        };
        events.stopped = [s](remote::ScreenLink::Stop stop, const std::string&) {
            s->stop = stop;
        };
        // The master's call expects an answer, so a finished task with `true` is returned at once.
        events.fromMaster = [s](const std::string&, SharedValue) -> Task<SharedValue> {
            ++s->changes;
            return readyTask(share(true));
        };
        screen->link = std::make_unique<remote::ScreenLink>(
            *driver, remote::ScreenLink::Target{"127.0.0.1", port, window, code, ""}, std::move(events));
        // Being started is not being admitted: callers turn the run loop until `welcomed` is set.
        screen->link->start();
        return screen;
    }

    // The legitimate screen is up and a write on the master reaches it.
    void expectServed(Screen& wall, Screen& desk, int statusIndex) {
        ASSERT_TRUE(runLoopUntil([&] { return wall.link->isUp() && desk.link->isUp(); }, 15000))
            << master->log();
        // Taken before the write, because its effect may reach the wall while the call below is
        // still awaited.
        const int changes = wall.changes;
        const int resumes = wall.resumes;
        // Sent by the desk, seen by the wall: this covers the way from one screen through the
        // master to the other. The status must differ from the last one written, or there may be
        // nothing to pass on.
        await(desk.link->call("update_unit_status",
                              share(Value{{"unitId", "u1"}, {"statusIndex", statusIndex}})));
        // As a change set, or as the whole state after it had fallen behind.
        EXPECT_TRUE(runLoopUntil([&] { return wall.changes > changes || wall.resumes > resumes; }, 5000))
            << master->log();
        EXPECT_FALSE(wall.stop.has_value());
    }
};

} // namespace

// Each attack on its own, then the master's memory and the legitimate screens. None of them may
// grow the master by more than a few MB, and the screens go on.
TEST_F(ScreenLimitsTest, NoStrangerOrCarelessScreenStarvesTheMasterOrGrowsIt) {
    // The attacks capture both by reference, and one of them replaces `wall`; the checks after it
    // then use the new link.
    auto wall = connect("alarm_monitor", kDisplayCode);
    auto desk = connect("dashboard", kOperatorCode);
    ASSERT_TRUE(runLoopUntil([&] { return wall->welcomed && desk->welcomed; }, 15000)) << master->log();
    struct Case {
        const char* what;
        // An ASSERT inside an attack leaves only that lambda; the memory and screen checks after
        // it still run.
        std::function<void()> attack;
    };
    // 30 MiB, allowed to each attack by itself, since the memory is read anew before every case.
    const long memoryLimitKiB = 30 * 1024;
    const std::vector<Case> cases = {
        {"a message in fragments without end",
         [&] {
             RawClient raw(port);
             ASSERT_TRUE(raw.open());
             ASSERT_TRUE(raw.text(remote::helloFrame({kDisplayCode, "alarm_monitor", false})));
             // Blanks are allowed between JSON tokens, so the message stays merely unfinished and
             // its content gives no reason to reject it.
             const std::string piece(64 * 1024, ' ');
             // Opens a text message without ending it; the opcode 0 frames below continue it, and
             // none of them carries the end mark.
             bool open = raw.frame(1, false, "{\"call\":1,");
             size_t sent = 0;
             // The 64 MiB (1024 pieces) only end the loop if the master takes everything.
             while (open && sent < (64u << 20)) {
                 open = raw.frame(0, false, piece);
                 sent += piece.size();
             }
             EXPECT_TRUE(raw.closedByMaster(5000));
             // 16 MiB are 256 pieces. `sent` also counts the piece whose write failed and bytes
             // still in socket buffers, so it is an upper bound for what the master took.
             EXPECT_LT(sent, 16u << 20) << "the master took " << sent << " bytes of one message";
         }},
        {"fragments from a stranger before any hello",
         [&] {
             RawClient raw(port);
             ASSERT_TRUE(raw.open());
             const std::string piece(16 * 1024, ' ');
             bool open = raw.frame(1, false, "{");
             size_t sent = 0;
             // The loop's end is also the limit checked below: a master that takes all 1024 pieces
             // fails the test.
             while (open && sent < (16u << 20)) {
                 open = raw.frame(0, false, piece);
                 sent += piece.size();
             }
             EXPECT_TRUE(raw.closedByMaster(5000));
             EXPECT_LT(sent, 16u << 20);
         }},
        {"calls whose answers are never read",
         [&] {
             RawClient raw(port);
             ASSERT_TRUE(raw.open());
             ASSERT_TRUE(raw.text(remote::helloFrame({kDisplayCode, "alarm_monitor", true})));
             bool open = true;
             // Nothing is read in this loop, so the answers pile up on the way. At 20 KiB for a
             // state, 20,000 answers would come to about 390 MiB.
             for (int i = 1; open && i <= 20000; ++i) {
                 open = raw.text(remote::callFrame(i, "getState", Value::object()));
             }
             // The master stops it: it never reads.
             EXPECT_TRUE(raw.closedByMaster(20000));
         }},
        {"100 idle TCP links, then a screen",
         [&] {
             // Read before the idle links exist, so that only the growth is judged.
             const long files = openFiles(master->pid());
             std::vector<std::unique_ptr<IdleTcp>> idle;
             for (int i = 0; i < 100; ++i) {
                 idle.push_back(std::make_unique<IdleTcp>(port));
             }
             // Connects while `idle` still holds its 100 links on this side, which it does until
             // the lambda ends.
             auto late = connect("tactic_monitor", kDisplayCode);
             EXPECT_TRUE(runLoopUntil([&] { return late->welcomed; }, 3000)) << master->log();
             // One more screen, and strangers from one address: the master holds no more.
             EXPECT_LE(openFiles(master->pid()) - files,
                       long(remote::ScreenServer::kStrangersPerAddress) + 2);
         }},
        {"idle TLS links are closed",
         [&] {
             std::vector<std::unique_ptr<RawClient>> silent;
             for (int i = 0; i < 6; ++i) {
                 silent.push_back(std::make_unique<RawClient>(port));
                 // Stops after TLS: neither an upgrade request nor a hello follows.
                 ASSERT_TRUE(silent.back()->handshake());
             }
             for (auto& s : silent) {
                 EXPECT_TRUE(s->closedByMaster(8000));
             }
         }},
        {"40 unadmitted links while a screen comes back",
         [&] {
             std::vector<std::unique_ptr<RawClient>> strangers;
             for (int i = 0; i < 40; ++i) {
                 strangers.push_back(std::make_unique<RawClient>(port));
                 // The result is ignored because the master may turn some of these away. Those
                 // that get through have upgraded but never say hello.
                 strangers.back()->open();
             }
             // The old link must be gone before the new one is made; a plain assignment would
             // build the new one first.
             wall.reset();
             wall = connect("alarm_monitor", kDisplayCode);
             EXPECT_TRUE(runLoopUntil([&] { return wall->welcomed; }, 5000)) << master->log();
             EXPECT_FALSE(wall->stop.has_value());
         }},
        {"a burst of 2,000 writes from one operator",
         [&] {
             std::vector<Task<SharedValue>> writes;
             for (int i = 0; i < 2000; ++i) {
                 // All calls are made before the first is awaited. They go to u2, so the u1 that
                 // expectServed() writes keeps its own sequence, and 2 + i % 2 alternates between
                 // 2 and 3 so that neighbouring writes differ.
                 writes.push_back(desk->link->call(
                     "update_unit_status", share(Value{{"unitId", "u2"}, {"statusIndex", 2 + i % 2}})));
             }
             for (auto& w : writes) {
                 await(std::move(w), 60000);
             }
             EXPECT_TRUE(wall->link->isUp());
         }},
    };
    // Alternates 3, 2, 3 … over the cases, so that every write in expectServed() changes the unit.
    int statusIndex = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long before = residentKiB(master->pid());
        c.attack();
        const long after = residentKiB(master->pid());
        EXPECT_LT(after - before, memoryLimitKiB) << before << " KiB → " << after << " KiB";
        // Also covers the memory check: a process that is gone reads as -1 and would pass as
        // shrunk. The later cases need the master, so the test ends here without it.
        ASSERT_TRUE(master->running()) << master->log();
        // Comes after the second reading, so its own traffic is not counted against the attack.
        expectServed(*wall, *desk, statusIndex);
        statusIndex = statusIndex == 3 ? 2 : 3;
    }
}

// TLS before 1.2 is refused in the handshake; 1.2 is taken.
TEST_F(ScreenLimitsTest, OnlyTls12OrNewerIsSpoken) {
    struct Case {
        const char* option;
        bool taken;
    };
    // Each option limits the client to that one version, so it cannot move to a newer one by
    // itself.
    for (const Case& c : {Case{"-tls1_1", false}, Case{"-tls1", false}, Case{"-tls1_2", true}}) {
        SCOPED_TRACE(c.option);
        gchar* out = nullptr;
        gint status = 0;
        // The client's own floor lowered, so that only the master can refuse.
        const std::string command = "sh -c 'echo | openssl s_client -cipher DEFAULT@SECLEVEL=0 " +
                                    std::string(c.option) + " -connect 127.0.0.1:" + std::to_string(port) +
                                    " 2>&1'";
        // True means only that the shell was started; the verdict comes from the text below. The
        // shell is needed for the pipe, whose end of input makes the client quit after the
        // handshake, and for bringing its errors into the same text.
        ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr));
        const std::string said = out ? out : "";
        g_free(out);
        // The client prints the certificate only when the handshake has got as far as receiving
        // it, so its presence must equal `taken`.
        EXPECT_EQ(said.find("BEGIN CERTIFICATE") != std::string::npos, c.taken) << said;
    }
}

// Five wrong codes from the screen's own address pause that address; the screen tries again by
// itself and gets in after the pause.
TEST_F(ScreenLimitsTest, WrongCodesFromTheScreensAddressPauseItButDoNotStopIt) {
    for (int i = 0; i < remote::RefusalGate::kAllowedFailures; ++i) {
        RawClient raw(port);
        ASSERT_TRUE(raw.open());
        raw.text(remote::helloFrame({"FALSCH23", "alarm_monitor", false}));
        // Waiting for the close makes sure that this code has been judged before the next is sent.
        EXPECT_TRUE(raw.closedByMaster(5000));
    }
    const auto paused = std::chrono::steady_clock::now();
    auto wall = connect("alarm_monitor", kDisplayCode);
    // For these 5 s neither may happen: a welcome would mean no pause, a stop that the screen had
    // given up.
    EXPECT_FALSE(runLoopUntil([&] { return wall->welcomed || wall->stop.has_value(); }, 5000));
    // The screen may try just before the pause ends and then wait its longest interval, so both
    // are added, with 5 s to spare, and turned into milliseconds.
    ASSERT_TRUE(runLoopUntil(
        [&] { return wall->welcomed; },
        int(remote::RefusalGate::kPause.count() + remote::ScreenLink::kMaxPauseSeconds + 5) * 1000))
        << master->log();
    // The pause began at the last refusal, slightly before `paused` was taken, hence the second of
    // tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - paused,
              remote::RefusalGate::kPause - std::chrono::seconds(1));
    EXPECT_FALSE(wall->stop.has_value());
}

// --listen names the one address listened on; a port another program holds at the start is tried
// again until it is free.
TEST_F(ScreenLimitsTest, ListenNamesTheAddressAndATakenPortIsTriedAgain) {
    // Ends the master from SetUp so that its port can be taken; its home with the codes is used
    // again below.
    master.reset();
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    // Lets bind succeed although closed connections of the former master may still linger on the
    // port.
    setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening matters: on Linux two sockets that both set SO_REUSEADDR may share a port as long
    // as neither listens.
    ASSERT_EQ(listen(blocker, 1), 0);
    master = std::make_unique<ProgramProcess>(
        masterHome.path(),
        std::vector<std::string>{"--serve", "--port", std::to_string(port), "--listen", "127.0.0.1"});
    const std::string failed = "Angebot im Netzwerk an Port " + std::to_string(port) + " nicht möglich";
    // The port is released only after the failure has been logged; otherwise the master might get
    // it at the first try and the retry would go untested.
    ASSERT_TRUE(runLoopUntil([&] { return master->log().find(failed) != std::string::npos; }, 20000))
        << master->log();
    close(blocker);
    const std::string offered = "Bildschirme im Netzwerk angeboten an Port " + std::to_string(port);
    ASSERT_TRUE(runLoopUntil([&] { return master->log().find(offered) != std::string::npos; }, 15000))
        << master->log();
    auto wall = connect("alarm_monitor", kDisplayCode);
    EXPECT_TRUE(runLoopUntil([&] { return wall->welcomed; }, 10000)) << master->log();
    // Another address of this computer is not listened on.
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in elsewhere = address;
    elsewhere.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1); // 127.0.0.2
    // The leading :: is needed because the fixture's own connect() hides the socket function.
    EXPECT_NE(::connect(other, reinterpret_cast<sockaddr*>(&elsewhere), sizeof elsewhere), 0);
    close(other);
}
