// Windows follow the master's state as numbered change sets: after any sequence of writes a window
// that follows them holds exactly what a full snapshot gives, and a window that misses one or
// cannot apply one takes the full state and is equal again.
#include "core/protocol/change_set.h"
#include "core/protocol/master_protocol.h"
#include "protocol_fixture.h"

#include <cstdlib>
#include <random>

using namespace feldora;
using namespace feldora::test;

namespace {

struct ChangeSetTest : ProtocolFixture {
    // Record by record: same records in the same order, same focus.
    static void expectSameState(IncidentProvider& window, IncidentProvider& reference,
                                const std::string& step, bool withFocus = true) {
        SCOPED_TRACE(step);
        if (withFocus) {
            EXPECT_EQ(window.focusedIncidentId(), reference.focusedIncidentId());
        }
        ASSERT_EQ(window.incidents().size(), reference.incidents().size());
        for (size_t i = 0; i < window.incidents().size(); ++i) {
            ASSERT_EQ(window.incidents()[i].id(), reference.incidents()[i].id()) << "incident order at " << i;
            EXPECT_TRUE(window.incidents()[i] == reference.incidents()[i]) << window.incidents()[i].id();
        }
        ASSERT_EQ(window.units().size(), reference.units().size());
        for (size_t i = 0; i < window.units().size(); ++i) {
            EXPECT_TRUE(window.units()[i] == reference.units()[i]) << window.units()[i].id();
        }
        EXPECT_EQ(window.radioChannels(), reference.radioChannels());
        EXPECT_EQ(window.alarmLoops(), reference.alarmLoops());
    }

    // The change sets `window` is sent as text (it follows as a screen elsewhere does); it goes
    // on applying them.
    std::vector<std::string>& recordChangeSets(ApplicationInstance& window) {
        MessageHandler follow = textHandler(window);
        followByText(window, [this, follow](const std::string& m, SharedValue arg, int from) {
            if (m == msg::syncChanges) {
                sentChangeSets.push_back(arg->get<std::string>());
            }
            return follow(m, std::move(arg), from);
        });
        return sentChangeSets;
    }
    std::vector<std::string> sentChangeSets;

    void settleBroadcasts() {
        await(master->masterProtocol()->_broadcastState());
        drainLoop();
    }
};

// One random write of any kind, by the master's store or through a sub-window's messages.
class RandomWriter {
public:
    RandomWriter(unsigned seed, IncidentProvider& master, IncidentProvider& sub,
                 std::function<Value(const std::string&, const Value&)> send)
        : random_(seed), master_(master), sub_(sub), send_(std::move(send)) {}

