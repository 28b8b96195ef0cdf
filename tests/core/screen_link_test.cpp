// The master's screen server and a screen's link through the real network code over loopback (TLS
// WebSocket), with a real master: what each code may open and send, the state and changes a
// screen gets, settings without codes, a dropped or renewed link, a screen that falls behind, and
// malformed frames from a raw client.
#include "core/database/sqlite.h"
#include "core/remote/screen_access.h"
#include "core/remote/screen_frames.h"
#include "core/remote/screen_link.h"
#include "frame_fuzzer.h"
#include "protocol_fixture.h"

#include <glib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

using namespace feldora;
using namespace feldora::test;

namespace {

constexpr char kDisplayCode[] = "WAND2345";
constexpr char kOperatorCode[] = "TRUPP789";

// One screen: its link and what came of it.
struct Screen {
    std::unique_ptr<remote::ScreenLink> link;
    SharedValue welcome;
    int resumes = 0;
    std::vector<bool> connection;
    std::string lastWhy;  // why it went down last
    unsigned retries = 0; // tries announced after a failure
    std::optional<remote::ScreenLink::Stop> stop;
    std::string stopMessage;
    std::vector<std::pair<std::string, Value>> fromMaster;
    // When set, messages from the master are never answered.
    bool deaf = false;
    std::vector<Completer<SharedValue>> unanswered;
};

class ScreenLinkTest : public ProtocolFixture {
protected:
    WebSocketDriver* driver = nullptr;
    int port = 0;

    void SetUp() override {
        servePort = 0;
        ProtocolFixture::SetUp();
        std::string error;
        driver = webSocketDriver(error);
        ASSERT_TRUE(driver) << error;
        port = offeredScreens(kDisplayCode, kOperatorCode);
        ASSERT_GT(port, 0);
    }

    std::unique_ptr<Screen> connect(const std::string& window, const std::string& code,
                                    const std::string& pinned = "", int toPort = 0) {
        auto screen = std::make_unique<Screen>();
        Screen* s = screen.get();
        remote::ScreenLink::Events events;
        events.welcomed = [s](SharedValue argument) {
            s->welcome = std::move(argument);
        };
        events.resumed = [s] {
            ++s->resumes;
        };
        events.connection = [s](bool up, const std::string& why) {
            s->connection.push_back(up);
            s->lastWhy = why;
        };
        events.retrying = [s](unsigned) {
            ++s->retries;
        };
        events.stopped = [s](remote::ScreenLink::Stop stop, const std::string& message) {
            s->stop = stop;
            s->stopMessage = message;
        };
        events.fromMaster = [s](const std::string& method, SharedValue argument) -> Task<SharedValue> {
            s->fromMaster.emplace_back(method, *argument);
            if (s->deaf) {
                Completer<SharedValue> never;
                s->unanswered.push_back(never);
                return never.task();
            }
            return readyTask(share(true));
        };
        screen->link = std::make_unique<remote::ScreenLink>(
            *driver, remote::ScreenLink::Target{"127.0.0.1", toPort ? toPort : port, window, code, pinned},
            std::move(events));
        screen->link->start();
        return screen;
    }

    // A raw link to the master, as a careless or hostile client has it; `closed` is set when it goes.
    std::unique_ptr<WebSocketLink> rawLink(bool& closed) {
        std::unique_ptr<WebSocketLink> raw;
        driver->connect("127.0.0.1", port, "", remote::kMaxFrameToScreen,
                        [&](WebSocketConnectResult result) { raw = std::move(result.link); });
        EXPECT_TRUE(runLoopUntil([&] { return bool(raw); }, 10000));
        if (raw) {
            raw->setEvents({[](std::string) {},
                            [&closed](std::string) {
                                closed = true;
                            }});
        }
        return raw;
    }

    // Waits until the screen is welcomed or stopped.
    static bool settled(Screen& screen) {
        return runLoopUntil([&] { return screen.welcome || screen.stop; }, 10000);
    }

    Value call(Screen& screen, const std::string& method, const Value& argument) {
        return *await(screen.link->call(method, share(argument)));
    }

