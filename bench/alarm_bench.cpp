// The alarm latency a user sees: from the launch confirmed in an overview instance until every
// open alarm monitor has the card and the master's player has started the gong; and the time the
// speech layer takes for a 25-word announcement.
#include "core/remote/page_files.h"
#include "core/remote/screen_frames.h"
#include "core/rules/alarm_check.h"
#include "core/services/tts/cybernetic_tts_orchestrator.h"
#include "core/store/incident_commands.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"
#include "instances/screen_offer.h"
#include "page_client.h"
#include "platform/util/uuid.h"
#include "remote_monitor.h"
#include "scale_fixture.h"

#include <benchmark/benchmark.h>

#include <glib.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace feldora;

namespace {

using bench::MonitorLogic;

// Alarm monitors on "other computers" for one run: `inProcess` of them in this process (their
// card is waited for; they share this process's loop, so their time counts too) and `processes`
// as processes of their own at the lowest priority (they stand for other computers: their own
// work is not this machine's master's).
struct Remotes {
    int inProcess = 0;
    int processes = 0;
    // Browser pages: one in this process whose card is waited for, and `pages` more in a
    // process of their own.
    bool page = false;
    int pages = 0;
};

// The master's screen offer on an ephemeral port: the driver, its port and the display code; none
// (the benchmark skipped with the reason) when the network module cannot be loaded.
struct Offer {
    WebSocketDriver* driver;
    int port;
    std::string code;
};
std::optional<Offer> offerOf(benchmark::State& state, ApplicationInstance& master) {
    std::string error;
    WebSocketDriver* driver = webSocketDriver(error);
    if (!driver) {
        state.SkipWithError(error.c_str());
        return std::nullopt;
    }
    bench::runUntil([&] { return master.screenOffer() && master.screenOffer()->server(); });
    return Offer{driver, master.screenOffer()->server()->port(),
                 master.database().getSetting(remote::kDisplayCodeKey).value_or("")};
}

GPid startPageClients(int count, int port, const std::string& code) {
    const std::string portText = std::to_string(port);
    const std::string countText = std::to_string(count);
    gchar* argv[] = {const_cast<gchar*>(FELDORA_BUILD_DIR "/bench/feldora_page_clients"),
                     const_cast<gchar*>(portText.c_str()), const_cast<gchar*>(countText.c_str()), nullptr};
    gchar** envp = g_environ_setenv(g_get_environ(), "FELDORA_SCREEN_CODE", code.c_str(), TRUE);
    GPid pid = 0;
    g_spawn_async(
        nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, [](gpointer) { setpriority(PRIO_PROCESS, 0, 19); },
        nullptr, &pid, nullptr);
    g_strfreev(envp);
    return pid;
}

std::vector<GPid> startRemoteProcesses(int count, int port, const std::string& code) {
    std::vector<GPid> pids;
    const std::string portText = std::to_string(port);
    for (int i = 0; i < count; ++i) {
        gchar* argv[] = {const_cast<gchar*>(FELDORA_BUILD_DIR "/bench/feldora_remote_monitor"),
                         const_cast<gchar*>(portText.c_str()), nullptr};
        gchar** envp = g_environ_setenv(g_get_environ(), "FELDORA_SCREEN_CODE", code.c_str(), TRUE);
        GPid pid = 0;
        if (g_spawn_async(
                nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD,
                [](gpointer) { setpriority(PRIO_PROCESS, 0, 19); }, nullptr, &pid, nullptr)) {
            pids.push_back(pid);
        }
        g_strfreev(envp);
    }
    return pids;
}

void alarmLatency(benchmark::State& state, const bench::Scale& scale, int monitors, bool waitForGong = true,
                  Remotes remotes = {}) {
    g_setenv("FELDORA_AUDIO_SINK", "fakesink", TRUE);
    std::shared_ptr<CyberneticTtsOrchestrator> tts;
    bench::ScaledMaster scaled(scale, [&](InstanceServices& services) {
        services.assetDir = FELDORA_SOURCE_ASSETS;
        CyberneticTtsOrchestrator::Options options;
        options.assetDir = FELDORA_SOURCE_ASSETS;
        options.workingDir = FELDORA_BUILD_DIR;
        options.tempDir = *services.documentsDir;
        // The speech of an earlier launch never starts here: its playback would run through the
        // following measurements (this machine has two cores).
        options.wait = [](unsigned) {
            return Completer<void>().task();
        };
        tts = std::make_shared<CyberneticTtsOrchestrator>(options);
        services.speech = tts;
        if (remotes.inProcess + remotes.processes + remotes.pages > 0 || remotes.page) {
            services.servePort = 0;
            services.configDir = *services.documentsDir + "/config";
        }
    });
    HeadlessWindowBackend& backend = scaled.backend();
    ApplicationInstance& master = scaled.master();
    {
        std::vector<std::string> types(size_t(monitors), "alarm_monitor");
        types.insert(types.begin(), "incident_overview");
        std::vector<int> ids = bench::openSubWindows(backend, master, types);
        WindowChannel overview(backend.facility(), ids[0]);
        IncidentProvider& overviewStore = *backend.instance(ids[0])->provider();
        std::vector<int> openBefore = backend.facility().subWindowIds();
        std::vector<std::unique_ptr<MonitorLogic>> logic;
        for (size_t i = 1; i < ids.size(); ++i) {
            logic.push_back(std::make_unique<MonitorLogic>(*backend.instance(ids[i])->provider(),
                                                           WindowChannel(backend.facility(), ids[i])));
        }
        std::vector<std::unique_ptr<bench::RemoteMonitor>> remoteMonitors;
        std::vector<GPid> remotePids;
        std::unique_ptr<bench::PageClient> page;
        if (remotes.inProcess + remotes.processes + remotes.pages > 0 || remotes.page) {
            const std::optional<Offer> offer = offerOf(state, master);
            if (!offer) {
                return;
            }
            for (int i = 0; i < remotes.inProcess; ++i) {
                remoteMonitors.push_back(
                    std::make_unique<bench::RemoteMonitor>(*offer->driver, offer->port, offer->code));
            }
            remotePids = startRemoteProcesses(remotes.processes, offer->port, offer->code);
            if (remotes.pages > 0) {
                remotePids.push_back(startPageClients(remotes.pages, offer->port, offer->code));
            }
            if (remotes.page) {
                page = std::make_unique<bench::PageClient>(*offer->driver, offer->port, offer->code);
            }
            bench::runUntil([&] {
                return master.screenOffer()->server()->screens().size() ==
                           size_t(remotes.inProcess + remotes.processes) &&
                       master.screenOffer()->server()->pages().size() ==
                           size_t(remotes.pages + (remotes.page ? 1 : 0));
            });
            openBefore = backend.facility().subWindowIds(); // the remote screens' windows stay
        }
        int n = 0;
        double cardsMs = 0;
        std::vector<double> each; // this machine is shared: the median shows a launch without the hiccups
        for (auto _ : state) {
            state.PauseTiming();
            // A fresh prepared incident with one free unit bound.
            Incident::Fields f;
            f.id = newUuidV4();
            f.incidentNumber = "2099-" + std::to_string(++n);
            f.keyword = "B3 Wohnungsbrand";
            f.address = "Hauptstraße 1";
            f.reporter = "Nachbar";
            f.status = IncidentStatus::dispatched;
            Unit unit = master.provider()->units()[size_t(4 + n % 30)];
            f.assignedUnits = std::make_shared<const std::vector<Unit>>(std::vector<Unit>{unit});
            [](IncidentProvider& p, Incident i) -> Task<void> {
                co_await p.saveIncident(i);
            }(*master.provider(), Incident(f))
                                                       .detach();
            bench::drainLoop();
            int gongs = tts->player()->startedCount();
            state.ResumeTiming();
            const gint64 start = g_get_monotonic_time();
            // The overview's own launch sequence, as "EINSATZ STARTEN" runs it.
            launchIncident(overviewStore, overview, *overviewStore.findIncident(f.id)).detach();
            bench::runUntil([&] {
                return (!waitForGong || tts->player()->startedCount() > gongs) &&
                       std::all_of(logic.begin(), logic.end(),
                                   [&](const auto& l) { return l->shows(f.id); }) &&
                       std::all_of(remoteMonitors.begin(), remoteMonitors.end(),
                                   [&](const auto& r) { return r->shows(f.id); }) &&
                       (!page || page->shows(f.id));
            });
            state.PauseTiming();
            each.push_back(double(g_get_monotonic_time() - start) / 1000.0);
            cardsMs += each.back();
            // The launch ends with the workspace window it asked for; let it open, then close it.
            bench::closeWindowsOpenedSince(backend, openBefore);
            // Back to rest: close it again so that the next launch is a new alarm.
            [](IncidentProvider& p, std::string id) -> Task<void> {
                std::vector<std::string> bound;
                for (const Unit& u : p.units()) {
                    if (u.assignedIncidentId() == id) {
                        bound.push_back(u.id());
                    }
                }
                for (const std::string& unitId : bound) {
                    co_await p.updateUnitFmsStatus(unitId, FmsStatus::status2ReadyStation);
                }
                if (const Incident* incident = p.findIncident(id)) {
                    p.selectIncidentForPreparation(*incident);
                    co_await p.closeActiveIncident();
                }
            }(*master.provider(), f.id)
                                                           .detach();
            // Measured on a quiet machine: the previous announcement's synthesis has finished, and
            // so has its sound (an alarm follows the last one after minutes, not milliseconds).
            bench::runUntil([&] { return tts->pendingSyntheses() == 0 && !g_main_context_pending(nullptr); });
            [](AudioPlayer& player) -> Task<void> {
                co_await player.stop();
            }(*tts->player())
                                           .detach();
            bench::drainLoop();
            state.ResumeTiming();
        }
        state.counters["all_ms"] = cardsMs / n;
        std::sort(each.begin(), each.end());
        state.counters["median_ms"] = each.empty() ? 0 : each[each.size() / 2];
        if (page) {
            state.counters["page_bytes_per_launch"] = double(page->bytes) / n;
        }
        logic.clear();
        remoteMonitors.clear();
        page.reset();
        for (GPid pid : remotePids) {
            kill(pid, SIGTERM);
            g_spawn_close_pid(pid);
        }
    }
}

void BM_AlarmLatency_1Monitor_TrainingDay(benchmark::State& s) {
    alarmLatency(s, bench::kTrainingDay, 1);
}
void BM_AlarmLatency_3Monitors_TrainingDay(benchmark::State& s) {
    alarmLatency(s, bench::kTrainingDay, 3);
}
// The cards alone, without waiting for the player to have started the gong.
void BM_AlarmCardsOnly_3Monitors_TrainingDay(benchmark::State& s) {
    alarmLatency(s, bench::kTrainingDay, 3, false);
}
void BM_AlarmLatency_1Monitor_Archive(benchmark::State& s) {
    alarmLatency(s, bench::kArchive, 1);
}
void BM_AlarmLatency_3Monitors_Archive(benchmark::State& s) {
    alarmLatency(s, bench::kArchive, 3);
}

// Beside the local figures in one run: a remote alarm monitor over loopback (launch → its card),
// and the local alarm with ten remote alarm monitors connected.
void BM_RemoteAlarm_1RemoteMonitor_TrainingDay(benchmark::State& s) {
    alarmLatency(s, bench::kTrainingDay, 1, true, Remotes{1, 0});
}
void BM_AlarmLatency_1Monitor_10RemoteMonitors_TrainingDay(benchmark::State& s) {
    alarmLatency(s, bench::kTrainingDay, 1, true, Remotes{0, 10});
}

// The browser pages: a launch until an alarm page has its card (the page's frame, without the
// browser's drawing), and the local alarm with 30 pages and 10 remote alarm monitors connected.
void BM_PageAlarm_1Page_TrainingDay(benchmark::State& s) {
    alarmLatency(s, bench::kTrainingDay, 1, true, Remotes{0, 0, true, 0});
}
void BM_AlarmLatency_1Monitor_10RemoteMonitors_30Pages_TrainingDay(benchmark::State& s) {
    alarmLatency(s, bench::kTrainingDay, 1, true, Remotes{0, 10, false, 30});
}

// What the alarm page loads, all of it: its HTML, style, script modules, its two fonts and the
// gong (before any compression). The browser test measures the same from inside Chromium.
void BM_AlarmPageWeight(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const char* path : {"/alarm", "/seiten/seite.css", "/seiten/alarm.js", "/seiten/tafel.js",
                                 "/seiten/ton.js", "/seiten/verbindung.js", "/seiten/dejavu-sans.woff2",
                                 "/seiten/dejavu-sans-fett.woff2", "/seiten/gong.wav"}) {
            const auto file = remote::pageFile(path);
            bytes += file ? file->bytes->size() : 0;
        }
    }
    state.counters["alarm_page_kib"] = double(bytes) / 1024.0;
}