    std::string writeOnce() {
        IncidentProvider& by = pick(2) == 0 ? master_ : sub_;
        const std::vector<Incident> incidents = master_.incidents();
        const std::vector<Unit> units = master_.units();
        auto anyIncident = [&]() -> const Incident* {
            return incidents.empty() ? nullptr : &incidents[pick(incidents.size())];
        };
        auto anyUnit = [&]() -> const Unit* {
            return units.empty() ? nullptr : &units[pick(units.size())];
        };
        switch (pick(16)) {
        case 0: {
            const std::string id = "i" + std::to_string(++made_);
            await(by.saveIncident(makeIncident(id, "2026-" + std::to_string(made_))));
            return "create " + id;
        }
        case 1:
            if (const Incident* i = anyIncident()) {
                const Incident edited = i->copy({.keyword = "B" + std::to_string(pick(5)) + " Brand"});
                await(by.saveIncident(edited));
                return "save " + i->id();
            }
            break;
        case 2:
            if (const Incident* i = anyIncident()) {
                await(by.activateIncident(i->id()));
                return "launch " + i->id();
            }
            break;
        case 3:
            if (const Incident* i = anyIncident(); i && !units.empty()) {
                std::vector<std::string> ids{anyUnit()->id(), anyUnit()->id()};
                await(by.assignAdditionalUnits(ids, i->id()));
                return "request units for " + i->id();
            }
            break;
        case 4:
        case 5:
            if (const Unit* u = anyUnit()) {
                await(by.updateUnitFmsStatus(u->id(), FmsStatus(pick(6))));
                return "status of " + u->id();
            }
            break;
        case 6:
            if (const Incident* i = anyIncident()) {
                await(by.addManualLogEntry("Lage " + std::to_string(pick(1000)), i->id()));
                return "chronicle line in " + i->id();
            }
            break;
        case 7:
            if (const Incident* i = anyIncident()) {
                send_("close_incident", Value{{"incidentId", i->id()}});
                return "close " + i->id();
            }
            break;
        case 8:
            if (const Incident* i = anyIncident()) {
                await(by.reactivateIncident(i->id()));
                return "reuse " + i->id();
            }
            break;
        case 9:
            if (const Incident* i = anyIncident()) {
                await(by.deleteIncident(i->id()));
                return "delete " + i->id();
            }
            break;
        case 10:
            if (pick(3) == 0 && !master_.radioChannels().empty()) {
                await(by.deleteRadioChannel(master_.radioChannels()[0].id()));
                return "delete channel";
            } else {
                const Incident* i = anyIncident();
                std::optional<std::string> bound =
                    i && pick(2) ? std::optional<std::string>(i->id()) : std::nullopt;
                await(by.saveRadioChannel(
                    RadioChannel("c" + std::to_string(pick(4)), "Kanal " + std::to_string(pick(9)), bound)));
                return "save channel";
            }
        case 11:
            if (pick(3) == 0 && !master_.alarmLoops().empty()) {
                await(by.deleteAlarmLoop(master_.alarmLoops()[0].id()));
                return "delete loop";
            } else {
                std::vector<std::string> targets;
                if (const Unit* u = anyUnit()) {
                    targets.push_back(u->id());
                }
                await(by.saveAlarmLoop(AlarmLoop("l" + std::to_string(pick(4)),
                                                 "Schleife " + std::to_string(pick(9)), "", targets)));
                return "save loop";
            }
        case 12:
            if (pick(3) == 0 && !units.empty()) {
                const Unit* u = anyUnit();
                await(by.deleteUnit(u->id()));
                return "delete vehicle " + u->id();
            } else {
                const std::string id = "v" + std::to_string(++made_);
                await(by.saveUnitMasterData(makeUnit(id, "Florian " + id)));
                return "new vehicle " + id;
            }
        case 13:
            await(by.saveSetting("home_address", "Wache " + std::to_string(pick(100))));
            return "setting";
        case 14:
            if (const Incident* i = anyIncident()) {
                send_("set_focused_incident", Value{{"incidentId", pick(4) == 0 ? Value() : Value(i->id())}});
                return "focus";
            }
            break;
        case 15:
            // A timed alarm (far ahead: it never goes off here) set, moved or cancelled.
            if (const Incident* i = anyIncident(); i && pick(4) == 0) {
                // Where its address was found (kept beside the incident's row, which keeps its place).
                await(by.saveIncidentPosition(i->id(), {51.0 + double(pick(9)) / 10, 11.0, i->address()}));
                return "position of " + i->id();
            } else if (i && i->status() == IncidentStatus::dispatched) {
                if (i->plannedAlarm() && pick(3) == 0) {
                    await(by.cancelPlannedAlarm(i->id()));
                    return "cancel timed alarm of " + i->id();
                }
                std::vector<std::string> ids;
                if (const Unit* u = anyUnit()) {
                    ids.push_back(u->id());
                }
                await(by.setPlannedAlarm(
                    i->id(), PlannedAlarm{DateTime::fromParts(2090, 5, 17, 10, int(pick(60)), 0), ids}));
                return "timed alarm for " + i->id();
            }
            break;
        }
        return "nothing";
    }

private:
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    std::mt19937 random_;
    IncidentProvider& master_;
    IncidentProvider& sub_;
    std::function<Value(const std::string&, const Value&)> send_;
    int made_ = 0;
};

} // namespace

// The property: a window following change sets as text (as a screen elsewhere does) and a window
// following the master's snapshots equal, after every write, a window reset from the full
// snapshot and the master itself. FELDORA_CHANGE_SET_SEEDS=200 runs more seeds.
struct ChangeSetProperty : ChangeSetTest, ::testing::WithParamInterface<unsigned> {};