    std::string integrity() {
        sql::Connection c(docs.path() + "/Feldora/feldora.db");
        auto s = c.prepare("PRAGMA integrity_check");
        s.step();
        return s.text(0);
    }

    size_t connectedScreens() { return send("ipc_screen_status", Value::object())["screens"].size(); }
};

} // namespace

// The operator code opens every window type and writes; the display code opens only the wall
// screens and reads. A wrong code opens nothing.
TEST_F(ScreenLinkTest, EachCodeOpensItsWindowTypesAndOnlyTheOperatorWrites) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    struct Case {
        const char* window;
        const char* code;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"alarm_monitor", kDisplayCode, true},      {"tactic_monitor", kDisplayCode, true},
        {"incident_overview", kDisplayCode, false}, {"settings", kDisplayCode, false},
        {"dashboard", kDisplayCode, false},         {"incident_overview", kOperatorCode, true},
        {"settings", kOperatorCode, true},          {"alarm_monitor", kOperatorCode, true},
        {"alarm_monitor", "FALSCH22", false},       {"no_such_window", kOperatorCode, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.code);
        LogCapture log;
        auto screen = connect(c.window, c.code);
        ASSERT_TRUE(settled(*screen));
        EXPECT_EQ(bool(screen->welcome), c.opens);
        if (c.opens) {
            EXPECT_EQ((*screen->welcome)["type"], c.window);
            EXPECT_EQ((*screen->welcome)["init_state"], _collectFullState(store()));
        } else {
            EXPECT_EQ(screen->stop, remote::ScreenLink::Stop::refused);
            EXPECT_TRUE(log.contains("[Bildschirme] Verbindung von 127.0.0.1 abgewiesen: "));
        }
    }

    auto wall = connect("alarm_monitor", kDisplayCode);
    auto desk = connect("incident_overview", kOperatorCode);
    ASSERT_TRUE(settled(*wall) && settled(*desk));
    const Value save{{"key", "home_address"}, {"value", "Wache Nord"}};
    try {
        call(*wall, "ipc_save_setting", save);
        ADD_FAILURE() << "a display screen wrote";
    } catch (const MessageError& e) {
        EXPECT_NE(std::string(e.what()).find("Nur Anzeige"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db().getSetting("home_address"));
    // Reading is fine.
    EXPECT_EQ(call(*wall, "getState", Value::object()), _collectFullState(store()));

    call(*desk, "ipc_save_setting", save);
    EXPECT_EQ(db().getSetting("home_address"), "Wache Nord");
    // The screens learn the settings, without the codes.
    ASSERT_TRUE(runLoopUntil([&] {
        return std::any_of(wall->fromMaster.begin(), wall->fromMaster.end(),
                           [](const auto& m) { return m.first == "sync_settings"; });
    }));
    for (const auto& [method, argument] : wall->fromMaster) {
        if (method == "sync_settings") {
            EXPECT_EQ(argument.value("home_address", ""), "Wache Nord");
            EXPECT_FALSE(argument.contains(remote::kDisplayCodeKey));
            EXPECT_FALSE(argument.contains(remote::kOperatorCodeKey));
        }
    }
    EXPECT_FALSE((*desk->welcome)["settings"].contains(remote::kOperatorCodeKey));
    // A remote screen does not open windows on the master.
    EXPECT_EQ(call(*desk, "create_window", Value{{"type", "dashboard"}}), false);
}

// A write in a remote window is a change set in every other screen, in order.
TEST_F(ScreenLinkTest, AWriteFromOneScreenReachesTheOthersAsAChangeSet) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    auto wall = connect("alarm_monitor", kDisplayCode);
    auto desk = connect("incident_overview", kOperatorCode);
    ASSERT_TRUE(settled(*wall) && settled(*desk));
    call(*desk, "update_unit_status", Value{{"unitId", "u1"}, {"statusIndex", 2}});
    EXPECT_EQ(unitIn(store(), "u1").currentStatus(), FmsStatus::status3Assigned);
    ASSERT_TRUE(runLoopUntil([&] {
        return std::any_of(wall->fromMaster.begin(), wall->fromMaster.end(),
                           [](const auto& m) { return m.first == "sync_changes"; });
    }));
    const auto change = std::find_if(wall->fromMaster.begin(), wall->fromMaster.end(),
                                     [](const auto& m) { return m.first == "sync_changes"; });
    // The change set travels as the text it was written as.
    ASSERT_TRUE(change->second.is_string()) << change->second.dump();
    const Value changes = Value::parse(change->second.get<std::string>());
    EXPECT_EQ(changes.value("seq", 0ULL), (*wall->welcome)["state_seq"].get<unsigned long long>() + 1)
        << changes.dump();
    EXPECT_NE(changes.dump().find("u1"), std::string::npos);
}

