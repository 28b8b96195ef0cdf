// One write plus the refresh of all six caches that follows it: the hot path of the program.
#include "core/database/database_helper.h"
#include "scale_fixture.h"

#include <benchmark/benchmark.h>

#include <glib.h>

using namespace feldora;

namespace {

void writeAndRefresh(benchmark::State& state, const bench::Scale& scale) {
    bench::ScaledFolder folder(scale);
    DatabaseHelper db(folder.dir());
    db.initializeDatabase().detach();
    Unit unit = db.getAllUnits().back();
    int n = 0;
    for (auto _ : state) {
        // Alternating status change of one unit, as a radio status message does.
        Unit changed = unit.copy(
            {.currentStatus = (n++ % 2) ? FmsStatus::status1ReadyRadio : FmsStatus::status2ReadyStation});
        db.saveUnitState(changed).detach();
        benchmark::DoNotOptimize(db.getAllIncidents().size());
    }
    state.counters["incidents"] = double(db.getAllIncidents().size());
    state.counters["chronicle"] = double(db.getAllTimelineEntries().size());
}

void BM_WriteAndRefresh_TrainingDay(benchmark::State& state) {
    writeAndRefresh(state, bench::kTrainingDay);
}
void BM_WriteAndRefresh_Archive(benchmark::State& state) {
    writeAndRefresh(state, bench::kArchive);
}

} // namespace

BENCHMARK(BM_WriteAndRefresh_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAndRefresh_Archive)->Unit(benchmark::kMillisecond);

namespace {

// A chronicle line: the largest table grows by one (the refresh appends it, reads nothing again).
void chronicleWrite(benchmark::State& state, const bench::Scale& scale) {
    bench::ScaledFolder folder(scale);
    DatabaseHelper db(folder.dir());
    db.initializeDatabase().detach();
    const std::string incident = db.getAllIncidents().back().id();
    for (auto _ : state) {
        db.addTimelineEntry(incident, "Lagemeldung: Feuer unter Kontrolle").detach();
    }
}

// Everything re-read, as after another window's commit.
void fullRefresh(benchmark::State& state, const bench::Scale& scale) {
    bench::ScaledFolder folder(scale);
    DatabaseHelper db(folder.dir());
    db.initializeDatabase().detach();
    for (auto _ : state) {
        db._updateAllCaches();
    }
}

void BM_ChronicleWrite_TrainingDay(benchmark::State& s) {
    chronicleWrite(s, bench::kTrainingDay);
}
void BM_ChronicleWrite_Archive(benchmark::State& s) {
    chronicleWrite(s, bench::kArchive);
}
void BM_FullRefresh_TrainingDay(benchmark::State& s) {
    fullRefresh(s, bench::kTrainingDay);
}
void BM_FullRefresh_Archive(benchmark::State& s) {
    fullRefresh(s, bench::kArchive);
}

} // namespace

BENCHMARK(BM_ChronicleWrite_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChronicleWrite_Archive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRefresh_TrainingDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRefresh_Archive)->Unit(benchmark::kMillisecond);