// A master that offers its windows on a free port, its certificate in its own folder.
void serveOnAnyPort(InstanceServices& services) {
    services.assetDir = FELDORA_SOURCE_ASSETS;
    services.servePort = 0;
    services.configDir = *services.documentsDir + "/config";
}

// At ten years of data: from a page's connection (TLS included) until its first board is there,
// the whole view in one frame.
void BM_PageFirstView_Archive(benchmark::State& state) {
    bench::ScaledMaster scaled(bench::kArchive, serveOnAnyPort);
    const std::optional<Offer> offer = offerOf(state, scaled.master());
    if (!offer) {
        return;
    }
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto page = std::make_unique<bench::PageClient>(*offer->driver, offer->port, offer->code);
        bench::runUntil([&] { return page->frames >= 2; }); // its hello and its view
        state.PauseTiming();
        bytes = page->bytes;
        page.reset();
        bench::drainLoop();
        state.ResumeTiming();
    }
    state.counters["first_view_kib"] = double(bytes) / 1024.0;
}

// What the master sends a remote screen for one status change, as the frames' texts (TLS and
// WebSocket add a few dozen bytes a frame; permessage-deflate makes it smaller).
void remoteBytesPerStatusChange(benchmark::State& state, const bench::Scale& scale) {
    bench::ScaledMaster scaled(scale, serveOnAnyPort);
    ApplicationInstance& master = scaled.master();
    const std::optional<Offer> offer = offerOf(state, master);
    if (!offer) {
        return;
    }
    {
        bench::RemoteMonitor monitor(*offer->driver, offer->port, offer->code);
        bench::drainLoop();
        const std::string unitId = master.provider()->units().front().id();
        IncidentProvider& remoteStore = *monitor.backend->instance(1)->provider();
        int n = 0;
        std::uint64_t bytes = 0;
        for (auto _ : state) {
            const std::uint64_t before = master.screenOffer()->server()->screens().front().bytesSent;
            const FmsStatus status =
                n++ % 2 == 0 ? FmsStatus::status3Assigned : FmsStatus::status2ReadyStation;
            master.provider()->updateUnitFmsStatus(unitId, status).detach();
            bench::runUntil([&] {
                const Unit* u = remoteStore.findUnit(unitId);
                return u && u->currentStatus() == status;
            });
            bench::drainLoop();
            bytes += master.screenOffer()->server()->screens().front().bytesSent - before;
        }
        state.counters["bytes_per_change"] = double(bytes) / n;
    }
}
void BM_RemoteBytesPerStatusChange_TrainingDay(benchmark::State& s) {
    remoteBytesPerStatusChange(s, bench::kTrainingDay);
}
void BM_RemoteBytesPerStatusChange_Archive(benchmark::State& s) {
    remoteBytesPerStatusChange(s, bench::kArchive);
}