TEST_P(ChangeSetProperty, AWindowFollowingChangeSetsEqualsAFullSnapshotAfterEveryWrite) {
    seed({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2"), makeUnit("u3", "Florian 3")},
         {makeIncident("a", "2026-001"), makeIncident("b", "2026-002", IncidentStatus::active)},
         {RadioChannel("c1", "Kanal 1", std::nullopt)});
    ApplicationInstance& following = openSubWindow("dashboard");
    ApplicationInstance& reset = openSubWindow("alarm_monitor");
    ApplicationInstance& local = openSubWindow("incident_overview");
    followByText(following);
    // The second window takes no change set: it is reset from the full snapshot instead.
    reset.channel().setMethodHandler(
        plainHandler([](const std::string&, Value, int) -> Task<Value> { return readyTask(Value(true)); }));
    // Messages that close their sender's window ("close_incident") go as the master's own.
    RandomWriter writer(GetParam(), store(), *following.provider(),
                        [&](const std::string& m, const Value& a) { return send(m, a, 0); });
    for (int step = 0; step < 80; ++step) {
        std::string what;
        try {
            what = writer.writeOnce();
        } catch (const std::exception& e) {
            what = std::string("refused: ") + e.what(); // a write the rules refuse changes nothing
        }
        settleBroadcasts();
        reset.provider()->updateRemoteData(_collectFullState(store()));
        const std::string label = "step " + std::to_string(step) + ": " + what;
        expectSameState(*following.provider(), *reset.provider(), label);
        expectSameState(*following.provider(), store(), label);
        expectSameState(*local.provider(), store(), label + " (snapshots)");
        // The master's caches, kept from write to write, equal what the file gives read afresh.
        DatabaseHelper fresh(docs.path());
        await(fresh.initializeDatabase());
        IncidentProvider fromFile(false, fresh, channelOf(0));
        expectSameState(fromFile, store(), label + " (read afresh)", false); // the focus is no table's
        if (HasFailure()) {
            return;
        }
    }
    // It followed every change set: it never had to ask for the full state.
    EXPECT_EQ(following.provider()->stateSeq(), master->masterProtocol()->changeSeq());
    EXPECT_EQ(local.provider()->stateSeq(), master->masterProtocol()->changeSeq());
}

namespace {
unsigned propertySeeds() {
    const char* more = std::getenv("FELDORA_CHANGE_SET_SEEDS");
    return more && std::atoi(more) > 0 ? unsigned(std::atoi(more)) : 3u;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Seeds, ChangeSetProperty, ::testing::Range(1u, propertySeeds() + 1));

// A window that misses a change set sees the gap at the next one, fetches what it missed and is
// equal to the master again; one handed a change set that does not fit its lists takes the full
// state and is equal again too.
TEST_F(ChangeSetTest, AGapOrAChangeThatDoesNotFitIsMendedFromTheMaster) {
    seed({makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2")}, {makeIncident("a", "2026-001")});
    ApplicationInstance& window = openSubWindow("dashboard");
    IncidentProvider& sub = *window.provider();
    // Started, it has asked the master which change sets it missed meanwhile (none).
    ASSERT_TRUE(runLoopUntil([&] { return sub.stateSeq() == master->masterProtocol()->changeSeq(); }));

    // One change set is lost on its way (to a window that follows by text).
    int dropped = 0;
    MessageHandler follow = textHandler(window);
    followByText(window, [&](const std::string& m, SharedValue arg, int from) {
        if (m == msg::syncChanges && dropped == 0) {
            ++dropped;
            return readyTask(share(true));
        }
        return follow(m, std::move(arg), from);
    });
    LogCapture log;
    await(store().updateUnitFmsStatus("u1", FmsStatus::status3Assigned));
    settleBroadcasts();
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(sub.findUnit("u1")->currentStatus(), FmsStatus::status2ReadyStation) << "missed";
    await(store().addManualLogEntry("Lage: Rauch", std::string("a")));
    settleBroadcasts();
    ASSERT_TRUE(runLoopUntil([&] { return sub.stateSeq() == master->masterProtocol()->changeSeq(); }));
    EXPECT_TRUE(log.contains("folgt nicht auf"));
    EXPECT_FALSE(log.contains("passt nicht")) << "the missed change set came again, not the full state";
    expectSameState(sub, store(), "after the gap");

    // A change set that grows a chronicle this window does not have.
    const unsigned long long next = *sub.stateSeq() + 1;
    Value bad = Value{{"seq", next},
                      {"focused_incident_id", nullptr},
                      {"incidents",
                       {{"put",
                         {{{"id", "zz"},
                           {"incidentNumber", "x"},
                           {"keyword", "x"},
                           {"address", "x"},
                           {"priority", "high"},
                           {"reporter", ""},
                           {"remarks", ""},
                           {"status", "active"},
                           {"radioChannelId", nullptr},
                           {"timeline_base", 3},
                           {"timeline_added", Value::array()}}}}}}};
    await(WindowChannel(backend->facility(), 0)
              .invokeMethod(window.channel().windowId(), msg::syncChanges, Value(bad.dump())));
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("passt nicht zum Stand dieses Fensters"); }));
    // Meanwhile the master goes on; the window follows once it has the full state.
    await(store().updateUnitFmsStatus("u2", FmsStatus::status4OnScene));
    settleBroadcasts();
    ASSERT_TRUE(runLoopUntil([&] { return sub.stateSeq() == master->masterProtocol()->changeSeq(); }));
    EXPECT_EQ(sub.findIncident("zz"), nullptr);
    expectSameState(sub, store(), "after the change that did not fit");
}

// What a status change costs on the way: a change set of the unit and its incident, not the
// state; and a state already written is not sent again.
TEST_F(ChangeSetTest, AStatusChangeSendsTheUnitAndItsIncidentOnly) {
    std::vector<Incident> incidents;
    for (int i = 0; i < 300; ++i) {
        std::string id = "i"; // (not "i" + …: g++ 12 warns falsely on it)
        id += std::to_string(i);
        std::string number = "2026-";
        number += std::to_string(i);
        incidents.push_back(makeIncident(id, number));
    }
    incidents.push_back(makeIncident("a", "2026-900", IncidentStatus::active, {makeUnit("u1", "Florian 1")}));
    seed({makeUnit("u1", "Florian 1", FmsStatus::status3Assigned, "a"), makeUnit("u2", "Florian 2")},
         incidents);
    ApplicationInstance& window = openSubWindow("dashboard");
    std::vector<std::string>& sent = recordChangeSets(window);
    await(store().updateUnitFmsStatus("u1", FmsStatus::status4OnScene));
    settleBroadcasts();
    ASSERT_EQ(sent.size(), 1u);
    const Value changes = Value::parse(sent[0]);
    EXPECT_EQ(changes["units"], (Value{{"put", {unitIn(store(), "u1").toMap()}}}));
    ASSERT_EQ(changes["incidents"]["put"].size(), 1u);
    const Value& incident = changes["incidents"]["put"][0];
    EXPECT_EQ(incident["id"], "a");
    EXPECT_FALSE(incident.contains("timeline")) << "only the added line travels";
    EXPECT_EQ(incident["timeline_added"].size(), 1u);
    EXPECT_FALSE(changes["incidents"].contains("remove"));
    EXPECT_FALSE(changes["incidents"].contains("tail"));
    const size_t full = _collectFullState(store()).dump().size();
    EXPECT_LT(sent[0].size(), 4096u) << "full state: " << full;
    EXPECT_GT(full, 50 * sent[0].size());
    expectSameState(*window.provider(), store(), "after the status change");

    // Nothing new: nothing sent.
    settleBroadcasts();
    EXPECT_EQ(sent.size(), 1u);
}

// Many records changed at once (another connection's writes, read in one refresh): the change set
// names them all — removed, moved to the end, changed, new — and the window applies it as it
// applies a change of one record.
TEST_F(ChangeSetTest, ManyRecordsChangedAtOnceAreAppliedLikeAFew) {
    auto incident = [](int i, const std::string& keyword) {
        std::string id = "i"; // (not "i" + …: g++ 12 warns falsely on it)
        id += std::to_string(i);
        Incident::Fields f = makeIncident(id, "2026-" + std::to_string(i)).fields();
        f.keyword = keyword;
        return Incident(f);
    };
    std::vector<Incident> incidents;
    for (int i = 0; i < 120; ++i) {
        incidents.push_back(incident(i, "B1"));
    }
    seed({makeUnit("u1", "Florian 1")}, incidents);
    ApplicationInstance& window = openSubWindow("dashboard");
    std::vector<std::string>& sent = recordChangeSets(window);
    struct Case {
        const char* name;
        int removed;          // from the front
        int storedAt, stored; // stored again, from this place on
        int added;            // new at the end
    };
    int next = 120;
    for (const Case& c :
         {Case{"a few", 1, 1, 1, 1}, Case{"many", 40, 40, 40, 5}, Case{"many moved only", 0, 0, 50, 0},
          Case{"many moved behind the first ones", 0, 10, 40, 0}}) {
        SCOPED_TRACE(c.name);
        DatabaseHelper other(docs.path());
        await(other.initializeDatabase());
        const std::vector<Incident> now = store().incidents();
        for (int i = 0; i < c.removed; ++i) {
            await(other.deleteIncident(now[size_t(i)].id()));
        }
        for (int i = c.storedAt; i < c.storedAt + c.stored; ++i) {
            Incident::Fields f = now[size_t(i)].fields();
            f.keyword = "B2 " + f.keyword;
            await(other.saveIncident(Incident(f)));
        }
        for (int i = 0; i < c.added; ++i) {
            await(other.saveIncident(incident(next++, "TH1")));
        }
        sent.clear();
        LogCapture log;
        send(msg::reloadDatabase, Value());
        settleBroadcasts();
        ASSERT_FALSE(sent.empty());
        const Value changes = Value::parse(sent.back())["incidents"];
        EXPECT_EQ(changes.value("remove", Value::array()).size(), size_t(c.removed));
        EXPECT_GE(changes.value("tail", Value::array()).size(), size_t(c.stored + c.added));
        expectSameState(*window.provider(), store(), c.name);
        EXPECT_FALSE(log.contains("passt nicht zum Stand")) << "applied, not mended from a full state";
        // The full state as a map ("getState") is the state of now as well.
        EXPECT_EQ(*await(channelOf(0).invokeShared(0, "getState", share(Value()))),
                  _collectFullState(store()));
    }
}

// A change set names the tables the master read again; a window re-reads from the file only those
// it holds. A setting written by the master reaches it; a status change names no settings; what
// another connection wrote reaches it with the master's next change set, which then names every
// table.
TEST_F(ChangeSetTest, AWindowReReadsOnlyTheTablesAChangeSetNames) {
    struct Case {
        const char* tables;
        unsigned expected;
    };
    for (const Case& c :
         {Case{R"({})", DatabaseHelper::kAllTables}, Case{R"({"tables": []})", 0u},
          Case{R"({"tables": ["units", "settings"]})", DatabaseHelper::kUnits | DatabaseHelper::kSettings},
          Case{R"({"tables": ["units", "bogus"]})", DatabaseHelper::kAllTables},
          Case{R"({"tables": "settings"})", DatabaseHelper::kAllTables}}) {
        EXPECT_EQ(changedTablesOf(Value::parse(c.tables)), c.expected) << c.tables;
    }

    seed({makeUnit("u1", "Florian 1")}, {makeIncident("a", "2026-001")});
    ApplicationInstance& window = openSubWindow("settings");
    std::vector<std::string>& sent = recordChangeSets(window);
    auto windowSetting = [&](const std::string& key) {
        return window.provider()->getSettings()[key];
    };

    await(store().saveSetting("theme_mode", "light"));
    settleBroadcasts();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Value::parse(sent.back())["tables"], Value::array({"settings"}));
    EXPECT_EQ(windowSetting("theme_mode"), "light");

    // A status change names what it wrote, not the settings.
    await(store().updateUnitFmsStatus("u1", FmsStatus::status3Assigned));
    settleBroadcasts();
    const Value named = Value::parse(sent.back())["tables"];
    EXPECT_NE(std::find(named.begin(), named.end(), Value("units")), named.end()) << named.dump();
    EXPECT_EQ(std::find(named.begin(), named.end(), Value("settings")), named.end()) << named.dump();
    // Written through another connection: the master's next refresh sees the commit and names
    // every table.
    DatabaseHelper other(docs.path());
    await(other.initializeDatabase());
    await(other.saveSetting("theme_mode", "dark"));
    await(store().updateUnitFmsStatus("u1", FmsStatus::status4OnScene));
    settleBroadcasts();
    EXPECT_EQ(Value::parse(sent.back())["tables"].size(), 6u);
    EXPECT_EQ(windowSetting("theme_mode"), "dark");
    expectSameState(*window.provider(), store(), "after the other connection's write");
}