// Disconnected by the master: the screen is told so and stays away; its writes fail at once. A
// renewed code ends the screens of the old one the same way, and only those.
TEST_F(ScreenLinkTest, AScreenDisconnectedByTheMasterOrByARenewedCodeStaysAwayAndRefusesWrites) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto desk = connect("dashboard", kOperatorCode);
    auto wall = connect("alarm_monitor", kDisplayCode);
    auto hall = connect("alarm_monitor", kDisplayCode);
    ASSERT_TRUE(settled(*desk) && settled(*wall) && settled(*hall));
    ASSERT_EQ(connectedScreens(), 3u);
    // The screens connect side by side: the desk's window is found by its type.
    int window = 0;
    const Value status = send("ipc_screen_status", Value::object());
    for (const Value& s : status["screens"]) {
        if (s["type"] == "dashboard") {
            window = s["window"].get<int>();
        }
    }
    ASSERT_NE(window, 0);
    EXPECT_EQ(send("ipc_disconnect_screen", Value{{"window", window}}), true);
    ASSERT_TRUE(runLoopUntil([&] { return desk->stop.has_value(); }));
    EXPECT_EQ(desk->stopMessage, "von der Leitstelle getrennt");
    try {
        call(*desk, "update_unit_status", Value{{"unitId", "u1"}, {"statusIndex", 2}});
        ADD_FAILURE() << "a write while down did not fail";
    } catch (const MessageError& e) {
        EXPECT_NE(std::string(e.what()).find("Keine Verbindung zur Leitstelle"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(unitIn(store(), "u1").currentStatus(), FmsStatus::status2ReadyStation);
    EXPECT_FALSE(runLoopUntil([&] { return desk->link->isUp(); }, 1500)) << "it came back";
    EXPECT_EQ(send("ipc_disconnect_screen", Value{{"window", window}}), false);

    await(db().saveSetting(remote::kDisplayCodeKey, remote::newAccessCode()));
    ASSERT_TRUE(runLoopUntil([&] { return wall->stop.has_value() && hall->stop.has_value(); }, 10000));
    EXPECT_EQ(wall->stopMessage, "Zugangscode erneuert");
    EXPECT_EQ(connectedScreens(), 0u);
}

// A screen that answers nothing is not waited for: after too many unanswered messages it is sent
// nothing more, and once it has answered it is told to take the whole state again. It is not
// dropped.
TEST_F(ScreenLinkTest, AScreenThatFallsBehindGetsTheWholeStateWhenItHasCaughtUp) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    auto wall = connect("alarm_monitor", kDisplayCode);
    ASSERT_TRUE(settled(*wall));
    wall->deaf = true;
    LogCapture log;
    for (size_t i = 0; i <= 2 * remote::ScreenServer::kMaxUnanswered; ++i) {
        send("update_unit_status", Value{{"unitId", "u1"}, {"statusIndex", int(2 + i % 2)}});
    }
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("[Bildschirme] 127.0.0.1 fällt zurück"); }, 10000));
    drainLoop();
    // What it was sent stops at the limit.
    EXPECT_EQ(wall->unanswered.size(), remote::ScreenServer::kMaxUnanswered);
    for (auto& waiting : std::exchange(wall->unanswered, {})) {
        waiting.complete(share(true));
    }
    wall->deaf = false;
    ASSERT_TRUE(runLoopUntil([&] { return wall->resumes == 1; }, 10000));
    EXPECT_FALSE(log.contains("[Bildschirme] 127.0.0.1 getrennt"));
    EXPECT_EQ(connectedScreens(), 1u);
    EXPECT_TRUE(wall->link->isUp());
    // Caught up, it is sent every change again.
    const size_t before = wall->fromMaster.size();
    send("update_unit_status", Value{{"unitId", "u1"}, {"statusIndex", 3}});
    EXPECT_TRUE(runLoopUntil([&] { return wall->fromMaster.size() > before; }, 5000));
}

