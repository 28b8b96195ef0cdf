// The browser pages' feed: what each page is shown of the master's state (running incidents
// only, one vehicle for a crew page), what a change costs, the alarm page's cards and
// announcement, and the played-back moment instead of the live state; then a page link through
// the real network code to an in-process master: its frames, a crew press, the playback message.
#include "core/remote/page_feed.h"
#include "core/remote/screen_access.h"
#include "core/remote/screen_frames.h"
#include "fixtures.h"
#include "protocol_fixture.h"

#include <glib.h>

using namespace feldora;
using namespace feldora::test;
using remote::PageFeed;
using remote::PageKind;
using remote::PageState;

namespace {

constexpr char kDisplayCode[] = "WAND2345";
constexpr char kOperatorCode[] = "TRUPP789";
constexpr char kCrewCode[] = "CREWAAAA";

Incident withChronicle(Incident incident, int lines,
                       DateTime start = DateTime::fromParts(2026, 5, 17, 9, 0, 0, 0)) {
    std::vector<TimelineEntry> timeline;
    for (int n = 0; n < lines; ++n) {
        timeline.emplace_back(incident.id() + std::string("-t") + std::to_string(n), incident.id(),
                              DateTime::fromMicros(start.micros() + std::int64_t(n) * 60'000'000),
                              n == 0 ? std::string(kActivationLine)
                                     : std::string("Lagemeldung ") + std::to_string(n) +
                                           ": Menschenrettung läuft, zweiter Trupp unter PA");
    }
    Incident::Fields f = incident.fields();
    f.timeline = std::make_shared<const std::vector<TimelineEntry>>(std::move(timeline));
    return Incident(std::move(f));
}

// Ten years of a station: many units, a few running incidents with long chronicles, and the
// archive and the prepared ones that no page is shown.
PageState bigState() {
    PageState s;
    for (int n = 0; n < 60; ++n) {
        s.units.push_back(makeUnit(std::string("u") + std::to_string(n),
                                   std::string("Florian Musterstadt ") + std::to_string(n) + "/46-1",
                                   FmsStatus::status2ReadyStation,
                                   n < 5 ? std::optional<std::string>("run0") : std::nullopt));
    }
    for (int n = 0; n < 4; ++n) {
        s.incidents.push_back(
            withChronicle(makeIncident(std::string("run") + std::to_string(n),
                                       std::string("2026-10") + std::to_string(n), IncidentStatus::active),
                          300));
    }
    for (int n = 0; n < 200; ++n) {
        s.incidents.push_back(
            withChronicle(makeIncident(std::string("old") + std::to_string(n),
                                       std::string("2016-") + std::to_string(n), IncidentStatus::closed),
                          40));
    }
    s.incidents.push_back(makeIncident("prep", "2026-200", IncidentStatus::dispatched));
    s.focus = "run0";
    return s;
}

struct Sink {
    std::vector<Value> frames;
    std::vector<std::size_t> sizes;
    std::vector<std::string> announced;
    PageFeed::Events events() {
        return {[this](std::string frame) {
                    sizes.push_back(frame.size());
                    frames.push_back(Value::parse(frame));
                },
                [this](const std::string&, const std::string& text) {
                    announced.push_back(text);
                    return std::string("/ansage?t=X");
                }};
    }
};

} // namespace

// Each page is shown the running incidents only (never the archive, never a prepared one), the
// situation page the focused one's chronicle, the crew page its vehicle and nothing else.
TEST(PageFeedTest, EachPageIsShownOnlyWhatItShows) {
    const PageState state = bigState();
    const Value alarm = remote::pageView(PageKind::alarm, state, "");
    EXPECT_EQ(alarm["units"].size(), 60u);
    EXPECT_EQ(alarm["incidents"].size(), 4u);
    EXPECT_FALSE(alarm["incidents"].contains("old0"));
    EXPECT_FALSE(alarm["incidents"].contains("prep"));
    EXPECT_FALSE(alarm.contains("chronicle"));
    const Value situation = remote::pageView(PageKind::situation, state, "");
    EXPECT_EQ(situation["focus"], "run0");
    EXPECT_EQ(situation["chronicle"].size(), 40u) << "the newest lines";
    EXPECT_EQ(situation["chronicle"].back()["id"], "run0-t299");
    const Value crew = remote::pageView(PageKind::crew, state, "u3");
    EXPECT_EQ(crew["units"].size(), 1u);
    EXPECT_EQ(crew["units"]["u3"]["callsign"], "Florian Musterstadt 3/46-1");
    EXPECT_EQ(crew["units"]["u3"]["incident"], "run0");
    EXPECT_EQ(crew["incidents"].size(), 1u);
    EXPECT_TRUE(crew["incidents"].contains("run0"));
    EXPECT_TRUE(remote::pageView(PageKind::crew, state, "u30")["incidents"].empty());
}