// What a screen's start costs the master: from its hello on a raw link to the welcome (the window
// argument with the full state) arriving, nothing parsed on the screen's side.
void screenWelcome(benchmark::State& state, const bench::Scale& scale) {
    bench::ScaledMaster scaled(scale, serveOnAnyPort);
    ApplicationInstance& master = scaled.master();
    const std::optional<Offer> offer = offerOf(state, master);
    if (!offer) {
        return;
    }
    double totalMs = 0;
    std::size_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<WebSocketLink> link;
        offer->driver->connect("127.0.0.1", offer->port, "", remote::kMaxFrameToScreen,
                               [&](WebSocketConnectResult result) { link = std::move(result.link); });
        bench::runUntil([&] { return bool(link); });
        std::string welcome;
        link->setEvents({[&](std::string text) {
                             if (welcome.empty()) {
                                 welcome = std::move(text);
                             }
                         },
                         [](std::string) {
                         }});
        state.ResumeTiming();
        const gint64 start = g_get_monotonic_time();
        link->send(remote::helloFrame({offer->code, "alarm_monitor", false}));
        bench::runUntil([&] { return !welcome.empty(); });
        totalMs += double(g_get_monotonic_time() - start) / 1000.0;
        state.PauseTiming();
        bytes = welcome.size();
        ++n;
        link->close("fertig");
        link.reset();
        bench::drainLoop();
        state.ResumeTiming();
    }
    state.counters["welcome_ms"] = totalMs / n;
    state.counters["welcome_bytes"] = double(bytes);
}
// What a screen's start costs the master's other windows: the longest the master's main loop is
// held while an alarm monitor in another process connects and takes its welcome (a 1 ms tick on
// the master's loop; its longest gap less the tick). The goal at ten years: at most 16 ms.
void screenWelcomeBlock(benchmark::State& state, const bench::Scale& scale) {
    bench::ScaledMaster scaled(scale, serveOnAnyPort);
    ApplicationInstance& master = scaled.master();
    const std::optional<Offer> offer = offerOf(state, master);
    if (!offer) {
        return;
    }
    struct Tick {
        gint64 last = 0;
        gint64 longest = 0;
    } tick;
    double worstMs = 0;
    double sumMs = 0;
    int n = 0;
    for (auto _ : state) {
        const std::vector<GPid> pids = startRemoteProcesses(1, offer->port, offer->code);
        if (pids.empty()) {
            state.SkipWithError("feldora_remote_monitor startet nicht");
            return;
        }
        tick = {g_get_monotonic_time(), 0};
        const guint source = g_timeout_add_full(
            G_PRIORITY_HIGH, 1,
            [](gpointer data) -> gboolean {
                auto* t = static_cast<Tick*>(data);
                const gint64 now = g_get_monotonic_time();
                t->longest = std::max(t->longest, now - t->last);
                t->last = now;
                return G_SOURCE_CONTINUE;
            },
            &tick, nullptr);
        // Welcomed, and the whole welcome written out.
        bench::runUntil([&] {
            const remote::ScreenServer* server = master.screenOffer()->server();
            const auto screens = server->screens();
            return !screens.empty() && screens.front().bytesSent > 0;
        });
        const gint64 settleUntil = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
        bench::runUntil([&] { return g_get_monotonic_time() > settleUntil; });
        g_source_remove(source);
        const double ms = std::max<double>(0, double(tick.longest) / 1000.0 - 1.0);
        worstMs = std::max(worstMs, ms);
        sumMs += ms;
        ++n;
        for (GPid pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            g_spawn_close_pid(pid);
        }
        bench::runUntil([&] { return master.screenOffer()->server()->screens().empty(); });
    }
    state.counters["longest_block_ms"] = worstMs;
    state.counters["mean_longest_block_ms"] = sumMs / n;
}
void BM_ScreenWelcomeBlock_Archive(benchmark::State& s) {
    screenWelcomeBlock(s, bench::kArchive);
}

