// A status change made in a sub-window, until every one of five open sub-windows shows it, through
// the real facility and real instances (no display).
#include "app/application_instance.h"
#include "app/headless_window_backend.h"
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
    for (int id : bench::openSubWindows(backend, master, std::vector<std::string>(5, "alarm_monitor"))) {
        subs.push_back(backend.instance(id)->provider());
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
    n = 0;
    for (auto _ : state) {
        once();
    }
    state.counters["deliveries/op"] = benchmark::Counter(
        double(backend.facility().deliveredCount() - before) / double(n), benchmark::Counter::kDefaults);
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

} // namespace

BENCHMARK(BM_SubWindowStatus_AllSeeIt_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubWindowStatus_Settled_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubWindowStatus_AllSeeIt_Archive)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SubWindowStatus_Settled_Archive)->Unit(benchmark::kMillisecond)->Iterations(10);

namespace {

// The two halves of a broadcast at the archive scale: the master writing the snapshot text after
// one status change, and one sub-window applying it.
void broadcastHalves(benchmark::State& state, bool master) {
    bench::ScaledMaster scaled(bench::kArchive);
    IncidentProvider& store = *scaled.master().provider();
    DatabaseHelper sideDb(scaled.dir());
    sideDb.initializeDatabase().detach();
    IncidentProvider sub(true, sideDb, WindowChannel(scaled.backend().facility(), 0));
    SnapshotTextWriter writer;
    auto text = std::make_shared<const std::string>(writer.write(store));
    sub.updateRemoteDataFromText(text);
    const std::string unitId = store.units().front().id();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FmsStatus target = (n++ % 2) ? FmsStatus::status1ReadyRadio : FmsStatus::status4OnScene;
        store.updateUnitFmsStatus(unitId, target).detach();
        state.ResumeTiming();
        auto next = std::make_shared<const std::string>(writer.write(store));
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

// The snapshot as a map (the answer to "getState" and "set_focused_incident").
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