// A status change (with its chronicle line) costs each page a small frame, whatever the size of
// the state: the changed unit, the grown chronicle, nothing else.
TEST(PageFeedTest, AStatusChangeCostsAPageAtMostTwoKilobytes) {
    for (PageKind kind : {PageKind::alarm, PageKind::situation, PageKind::crew}) {
        SCOPED_TRACE(int(kind));
        Sink sink;
        PageFeed feed(kind, "u3", sink.events());
        PageState state = bigState();
        feed.update(state);
        ASSERT_FALSE(sink.frames.empty());
        EXPECT_EQ(sink.frames.back()["page"], kind == PageKind::alarm ? "announce" : "state");
        const std::size_t before = sink.frames.size();
        // u3 goes to status 3; its incident's chronicle gets the line.
        state.units[3] = state.units[3].copy({FmsStatus::status3Assigned});
        state.incidents[0] = withChronicle(state.incidents[0], 301);
        feed.update(state);
        ASSERT_EQ(sink.frames.size(), before + 1);
        const Value& change = sink.frames.back();
        EXPECT_EQ(change["page"], "change");
        EXPECT_LE(sink.sizes.back(), 2048u) << change.dump();
        EXPECT_EQ(change["diff"]["units"]["put"].size(), 1u);
        EXPECT_EQ(change["diff"]["units"]["put"]["u3"]["status"], 3);
        if (kind == PageKind::situation) {
            EXPECT_EQ(change["diff"]["chronicle"]["add"].size(), 1u);
            EXPECT_EQ(change["diff"]["chronicle"]["add"][0]["id"], "run0-t300");
        }
        // Nothing changed: nothing sent.
        feed.update(state);
        EXPECT_EQ(sink.frames.size(), before + 1);
    }
}

