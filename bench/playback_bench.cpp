// The debriefing's figures on a training day of 60 incidents and 1,500 chronicle lines, through the
// real facility and real instances (no display), with five wall screens open: from the desk's
// "ipc_playback_start" until every window shows the day's first moment (goal: 1 s), and from a seek
// until every window shows the moment sought (goal: 100 ms), the longest seek as "max_ms". Beside
// them the parts: indexing the day, and the master making one moment with its snapshot.
#include "core/protocol/messages.h"
#include "core/protocol/state_snapshot.h"
#include "core/remote/screen_access.h"
#include "core/rules/playback_rules.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"
#include "platform/net/websocket_driver.h"
#include "remote_monitor.h"
#include "scale_fixture.h"
#include "training_day.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace feldora;

namespace {

const test::TrainingDay kDay{.incidents = 60, .lines = 1500, .units = 20};

struct PlayedDay {
    std::string dir = bench::makeTempDir();
    std::unique_ptr<HeadlessWindowBackend> backend;
    ApplicationInstance* master = nullptr;
    std::vector<ApplicationInstance*> windows; // the five screens and the desk

    // `serve`: the master offers its screens on the network (a free port).
    explicit PlayedDay(bool serve = false) {
        test::writeTrainingDay(dir, kDay);
        InstanceServices services;
        services.documentsDir = dir;
        if (serve) {
            services.assetDir = FELDORA_SOURCE_ASSETS;
            services.servePort = 0;
            services.configDir = dir + "/config";
        }
        backend = std::make_unique<HeadlessWindowBackend>(services);
        master = &backend->startFirstWindow({});
        bench::runUntil([&] { return master->isStarted(); });
        for (int id : bench::openSubWindows(*backend, *master,
                                            {"alarm_monitor", "alarm_monitor", "alarm_monitor",
                                             "tactic_monitor", "tactic_monitor", "dashboard"})) {
            windows.push_back(backend->instance(id));
        }
    }
    ~PlayedDay() {
        bench::drainLoop();
        backend.reset();
        bench::removeDir(dir);
    }
    WindowChannel desk() { return windows.back()->channel(); }
    void ask(const std::string& method, Value argument) {
        bool done = false;
        auto task = [](WindowChannel channel, std::string m, Value a, bool& flag) -> Task<void> {
            co_await channel.invokeMethod(0, m, std::move(a));
            flag = true;
        }(desk(), method, std::move(argument), done);
        bench::runUntil([&] { return done; });
    }
    bool allAt(DateTime at) const {
        return std::all_of(windows.begin(), windows.end(), [&](ApplicationInstance* w) {
            return w->playedState().active() && w->playedState().at() == at;
        });
    }
};

void BM_Playback_StartUntilEveryScreenShowsIt(benchmark::State& state) {
    PlayedDay played;
    for (auto _ : state) {
        played.ask(msg::playbackStart, Value{{"day", kDay.dayText()}});
        bench::runUntil([&] { return played.allAt(kDay.launchOf(0)); });
        state.PauseTiming();
        played.ask(msg::playbackStop, Value::object());
        bench::runUntil([&] {
            return std::none_of(played.windows.begin(), played.windows.end(),
                                [](ApplicationInstance* w) { return w->playedState().active(); });
        });
        state.ResumeTiming();
    }
}

void BM_Playback_SeekUntilEveryScreenShowsIt(benchmark::State& state) {
    PlayedDay played;
    played.ask(msg::playbackStart, Value{{"day", kDay.dayText()}});
    played.ask(msg::playbackControl, Value{{"playing", false}});
    const std::int64_t begin = kDay.launchOf(0).micros() / 1'000'000;
    const std::int64_t span = (kDay.launchOf(kDay.incidents - 1).micros() / 1'000'000 + 25 * 60) - begin;
    std::int64_t step = 0;
    double longest = 0;
    for (auto _ : state) {
        // Moments spread over the whole day, in no order.
        step = (step + 7919) % span;
        const DateTime at = DateTime::fromMicros((begin + step) * 1'000'000);
        const auto started = std::chrono::steady_clock::now();
        played.ask(msg::playbackControl, Value{{"at", at.format("yyyy-MM-ddTHH:mm:ss")}});
        bench::runUntil([&] { return played.allAt(at); });
        longest = std::max(
            longest,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["max_ms"] = longest;
}

void BM_Playback_SeekUntilAScreenOnAnotherComputerShowsIt(benchmark::State& state) {
    // The same seek, until an alarm monitor linked over the network (TLS over loopback, as
    // --connect makes it, the display code) shows the moment too.
    PlayedDay played(true);
    std::string error;
    WebSocketDriver* driver = webSocketDriver(error);
    if (!driver) {
        state.SkipWithError(error.c_str());
        return;
    }
    ApplicationInstance& master = *played.master;
    bench::runUntil([&] { return master.screenOffer() && master.screenOffer()->server(); });
    bench::RemoteMonitor monitor(*driver, master.screenOffer()->server()->port(),
                                 master.database().getSetting(remote::kDisplayCodeKey).value_or(""));
    PlayedState& remote = monitor.backend->instance(1)->playedState();
    played.ask(msg::playbackStart, Value{{"day", kDay.dayText()}});
    played.ask(msg::playbackControl, Value{{"playing", false}});
    bench::runUntil([&] { return remote.active(); });
    const std::int64_t begin = kDay.launchOf(0).micros() / 1'000'000;
    std::int64_t step = 0;
    double longest = 0;
    for (auto _ : state) {
        step = (step + 7919) % (8 * 60 * kDay.incidents);
        const DateTime at = DateTime::fromMicros((begin + step) * 1'000'000);
        const auto started = std::chrono::steady_clock::now();
        played.ask(msg::playbackControl, Value{{"at", at.format("yyyy-MM-ddTHH:mm:ss")}});
        bench::runUntil([&] { return played.allAt(at) && remote.at() == at; });
        longest = std::max(
            longest,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["max_ms"] = longest;
}

void BM_Playback_IndexTheDay(benchmark::State& state) {
    PlayedDay played;
    IncidentProvider& store = *played.master->provider();
    const std::vector<ParticipationEvent> history = played.master->database().readParticipation();
    for (auto _ : state) {
        playback::PlaybackDay day(kDay.dayText(), store.incidents(), store.units(), history);
        benchmark::DoNotOptimize(day.incidentCount());
    }
    // What was played: the day's incidents and lines, as the benchmark's figures promise.
    const playback::PlaybackDay day(kDay.dayText(), store.incidents(), store.units(), history);
    size_t lines = 0;
    for (const Incident& incident : day.at(day.end()).incidents) {
        lines += incident.timeline().size();
    }
    state.counters["incidents"] = double(day.incidentCount());
    state.counters["lines"] = double(lines);
}

void BM_Playback_MasterMakesOneMoment(benchmark::State& state) {
    // The master's part of a seek: the moment's lists, its snapshot, the master's own window
    // taking it, the messages queued (delivered outside the timing).
    PlayedDay played;
    played.ask(msg::playbackStart, Value{{"day", kDay.dayText()}});
    played.ask(msg::playbackControl, Value{{"playing", false}});
    PlaybackSession& session = played.master->masterProtocol()->playback();
    std::int64_t step = 0;
    for (auto _ : state) {
        step = (step + 7919) % 30000;
        session.seek(DateTime::fromMicros(kDay.launchOf(0).micros() + step * 1'000'000));
        state.PauseTiming();
        bench::drainLoop();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Playback_StartUntilEveryScreenShowsIt)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Playback_SeekUntilEveryScreenShowsIt)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Playback_SeekUntilAScreenOnAnotherComputerShowsIt)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
BENCHMARK(BM_Playback_IndexTheDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Playback_MasterMakesOneMoment)->Unit(benchmark::kMillisecond);
