// A timed launch against its time: the master's scheduler waits on a real GLib timeout of an
// injected clock (the day's time set to 10:14:59.700 before each launch, the alarm at 10:15:00),
// and the time is taken when an alarm monitor window (its program's own alarm watch, fed by the
// master's change sets) shows the card. Reported: how late after its time, mean and worst, on the
// clock the scheduler goes by. The goal: within 1 s.
#include "core/store/alarm_plan.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"
#include "platform/util/uuid.h"
#include "remote_monitor.h"
#include "scale_fixture.h"

#include <benchmark/benchmark.h>

#include <glib.h>

#include <algorithm>

using namespace feldora;

namespace {

// The local time of day, set by the benchmark, running on with the monotonic clock; its timeouts
// are the main loop's.
class SettableClock final : public WallClock {
public:
    DateTime now() const override {
        return DateTime::fromMicros(base_.micros() + (g_get_monotonic_time() - since_));
    }
    unsigned schedule(unsigned milliseconds, std::function<void()> due) override {
        return systemWallClock()->schedule(milliseconds, std::move(due));
    }
    void cancel(unsigned id) override { systemWallClock()->cancel(id); }
    void set(DateTime to) {
        base_ = to;
        since_ = g_get_monotonic_time();
    }

private:
    DateTime base_ = DateTime::now();
    gint64 since_ = g_get_monotonic_time();
};

void timedLaunch(benchmark::State& state, const bench::Scale& scale) {
    auto clock = std::make_shared<SettableClock>();
    bench::ScaledMaster scaled(scale, [&](InstanceServices& services) { services.clock = clock; });
    HeadlessWindowBackend& backend = scaled.backend();
    ApplicationInstance& master = scaled.master();
    std::vector<int> ids = bench::openSubWindows(backend, master, {"alarm_monitor"});
    std::vector<int> openBefore = backend.facility().subWindowIds();
    bench::MonitorLogic monitor(*backend.instance(ids[0])->provider(),
                                WindowChannel(backend.facility(), ids[0]));
    IncidentProvider& store = *master.provider();
    const DateTime alarmAt = DateTime::fromParts(2027, 5, 17, 10, 15, 0);
    std::vector<double> late;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Incident::Fields f;
        f.id = newUuidV4();
        f.incidentNumber = "2099-" + std::to_string(++n);
        f.keyword = "B3 Wohnungsbrand";
        f.address = "Hauptstraße 1";
        f.reporter = "Nachbar";
        f.status = IncidentStatus::dispatched;
        std::vector<std::string> unitIds;
        for (const Unit& u : freeUnits(store.units())) {
            if (unitIds.size() < 2) {
                unitIds.push_back(u.id());
            }
        }
        [](IncidentProvider& p, Incident i) -> Task<void> {
            co_await p.saveIncident(i);
        }(store, Incident(f))
                                                   .detach();
        bench::drainLoop();
        clock->set(DateTime::fromMicros(alarmAt.micros() - 300'000));
        state.ResumeTiming();
        [](IncidentProvider& p, std::string id, PlannedAlarm plan) -> Task<void> {
            co_await p.setPlannedAlarm(id, plan);
        }(store, f.id, PlannedAlarm{alarmAt, unitIds})
                                                                          .detach();
        bench::runUntil([&] { return monitor.shows(f.id); });
        state.PauseTiming();
        late.push_back(double(clock->now().micros() - alarmAt.micros()) / 1000.0);
        // The launch opened the incident's workspace window; close it, and the incident, for the next.
        bench::drainLoop();
        for (int id : backend.facility().subWindowIds()) {
            if (std::find(openBefore.begin(), openBefore.end(), id) == openBefore.end()) {
                backend.facility().close(id);
            }
        }
        [](IncidentProvider& p, std::string id) -> Task<void> {
            std::vector<std::string> bound;
            for (const Unit& u : p.units()) {
                if (u.assignedIncidentId() == id) {
                    bound.push_back(u.id());
                }
            }
            for (const std::string& unitId : bound) {
                co_await p.unassignUnit(unitId);
            }
            if (const Incident* incident = p.findIncident(id)) {
                p.selectIncidentForPreparation(*incident);
                co_await p.closeActiveIncident();
            }
        }(store, f.id)
                                                       .detach();
        bench::drainLoop();
        state.ResumeTiming();
    }
    double sum = 0;
    for (double ms : late) {
        sum += ms;
    }
    state.counters["late_mean_ms"] = late.empty() ? 0 : sum / double(late.size());
    state.counters["late_max_ms"] = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    state.counters["goal_ms"] = 1000;
}

void BM_TimedLaunch_TrainingDay(benchmark::State& s) {
    timedLaunch(s, bench::kTrainingDay);
}
void BM_TimedLaunch_Archive(benchmark::State& s) {
    timedLaunch(s, bench::kArchive);
}

} // namespace

BENCHMARK(BM_TimedLaunch_TrainingDay)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TimedLaunch_Archive)->Unit(benchmark::kMillisecond)->Iterations(5);