// The alarm page: a new alarm comes as the card (the incident among "alarms") and then its
// announcement, with the native monitor's text; a unit bound later announces it again.
TEST(PageFeedTest, ANewAlarmShowsItsCardAndIsAnnouncedOnce) {
    Sink sink;
    PageFeed feed(PageKind::alarm, "", sink.events());
    PageState state;
    state.units = {makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11")};
    state.incidents = {makeIncident("a", "2026-001")};
    feed.update(state);
    EXPECT_TRUE(sink.announced.empty());
    EXPECT_EQ(sink.frames.back()["view"]["alarms"], Value::array());
    state.units[0] = state.units[0].copy({FmsStatus::status3Assigned, std::string("a")});
    state.incidents[0] = withChronicle(state.incidents[0].copy({.status = IncidentStatus::active}), 1);
    feed.update(state);
    ASSERT_EQ(sink.announced.size(), 1u);
    EXPECT_EQ(sink.announced[0], alarmAnnouncement(state.incidents[0], {state.units[0]}));
    ASSERT_GE(sink.frames.size(), 3u);
    EXPECT_EQ(sink.frames[sink.frames.size() - 2]["diff"]["alarms"]["all"], Value::array({"a"}));
    // The alarm by what the page keeps of it: the activation line (also in the incident's view)
    // and the units bound at it.
    const std::string activation = latestActivation(state.incidents[0]);
    ASSERT_FALSE(activation.empty());
    EXPECT_EQ(sink.frames.back(), (Value{{"page", "announce"},
                                         {"incident", "a"},
                                         {"activation", activation},
                                         {"units", Value::array({"u1"})},
                                         {"audio", "/ansage?t=X"}}));
    EXPECT_EQ(pageView(PageKind::alarm, state, "")["incidents"]["a"]["activation"], activation);
    feed.update(state);
    EXPECT_EQ(sink.announced.size(), 1u);
    state.units[1] = state.units[1].copy({FmsStatus::status3Assigned, std::string("a")});
    feed.update(state);
    EXPECT_EQ(sink.announced.size(), 2u) << "a reinforcement";
    EXPECT_EQ(sink.frames.back()["units"], Value::array({"u1", "u2"}));
    EXPECT_EQ(sink.frames.back()["activation"], activation) << "the same activation, more units";
}

// While a past moment is played back the page is shown that moment and no live change; after it
// the live view, whole.
TEST(PageFeedTest, APlaybackShowsThePlayedMomentInsteadOfTheLiveState) {
    Sink sink;
    PageFeed feed(PageKind::situation, "", sink.events());
    PageState live;
    live.units = {makeUnit("u1", "Florian 1/46")};
    feed.update(live);
    const Value snapshot{
        {"units", Value::array({makeUnit("u9", "Florian 9/11", FmsStatus::status4OnScene).toMap()})},
        {"incidents",
         Value::array({withChronicle(makeIncident("p", "2025-001", IncidentStatus::active), 3).toMap()})},
        {"radio_channels", Value::array()},
        {"focused_incident_id", "p"}};
    feed.playback(Value{{"active", true}, {"at", "2025-05-17T14:03:09"}, {"state", snapshot}}, live);
    EXPECT_TRUE(feed.playingBack());
    const Value& frame = sink.frames.back();
    EXPECT_EQ(frame["page"], "playback");
    EXPECT_EQ(frame["at"], "2025-05-17T14:03:09");
    EXPECT_TRUE(frame["view"]["units"].contains("u9"));
    EXPECT_EQ(frame["view"]["focus"], "p");
    EXPECT_EQ(frame["view"]["chronicle"].size(), 3u);
    const std::size_t during = sink.frames.size();
    live.units[0] = live.units[0].copy({FmsStatus::status1ReadyRadio});
    feed.update(live);
    EXPECT_EQ(sink.frames.size(), during) << "no live change during the playback";
    feed.playback(Value{{"active", false}}, live);
    EXPECT_EQ(sink.frames[during]["page"], "playback");
    EXPECT_EQ(sink.frames[during]["active"], false);
    EXPECT_EQ(sink.frames.back()["page"], "state");
    EXPECT_EQ(sink.frames.back()["view"]["units"]["u1"]["status"], 1);
}

namespace {

// An in-process master offering its screens; pages as raw links.
class PageLinkTest : public ProtocolFixture {
protected:
    WebSocketDriver* driver = nullptr;
    int port = 0;

    void SetUp() override {
        servePort = 0;
        ProtocolFixture::SetUp();
        std::string error;
        driver = webSocketDriver(error);
        ASSERT_TRUE(driver) << error;
        await(db().saveSetting(std::string(remote::kCrewCodePrefix) + "u1", kCrewCode));
        port = offeredScreens(kDisplayCode, kOperatorCode);
        ASSERT_GT(port, 0);
    }

    struct Page {
        std::unique_ptr<WebSocketLink> link;
        std::vector<Value> frames;
        bool closed = false;
        std::optional<Value> last(const std::string& kind) const {
            for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
                if (it->value("page", "") == kind || (kind == "refused" && it->contains("refused"))) {
                    return *it;
                }
            }
            return std::nullopt;
        }
    };

    std::unique_ptr<Page> open(const std::string& window, const std::string& code) {
        auto page = std::make_unique<Page>();
        driver->connect("127.0.0.1", port, "", remote::kMaxFrameToScreen,
                        [&](WebSocketConnectResult result) { page->link = std::move(result.link); });
        EXPECT_TRUE(runLoopUntil([&] { return bool(page->link); }, 10000));
        if (!page->link) {
            return page;
        }
        Page* p = page.get();
        p->link->setEvents({[p](std::string text) { p->frames.push_back(Value::parse(text)); },
                            [p](std::string) {
                                p->closed = true;
                            }});
        p->link->send(remote::helloFrame({code, window, false}));
        return page;
    }

    size_t connectedScreens() { return send("ipc_screen_status", Value::object())["screens"].size(); }

    // Every window the master has besides itself is sent `method`, as a broadcast does.
    void broadcast(const std::string& method, const Value& argument) {
        for (int id : backend->facility().subWindowIds()) {
            await(channelOf(0).invokeMethod(id, method, argument));
        }
    }
};

} // namespace