void BM_ScreenWelcome_TrainingDay(benchmark::State& s) {
    screenWelcome(s, bench::kTrainingDay);
}
void BM_ScreenWelcome_Archive(benchmark::State& s) {
    screenWelcome(s, bench::kArchive);
}

void BM_SpeechLayer_25Words(benchmark::State& state) {
    std::string dir = bench::makeTempDir();
    Value request{
        {"text", "Achtung . . . . Einsatz . . . . Es rücken aus . . Florian Harz eins sechsundvierzig eins, "
                 "Florian Harz eins dreiundzwanzig eins. Stichwort B3 Wohnungsbrand. Einsatzort Hauptstraße "
                 "zwölf in Musterstadt."},
        {"outputPath", dir + "/speech.wav"},
        {"piperBinary", std::string(FELDORA_BUILD_DIR) + "/" + CyberneticTtsOrchestrator::kPiperBinary},
        {"modelPath", std::string(FELDORA_BUILD_DIR) + "/" + CyberneticTtsOrchestrator::kModelPath}};
    for (auto _ : state) {
        Value reply = PiperWorker::runRequest(request);
        if (reply["status"] != "success") {
            state.SkipWithError("speech layer failed");
            break;
        }
    }
    bench::removeDir(dir);
}

} // namespace

BENCHMARK(BM_AlarmLatency_1Monitor_TrainingDay)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AlarmLatency_3Monitors_TrainingDay)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AlarmCardsOnly_3Monitors_TrainingDay)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AlarmLatency_1Monitor_Archive)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AlarmLatency_3Monitors_Archive)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_RemoteAlarm_1RemoteMonitor_TrainingDay)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AlarmLatency_1Monitor_10RemoteMonitors_TrainingDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_AlarmPageWeight)->Iterations(1);
BENCHMARK(BM_PageFirstView_Archive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PageAlarm_1Page_TrainingDay)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AlarmLatency_1Monitor_10RemoteMonitors_30Pages_TrainingDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_RemoteBytesPerStatusChange_TrainingDay)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RemoteBytesPerStatusChange_Archive)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScreenWelcome_TrainingDay)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScreenWelcomeBlock_Archive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScreenWelcome_Archive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SpeechLayer_25Words)->Unit(benchmark::kMillisecond)->Iterations(5);