// Malformed frames from a raw client close that client's link; the master goes on, answers an
// honest screen and keeps its data as it was.
TEST_F(ScreenLinkTest, MalformedFramesFromARawClientChangeNothing) {
    seed({makeUnit("u1", "Florian 1/46")}, {makeIncident("a", "2026-001")});
    const Value before = _collectFullState(store());
    FrameFuzzer fuzzer(20261215);
    const int frames = 300;
    int sent = 0;
    while (sent < frames) {
        bool closed = false;
        std::unique_ptr<WebSocketLink> raw = rawLink(closed);
        ASSERT_TRUE(raw);
        if (fuzzer.below(4) != 0) {
            raw->send(remote::helloFrame({kDisplayCode, "alarm_monitor", fuzzer.below(2) == 0}));
        }
        for (int i = 0; i < 8 && !closed && sent < frames; ++i, ++sent) {
            raw->send(fuzzer.frame());
            drainLoop();
        }
        raw->close("fertig");
        runLoopUntil([&] { return closed; }, 2000);
    }
    drainLoop();
    EXPECT_EQ(_collectFullState(store()), before);
    EXPECT_EQ(integrity(), "ok");
    auto honest = connect("alarm_monitor", kDisplayCode);
    ASSERT_TRUE(settled(*honest));
    ASSERT_TRUE(honest->welcome);
    EXPECT_EQ(call(*honest, "getState", Value::object()), before);
}

// What closes a link: a frame over the size limit, a frame that is no JSON, a message the master
// does not know, and a first frame that is no hello. Each is one log line with the address; the
// master stays as it was and takes the next screen.
TEST_F(ScreenLinkTest, ABadFrameClosesItsLinkWithALogLine) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    const Value before = _collectFullState(store());
    struct Case {
        const char* what;
        bool hello;
        std::string frame;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"too large", true, std::string(remote::kMaxFrameToMaster + 1, ' '),
         "[Bildschirme] 127.0.0.1 getrennt: "},
        {"no JSON", true,
         "{\"call\": 1, \"method\": ", "[Bildschirme] 127.0.0.1 getrennt: ungültiger Rahmen"},
        {"unknown message", true, remote::callFrame(1, "launch_rockets", Value::object()),
         "[Bildschirme] 127.0.0.1 getrennt: unbekannte Nachricht \"launch_rockets\""},
        {"no hello first", false, remote::callFrame(1, "getState", Value::object()),
         "[Bildschirme] Verbindung von 127.0.0.1 abgewiesen: erster Rahmen ist keine Anmeldung"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        bool closed = false;
        std::unique_ptr<WebSocketLink> raw = rawLink(closed);
        ASSERT_TRUE(raw);
        if (c.hello) {
            raw->send(remote::helloFrame({kDisplayCode, "alarm_monitor", false}));
            ASSERT_TRUE(runLoopUntil([&] { return connectedScreens() == 1; }, 10000));
        }
        raw->send(c.frame);
        EXPECT_TRUE(runLoopUntil([&] { return closed; }, 10000));
        EXPECT_TRUE(runLoopUntil([&] { return log.contains(c.logged); }, 2000));
        EXPECT_EQ(log.count("127.0.0.1"), 1 + (c.hello ? 1 : 0)); // its welcome, then the one line
        EXPECT_EQ(connectedScreens(), 0u);
    }
    EXPECT_EQ(_collectFullState(store()), before);
    auto honest = connect("alarm_monitor", kDisplayCode);
    ASSERT_TRUE(settled(*honest));
    EXPECT_TRUE(honest->welcome);
}