// A page link is a window of the master: it gets every broadcast, turned into the page's frames;
// the played-back moment while "playback_state" says so, during which a crew press is refused.
TEST_F(PageLinkTest, APageLinkFollowsTheMasterAndThePlayback) {
    seed({makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11")}, {});
    auto alarm = open(remote::kAlarmPageWindow, kDisplayCode);
    auto crew = open(remote::kCrewPageWindow, kCrewCode);
    ASSERT_TRUE(runLoopUntil([&] { return alarm->last("state") && crew->last("state"); }, 10000));
    EXPECT_EQ(alarm->last("hello")->value("session", "").size(), 3 * remote::kCodeLength);
    EXPECT_EQ((*alarm->last("state"))["view"]["units"].size(), 2u);
    EXPECT_EQ((*crew->last("state"))["view"]["units"].size(), 1u);

    send("update_unit_status", Value{{"unitId", "u2"}, {"statusIndex", 3}});
    ASSERT_TRUE(runLoopUntil([&] { return alarm->last("change").has_value(); }, 5000));
    EXPECT_EQ((*alarm->last("change"))["diff"]["units"]["put"]["u2"]["status"], 4);
    EXPECT_FALSE(crew->last("change").has_value()) << "another vehicle's change is no change of its page";

    const Value snapshot{
        {"units", Value::array({makeUnit("u1", "Florian 1/46", FmsStatus::status6OutOfService).toMap()})},
        {"incidents", Value::array()}};
    broadcast(remote::kPlaybackStateMessage,
              Value{{"active", true}, {"at", "2025-05-17T14:03:09"}, {"state", snapshot}});
    ASSERT_TRUE(runLoopUntil([&] { return alarm->last("playback") && crew->last("playback"); }, 5000));
    EXPECT_EQ((*alarm->last("playback"))["view"]["units"]["u1"]["status"], 6);
    crew->link->send(remote::callFrame(1, remote::kCrewStatusMethod, Value{{"status", 3}}));
    ASSERT_TRUE(runLoopUntil([&] { return crew->last("answer").has_value(); }, 5000));
    EXPECT_EQ((*crew->last("answer"))["error"], "Nachbesprechung läuft – der Status wurde nicht gesendet.");
    EXPECT_EQ(store().units()[0].currentStatus(), FmsStatus::status2ReadyStation);

    broadcast(remote::kPlaybackStateMessage, Value{{"active", false}});
    ASSERT_TRUE(runLoopUntil([&] { return crew->frames.back().value("page", "") == "state"; }, 5000));
    crew->link->send(remote::callFrame(2, remote::kCrewStatusMethod, Value{{"status", 3}}));
    ASSERT_TRUE(runLoopUntil([&] { return crew->frames.back().value("page", "") == "change"; }, 5000));
    EXPECT_EQ(crew->frames.back()["diff"]["units"]["put"]["u1"]["status"], 3);
    const Unit* u1 = nullptr;
    for (const Unit& u : store().units()) {
        u1 = u.id() == "u1" ? &u : u1;
    }
    ASSERT_TRUE(u1);
    EXPECT_EQ(u1->currentStatus(), FmsStatus::status3Assigned);
}

// Codes: the display code opens no crew page, a crew code no alarm page; a wrong code is refused
// and counted toward the pause; a crew code that is renewed ends its page.
TEST_F(PageLinkTest, EachCodeOpensOnlyItsPages) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    struct Case {
        const char* window;
        const char* code;
        const char* refusal; // empty: admitted
    };
    for (const Case& c :
         {Case{remote::kCrewPageWindow, kDisplayCode, "dieser Zugangscode öffnet kein Fenster"},
          Case{remote::kAlarmPageWindow, kCrewCode, "dieser Zugangscode öffnet kein Fenster"},
          Case{remote::kSituationPageWindow, "FALSCH22", "falscher Zugangscode"},
          Case{remote::kSituationPageWindow, kOperatorCode, ""},
          Case{remote::kCrewPageWindow, kCrewCode, ""}}) {
        SCOPED_TRACE(std::string(c.window) + " " + c.code);
        auto page = open(c.window, c.code);
        ASSERT_TRUE(runLoopUntil([&] { return page->last("refused") || page->last("state"); }, 5000));
        if (*c.refusal) {
            EXPECT_TRUE(page->last("refused")->value("refused", "").starts_with(c.refusal));
            EXPECT_FALSE(page->last("state"));
        } else {
            EXPECT_FALSE(page->last("refused"));
        }
    }
    auto crew = open(remote::kCrewPageWindow, kCrewCode);
    ASSERT_TRUE(runLoopUntil([&] { return crew->last("state").has_value(); }, 5000));
    send("ipc_save_setting",
         Value{{"key", std::string(remote::kCrewCodePrefix) + "u1"}, {"value", "NEUCODE2"}});
    EXPECT_TRUE(runLoopUntil([&] { return crew->closed; }, 5000));
    ASSERT_TRUE(crew->last("refused"));
    EXPECT_EQ(crew->last("refused")->value("refused", ""), remote::kCodeRenewedReason);
}

// Pages have places of their own: with more pages connected than there are places for screens,
// a screen still gets in.
TEST_F(PageLinkTest, PagesTakeNoPlaceOfTheScreens) {
    seed({makeUnit("u1", "Florian 1/46")}, {});
    std::vector<std::unique_ptr<Page>> pages;
    for (std::size_t n = 0; n < remote::kMaxScreens + 2; ++n) {
        pages.push_back(open(remote::kAlarmPageWindow, kDisplayCode));
        ASSERT_TRUE(runLoopUntil([&] { return pages.back()->last("state").has_value(); }, 5000)) << n;
    }
    auto screen = open("alarm_monitor", kDisplayCode);
    ASSERT_TRUE(runLoopUntil([&] { return !screen->frames.empty() || screen->closed; }, 10000));
    ASSERT_FALSE(screen->frames.empty());
    EXPECT_TRUE(screen->frames.front().contains("welcome")) << screen->frames.front().dump();
    EXPECT_EQ(connectedScreens(), 1u);
    EXPECT_EQ(send("ipc_screen_status", Value::object())["pages"].size(), remote::kMaxScreens + 2);
}
