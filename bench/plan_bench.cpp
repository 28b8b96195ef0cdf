// A timed launch against its time: the master's scheduler waits on a real GLib timeout of an
// injected clock (the day's time set to 10:14:59.700 before each launch, the alarm at 10:15:00),
// and the time is taken when an alarm monitor window (its program's own alarm watch, fed by the
// master's change sets) shows the card. Reported: how late after its time, mean and worst, on the
// clock the scheduler goes by. The goal: within 1 s. BM_TimedLaunch_Program measures the real
// program from outside its process.
#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "core/store/alarm_plan.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"
#include "platform/util/uuid.h"
#include "remote_monitor.h"
#include "scale_fixture.h"

#include <benchmark/benchmark.h>

#include <glib.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>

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
        bench::closeWindowsOpenedSince(backend, openBefore);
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

// One prepared incident with one unit, its timed alarm 2.5 s from now.
Task<void> seedProgramFile(DatabaseHelper& db, DateTime& alarmAt) {
    co_await db.initializeDatabase();
    Unit::Fields u;
    u.id = std::string("u1");
    u.callsign = std::string("Florian 1");
    u.vehicleType = std::string("HLF 20");
    u.statusTimestamp = DateTime::now();
    co_await db.saveUnit(Unit(u));
    Incident::Fields f;
    f.id = std::string("a");
    f.incidentNumber = std::string("2099-001");
    f.keyword = std::string("B3 Wohnungsbrand");
    f.address = std::string("Hauptstraße 1");
    f.reporter = std::string("Nachbar");
    co_await db.saveIncident(Incident(f));
    alarmAt = DateTime::fromMicros(DateTime::now().micros() + 2'500'000);
    PlannedAlarm plan;
    plan.alarmAt = alarmAt;
    plan.unitIds.push_back(std::string("u1"));
    const std::string id = "a";
    co_await db.savePlannedAlarm(id, plan);
}

// The same from outside: the real program, started on a file whose plan goes off 2.5 s later, and
// this process reading the file (its own connection, every 2 ms) until the incident is stored as
// running. On the system clock; needs a display.
void BM_TimedLaunch_Program(benchmark::State& state) {
    if (!g_getenv("DISPLAY")) {
        state.SkipWithError("needs a display (run under the test script's Xvfb)");
        return;
    }
    std::vector<double> late;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string home = bench::makeTempDir();
        DateTime alarmAt;
        {
            DatabaseHelper db(home);
            seedProgramFile(db, alarmAt).detach();
            bench::drainLoop();
        }
        gchar** envp = g_get_environ();
        envp = g_environ_setenv(envp, "HOME", home.c_str(), TRUE);
        envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
        envp = g_environ_setenv(envp, "XDG_CACHE_HOME", (home + "/cache").c_str(), TRUE);
        envp = g_environ_setenv(envp, "FELDORA_AUDIO_SINK", "fakesink", TRUE);
        // No screen reader here: an accessibility bus started for it would outlive its folder.
        envp = g_environ_setenv(envp, "NO_AT_BRIDGE", "1", TRUE);
        gchar* argv[] = {const_cast<gchar*>(FELDORA_BUILD_DIR "/feldora"), nullptr};
        GPid pid = 0;
        const bool started = g_spawn_async(
            nullptr, argv, envp,
            GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid, nullptr);
        g_strfreev(envp);
        if (!started) {
            state.SkipWithError("the program did not start");
            bench::removeDir(home);
            return;
        }
        state.ResumeTiming();
        const std::string file = home + "/Feldora/feldora.db";
        std::optional<double> lateMs;
        const gint64 giveUp = g_get_monotonic_time() + 20'000'000;
        while (!lateMs && g_get_monotonic_time() < giveUp) {
            g_usleep(2000);
            try {
                sql::Connection c(file);
                auto s = c.prepare("SELECT status FROM incidents WHERE id = 'a'");
                if (s.step() && s.text(0) == "active") {
                    lateMs = double(DateTime::now().micros() - alarmAt.micros()) / 1000.0;
                }
            } catch (const std::exception&) {
                // busy while the program writes: read again
            }
        }
        state.PauseTiming();
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        g_spawn_close_pid(pid);
        bench::removeDir(home);
        if (!lateMs) {
            state.SkipWithError("the incident was not launched within 20 s");
            return;
        }
        late.push_back(*lateMs);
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
BENCHMARK(BM_TimedLaunch_Program)->Unit(benchmark::kMillisecond)->Iterations(3);