// At most 32 screens at once: the next is turned away with the reason, is not stopped, and gets in
// by itself once one of them goes.
TEST_F(ScreenLinkTest, TheThirtyThirdScreenWaitsForAPlace) {
    std::vector<std::unique_ptr<Screen>> screens;
    for (size_t i = 0; i < remote::kMaxScreens; ++i) {
        screens.push_back(connect("alarm_monitor", kDisplayCode));
        ASSERT_TRUE(settled(*screens.back()));
        ASSERT_TRUE(screens.back()->welcome);
    }
    LogCapture log;
    auto extra = connect("alarm_monitor", kDisplayCode);
    ASSERT_TRUE(runLoopUntil(
        [&] {
            return log.contains(
                "[Bildschirme] Verbindung von 127.0.0.1 abgewiesen: bereits 32 Bildschirme verbunden");
        },
        10000));
    EXPECT_FALSE(extra->welcome);
    EXPECT_FALSE(extra->stop.has_value());
    screens.pop_back();
    ASSERT_TRUE(settled(*extra));
    EXPECT_TRUE(extra->welcome);
    EXPECT_FALSE(extra->stop.has_value());
    EXPECT_EQ(connectedScreens(), remote::kMaxScreens);
}

// A hello for a window type there is none of is refused, also from a screen that says it comes
// back (it would be given no state to check the type by).
TEST_F(ScreenLinkTest, AHelloForAnUnknownWindowTypeIsRefusedAlsoWhenResuming) {
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resume" : "first");
        std::unique_ptr<WebSocketLink> raw;
        driver->connect("127.0.0.1", port, "", remote::kMaxFrameToScreen,
                        [&](WebSocketConnectResult result) { raw = std::move(result.link); });
        ASSERT_TRUE(runLoopUntil([&] { return bool(raw); }, 10000));
        std::vector<std::string> received;
        bool closed = false;
        raw->setEvents({[&](std::string text) { received.push_back(std::move(text)); },
                        [&](std::string) {
                            closed = true;
                        }});
        raw->send(remote::helloFrame({kOperatorCode, "control_room", resume}));
        ASSERT_TRUE(runLoopUntil([&] { return closed; }, 10000));
        ASSERT_EQ(received.size(), 1u);
        const remote::Frame frame = remote::readFrame(received.front());
        ASSERT_TRUE(std::holds_alternative<remote::Refused>(frame)) << received.front();
        EXPECT_EQ(std::get<remote::Refused>(frame).reason, "unbekannter Fenstertyp \"control_room\"");
        EXPECT_EQ(connectedScreens(), 0u);
    }
}

// A master that cannot be reached shows no certificate: a screen with a pinned fingerprint tries
// again and again with growing pauses instead of taking the failure for a changed certificate.
TEST_F(ScreenLinkTest, AnUnreachableMasterIsTriedAgainAndNeverReadAsAChangedCertificate) {
    const int nobody = freePort();
    auto screen = connect("alarm_monitor", kDisplayCode, std::string(95, 'A'), nobody);
    ASSERT_TRUE(runLoopUntil([&] { return screen->retries >= 3; }, 12000)) << screen->retries;
    EXPECT_FALSE(screen->stop) << screen->stopMessage;
    EXPECT_FALSE(screen->welcome);
    EXPECT_FALSE(screen->connection.empty());
    EXPECT_EQ(std::count(screen->connection.begin(), screen->connection.end(), true), 0);
}

// Wrong codes from an address pause it: a right screen from there is turned away meanwhile but
// keeps trying (the pause ends by itself); the wrong code itself ends its screen.
TEST_F(ScreenLinkTest, APausedAddressIsWaitedForAndOnlyAWrongCodeStops) {
    for (int i = 0; i < remote::RefusalGate::kAllowedFailures; ++i) {
        auto wrong = connect("alarm_monitor", "FALSCH22");
        ASSERT_TRUE(settled(*wrong));
        EXPECT_EQ(wrong->stop, remote::ScreenLink::Stop::refused);
        EXPECT_EQ(wrong->stopMessage, "falscher Zugangscode");
    }
    // The paused address's links are closed without a refusal: the screen just tries again.
    LogCapture log;
    auto right = connect("alarm_monitor", kDisplayCode);
    ASSERT_TRUE(runLoopUntil([&] { return right->retries >= 2; }, 10000));
    EXPECT_FALSE(right->stop) << right->stopMessage;
    EXPECT_TRUE(log.contains("gesperrt")) << "the master did not name the pause";
    EXPECT_FALSE(right->welcome);
}
