// A status change made in a sub-window, until every one of five open sub-windows shows it, through
// the real facility and real instances (no display): as change sets, and beside it the way before
// them (the full state as text to every window) as the baseline, with the bytes each way sends.
#include "core/protocol/master_protocol.h"
#include "core/protocol/messages.h"
#include "core/protocol/state_snapshot.h"
#include "core/store/workspace_commands.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"
#include "scale_fixture.h"

#include <benchmark/benchmark.h>

#include <glib.h>

using namespace feldora;

namespace {

void subWindowWrite(benchmark::State& state, const bench::Scale& scale, bool untilSettled) {
    bench::ScaledMaster scaled(scale);
    HeadlessWindowBackend& backend = scaled.backend();
    ApplicationInstance& master = scaled.master();
    std::vector<IncidentProvider*> subs;
    std::vector<int> ids =
        bench::openSubWindows(backend, master, std::vector<std::string>(5, "alarm_monitor"));
    for (int id : ids) {
        subs.push_back(backend.instance(id)->provider());
    }
    // The bytes of every message value one window is sent for the changes (the snapshot itself
    // travels as a pointer beside it).
    auto bytes = std::make_shared<size_t>(0);
    {
        IncidentProvider& watched = *subs.back();
        PayloadMessageHandler follow = makeSubWindowHandler(*watched.follower());
        backend.instance(ids.back())
            ->channel()
            .setMethodHandler(
                [follow, bytes](const std::string& m, SharedValue arg, int from, const Payload& payload) {
                    if (m == msg::syncChanges) {
                        *bytes +=
                            arg->is_string() ? arg->get_ref<const std::string&>().size() : arg->dump().size();
                    }
                    return follow(m, std::move(arg), from, payload);
                });
    }
    const std::string unitId = master.provider()->units().front().id();
    IncidentProvider& sender = *subs.front();
    int n = 0;
    auto once = [&] {
        FmsStatus target = (n++ % 2) ? FmsStatus::status1ReadyRadio : FmsStatus::status4OnScene;
        // Shared with the write: it may complete after this round has moved on.
        auto answered = std::make_shared<bool>(false);
        [](IncidentProvider& p, std::string id, FmsStatus s, std::shared_ptr<bool> done) -> Task<void> {
            co_await p.updateUnitFmsStatus(id, s);
            *done = true;
        }(sender, unitId, target, answered)
                                                                                                .detach();
        bench::runUntil([&] {
            for (IncidentProvider* p : subs) {
                const Unit* u = p->findUnit(unitId);
                if (!u || u->currentStatus() != target) {
                    return false;
                }
            }
            return !untilSettled || *answered;
        });
        if (untilSettled) {
            // Every broadcast of the operation delivered.
            bench::drainLoop();
        }
    };
    // Warm-up: the first snapshot text after the windows' start is decoded whole.
    once();
    bench::drainLoop();
    unsigned long long before = backend.facility().deliveredCount();
    *bytes = 0;
    n = 0;
    for (auto _ : state) {
        once();
    }
    state.counters["deliveries/op"] = benchmark::Counter(
        double(backend.facility().deliveredCount() - before) / double(n), benchmark::Counter::kDefaults);
    state.counters["bytes_per_change"] = double(*bytes) / double(n);
}

// The way before change sets, as the baseline: after the status change the master writes the
// full state as text and every one of five windows applies it ("sync_db_state").
void fullStateBroadcast(benchmark::State& state, const bench::Scale& scale) {
    bench::ScaledMaster scaled(scale);
    HeadlessWindowBackend& backend = scaled.backend();
    ApplicationInstance& master = scaled.master();
    std::vector<int> ids =
        bench::openSubWindows(backend, master, std::vector<std::string>(5, "alarm_monitor"));
    IncidentProvider& store = *master.provider();
    const std::string unitId = store.units().front().id();
    WindowChannel channel(backend.facility(), 0);
    bench::drainLoop();
    size_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const FmsStatus target = (n++ % 2) ? FmsStatus::status1ReadyRadio : FmsStatus::status4OnScene;
        [](IncidentProvider& p, std::string id, FmsStatus s) -> Task<void> {
            co_await p.updateUnitFmsStatus(id, s);
        }(store, unitId, target)
                                                                    .detach();
        bench::drainLoop();
        state.ResumeTiming();
        SharedValue text = share(Value(_collectFullState(store).dump()));
        bytes += text->get_ref<const std::string&>().size();
        auto answered = std::make_shared<int>(0);
        for (int id : ids) {
            [](WindowChannel c, int window, SharedValue t, std::shared_ptr<int> done) -> Task<void> {
                co_await c.invokeShared(window, msg::syncDbState, t);
                ++*done;
            }(channel, id, text, answered)
                                                                                             .detach();
        }
        bench::runUntil([&] { return *answered == int(ids.size()); });
    }
    state.counters["bytes_per_change"] = double(bytes) / double(n);
}

void BM_SubWindowStatus_AllSeeIt_TrainingDay(benchmark::State& s) {
    subWindowWrite(s, bench::kTrainingDay, false);
}
void BM_SubWindowStatus_Settled_TrainingDay(benchmark::State& s) {
    subWindowWrite(s, bench::kTrainingDay, true);
}
void BM_SubWindowStatus_AllSeeIt_Archive(benchmark::State& s) {
    subWindowWrite(s, bench::kArchive, false);
}
void BM_SubWindowStatus_Settled_Archive(benchmark::State& s) {
    subWindowWrite(s, bench::kArchive, true);
}

void BM_SubWindowStatus_FullStateBaseline_TrainingDay(benchmark::State& s) {
    fullStateBroadcast(s, bench::kTrainingDay);
}
void BM_SubWindowStatus_FullStateBaseline_Archive(benchmark::State& s) {
    fullStateBroadcast(s, bench::kArchive);
}

} // namespace

BENCHMARK(BM_SubWindowStatus_FullStateBaseline_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubWindowStatus_FullStateBaseline_Archive)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SubWindowStatus_AllSeeIt_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubWindowStatus_Settled_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubWindowStatus_AllSeeIt_Archive)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_SubWindowStatus_Settled_Archive)->Unit(benchmark::kMillisecond)->Iterations(100);

namespace {

// The two halves of a broadcast at the archive scale: the master writing the snapshot text after
// one status change, and one sub-window applying it.
void broadcastHalves(benchmark::State& state, bool master) {
    bench::ScaledMaster scaled(bench::kArchive);
    IncidentProvider& store = *scaled.master().provider();
    DatabaseHelper sideDb(scaled.dir());
    sideDb.initializeDatabase().detach();
    IncidentProvider sub(true, sideDb, WindowChannel(scaled.backend().facility(), 0));
    auto text = std::make_shared<const std::string>(_collectFullState(store).dump());
    sub.updateRemoteDataFromText(text);
    const std::string unitId = store.units().front().id();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FmsStatus target = (n++ % 2) ? FmsStatus::status1ReadyRadio : FmsStatus::status4OnScene;
        store.updateUnitFmsStatus(unitId, target).detach();
        state.ResumeTiming();
        auto next = std::make_shared<const std::string>(_collectFullState(store).dump());
        if (!master) {
            state.PauseTiming();
            auto copy = std::make_shared<const std::string>(*next);
            state.ResumeTiming();
            sub.updateRemoteDataFromText(copy);
        }
    }
}

void BM_Archive_MasterWritesSnapshot(benchmark::State& s) {
    broadcastHalves(s, true);
}
void BM_Archive_MasterWritesAndSubWindowApplies(benchmark::State& s) {
    broadcastHalves(s, false);
}

} // namespace

BENCHMARK(BM_Archive_MasterWritesSnapshot)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Archive_MasterWritesAndSubWindowApplies)->Unit(benchmark::kMillisecond)->Iterations(10);

namespace {

// The snapshot as a map (the answer to "getState").
void collectFullState(benchmark::State& state, const bench::Scale& scale) {
    bench::ScaledMaster scaled(scale);
    for (auto _ : state) {
        Value snapshot = _collectFullState(*scaled.master().provider());
        benchmark::DoNotOptimize(snapshot.size());
    }
}
void BM_CollectFullState_TrainingDay(benchmark::State& s) {
    collectFullState(s, bench::kTrainingDay);
}
void BM_CollectFullState_Archive(benchmark::State& s) {
    collectFullState(s, bench::kArchive);
}

} // namespace

BENCHMARK(BM_CollectFullState_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectFullState_Archive)->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {

// A click in a workspace window: its "set_focused_incident" for the incident it shows, as the
// window sends it, until every one of five open windows follows the new focus and every message of
// it (the answer included) is through. The longest single step of the main loop meanwhile is what
// every window waited for (all windows share it).
void focusMessage(benchmark::State& state, const bench::Scale& scale) {
    bench::ScaledMaster scaled(scale);
    HeadlessWindowBackend& backend = scaled.backend();
    ApplicationInstance& master = scaled.master();
    std::vector<int> ids =
        bench::openSubWindows(backend, master, std::vector<std::string>(5, "alarm_monitor"));
    std::vector<IncidentProvider*> subs;
    for (int id : ids) {
        subs.push_back(backend.instance(id)->provider());
    }
    const std::vector<Incident>& incidents = master.provider()->incidents();
    const std::vector<std::string> shown = {incidents.front().id(), incidents.back().id()};
    IncidentProvider& sender = *subs.front();
    WindowChannel channel = backend.instance(ids.front())->channel();
    WorkspaceCommands first(sender, channel, WorkspaceCommands::Form::window, shown[0]);
    WorkspaceCommands second(sender, channel, WorkspaceCommands::Form::window, shown[1]);
    gint64 longest = 0;
    auto step = [&longest] {
        const gint64 before = g_get_monotonic_time();
        const bool worked = g_main_context_iteration(nullptr, FALSE);
        longest = std::max(longest, g_get_monotonic_time() - before);
        return worked;
    };
    int n = 0;
    auto once = [&] {
        const std::string& target = shown[size_t(n % 2)];
        (n++ % 2 ? second : first)._triggerWindowFocus();
        for (;;) {
            const bool all = std::all_of(subs.begin(), subs.end(), [&](IncidentProvider* p) {
                return p->focusedIncidentId() == target;
            });
            if (all && !g_main_context_pending(nullptr)) {
                break;
            }
            if (!step()) {
                g_usleep(50);
            }
        }
    };
    once(); // warm-up: the first state after the windows' start
    once();
    longest = 0;
    n = 0;
    for (auto _ : state) {
        once();
    }
    state.counters["longest_step_ms"] = double(longest) / 1000.0;
}

void BM_FocusMessage_TrainingDay(benchmark::State& s) {
    focusMessage(s, bench::kTrainingDay);
}
void BM_FocusMessage_Archive(benchmark::State& s) {
    focusMessage(s, bench::kArchive);
}

} // namespace

BENCHMARK(BM_FocusMessage_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FocusMessage_Archive)->Unit(benchmark::kMillisecond)->Iterations(200);
