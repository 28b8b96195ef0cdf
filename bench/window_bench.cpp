// Start-up, new windows and memory, against their goals, under a display (the test script's Xvfb
// or a desktop):
//
//   feldora_window_bench startup [runs]   exec → first painted frame of Feldora's launcher, and of
//                                          an empty gtkmm-3 window of the same size (the floor);
//                                          medians and their ratio (goal ≤ 1.2)
//   feldora_window_bench windows[-training|-archive] [runs]
//                                          "create_window" → first painted frame of every window
//                                          type, training day and archive (goal ≤ 120 ms each);
//                                          FELDORA_BENCH_WINDOW=<type> measures that type only
//   feldora_window_bench memory            resident memory of master + 5 windows, training day
//                                          (goal ≤ 100 MB) and archive (≤ 150 MB), each in a
//                                          process of its own, read by it and from outside
//                                          (/proc/<pid>/status); FELDORA_BENCH_STEPS=1 prints it
//                                          after each window as well
//   feldora_window_bench argument-costs    where a new window's time goes at archive scale (no display)
//   feldora_window_bench dashboard-update  one incident changed under an open dashboard of the
//                                          archive: the redraw (goal <= 16 ms)
//   feldora_window_bench first-broadcast   the first change after five windows opened at archive
//                                          scale, until every window shows it, and the later ones
//   feldora_window_bench wall-cpu          share of a core for alarm monitors at rest and while an
//                                          alarm card glows (goal <= 5 % at 40 units, <= 10 % at 200),
//                                          and a new window opened meanwhile
//   feldora_window_bench long-texts [runs] a workspace window of an incident with 100,000 chronicle
//                                          lines, until its newest line is laid out (goal <= 1 s),
//                                          and a dashboard window over a 10 MB keyword: its time
//                                          and the memory it adds
//   feldora_window_bench                   start-up, windows and memory
#include "core/database/database_helper.h"
#include "core/protocol/messages.h"
#include "core/protocol/state_snapshot.h"
#include "instances/application_instance.h"
#include "scale_fixture.h"
#include "shell/gtk_window_backend.h"
#include "ui/app_view.h"

#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <glib.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace feldora;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string selfDir() {
    gchar* link = g_file_read_link("/proc/self/exe", nullptr);
    gchar* dir = g_path_get_dirname(link);
    std::string result = dir;
    g_free(dir);
    g_free(link);
    return result;
}

// ms from the spawn to the program's own report of its first painted frame; < 0 on failure.
double timeToFirstFrame(const std::string& program, const std::string& home) {
    gchar* argv[] = {const_cast<gchar*>(program.c_str()), nullptr};
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "HOME", home.c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
    envp = g_environ_setenv(envp, "NO_AT_BRIDGE", "1", TRUE);
    envp = g_environ_setenv(envp, "FELDORA_REPORT_FIRST_FRAME", "1", TRUE);
    envp = g_environ_setenv(envp, "FELDORA_AUDIO_SINK", "fakesink", TRUE);
    gchar* out = nullptr;
    gint status = 0;
    const long long started = g_get_monotonic_time();
    const bool ok = g_spawn_sync(nullptr, argv, envp, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                                 nullptr, &status, nullptr);
    g_strfreev(envp);
    double ms = -1;
    if (ok && out) {
        const char* at = std::strstr(out, "first-frame ");
        if (at) {
            ms = double(std::atoll(at + 12) - started) / 1000.0;
        }
    }
    g_free(out);
    return ms;
}

int startup(int runs) {
    const std::string dir = selfDir();
    const std::string feldora = dir + "/../feldora";
    const std::string empty = dir + "/feldora_empty_window";
    const std::string home = bench::makeTempDir();
    // Warm-up: the first start creates the database; both programs' files are in the page cache.
    timeToFirstFrame(feldora, home);
    timeToFirstFrame(empty, home);
    // Side by side, in turns (which one goes first alternates), so that the machine's drift over
    // the run falls on both alike; each pair's own ratio as well.
    std::vector<double> ours, floor, pairs;
    for (int i = 0; i < runs; ++i) {
        const bool oursFirst = i % 2 == 0;
        const double o1 = oursFirst ? timeToFirstFrame(feldora, home) : 0;
        const double e = timeToFirstFrame(empty, home);
        const double o = oursFirst ? o1 : timeToFirstFrame(feldora, home);
        ours.push_back(o);
        floor.push_back(e);
        if (o > 0 && e > 0) {
            pairs.push_back(o / e);
        }
    }
    bench::removeDir(home);
    const double a = median(ours), b = median(floor);
    std::printf("Start-up (median of %d): Feldora %.1f ms, empty gtkmm window %.1f ms, ratio %.2f, "
                "median ratio of the pairs %.2f (goal <= 1.20)\n",
                runs, a, b, b > 0 ? a / b : 0, median(pairs));
    return 0;
}

// The master window with its launcher, as the native host makes it.
struct GuiMaster {
    std::unique_ptr<GtkWindowBackend> backend;
    Gtk::Window* window = nullptr;

    explicit GuiMaster(const std::string& documentsDir) {
        backend = std::make_unique<GtkWindowBackend>(nullptr);
        backend->setDocumentsDir(documentsDir);
        backend->setTileCacheRoot(documentsDir + "/tiles");
        window = new Gtk::Window();
        window->set_default_size(1280, 720);
        auto* view = Gtk::manage(new AppView());
        window->add(*view);
        view->show();
        view->signalFirstFrame().connect([this] { window->present(); });
        backend->adoptFirstWindow(*window, *view, {});
        bench::runUntil([&] { return backend->instance(0) && backend->instance(0)->isStarted(); });
        bench::runUntil([&] { return window->get_mapped(); });
    }
    ~GuiMaster() {
        for (int id : backend->facility().subWindowIds()) {
            backend->close(id);
        }
        window->hide();
        bench::drainLoop();
        backend.reset();
        delete window;
        bench::drainLoop();
    }
    ApplicationInstance& master() { return *backend->instance(0); }

    SharedValue argumentFor(const std::string& type) {
        if (type == "incident_workspace") {
            const auto& incidents = master().provider()->incidents();
            for (const Incident& i : incidents) {
                if (i.status() == IncidentStatus::active) {
                    return share(msg::workspaceWindowArgument(i.id()));
                }
            }
        }
        return master().provider()->windowArgument(type);
    }

    // Opens a window as the launcher does; ms until its first frame is painted. The window stays.
    double open(const std::string& type, int& id) {
        const long long started = g_get_monotonic_time();
        SharedValue argument = argumentFor(type);
        bool answered = false;
        [](WindowChannel c, SharedValue a, bool& done) -> Task<void> {
            co_await c.invokeShared(0, msg::createWindow, std::move(a));
            done = true;
        }(master().channel(), std::move(argument), answered)
                                                              .detach();
        bench::runUntil([&] { return answered; });
        id = backend->facility().subWindowIds().back();
        Gtk::Window* w = backend->window(id);
        bool painted = false;
        long long paintedAt = 0;
        sigc::connection c = w->signal_draw().connect(
            [&](const Cairo::RefPtr<Cairo::Context>&) {
                if (!painted) {
                    painted = true;
                    paintedAt = g_get_monotonic_time();
                }
                return false;
            },
            true);
        bench::runUntil([&] { return painted; });
        c.disconnect();
        return double(paintedAt - started) / 1000.0;
    }
};

const char* const kTypes[] = {"dashboard",      "alarm_monitor", "incident_overview",
                              "tactic_monitor", "settings",      "incident_workspace"};

int windows(int runs, bool training, bool archive) {
    std::vector<bench::Scale> scales;
    if (training) {
        scales.push_back(bench::kTrainingDay);
    }
    if (archive) {
        scales.push_back(bench::kArchive);
    }
    for (const bench::Scale& scale : scales) {
        bench::ScaledFolder folder(scale);
        GuiMaster gui(folder.dir());
        // A window opened by a user, not within the start: what the master sets up after its first
        // frame (the audio player, the launcher's background picture, the web driver) is done.
        const long long settled = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
        bench::runUntil([&] {
            g_usleep(1000);
            return g_get_monotonic_time() > settled;
        });
        std::printf("New windows, %s (goal <= 120 ms):\n", scale.name);
        for (const char* type : kTypes) {
            if (const char* only = g_getenv("FELDORA_BENCH_WINDOW"); only && std::string(only) != type) {
                continue;
            }
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) {
                int id = 0;
                times.push_back(gui.open(type, id));
                gui.backend->close(id);
                bench::drainLoop();
            }
            std::printf("  %-20s %7.1f ms (median of %d)\n", type, median(times), runs);
        }
    }
    return 0;
}

// The first change after five windows have opened at archive scale: the master's broadcast and
// every window applying it, as loop time until all windows show the change. A window starts from
// its argument's map; the broadcasts that follow come as text.
int firstBroadcast(int runs) {
    bench::ScaledFolder folder(bench::kArchive);
    GuiMaster gui(folder.dir());
    std::vector<int> ids;
    for (const char* type :
         {"dashboard", "alarm_monitor", "incident_overview", "tactic_monitor", "settings"}) {
        int id = 0;
        gui.open(type, id);
        ids.push_back(id);
    }
    bench::drainLoop();
    IncidentProvider& master = *gui.master().provider();
    const std::string unitId = master.units().front().id();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const FmsStatus target = i % 2 ? FmsStatus::status1ReadyRadio : FmsStatus::status2ReadyStation;
        const long long started = g_get_monotonic_time();
        master.updateUnitFmsStatus(unitId, target).detach();
        bench::runUntil([&] {
            return std::all_of(ids.begin(), ids.end(), [&](int id) {
                const Unit* u = gui.backend->instance(id)->provider()->findUnit(unitId);
                return u && u->currentStatus() == target;
            });
        });
        times.push_back(double(g_get_monotonic_time() - started) / 1000.0);
        bench::drainLoop();
        std::printf("  change %d: %.1f ms\n", i + 1, times.back());
    }
    std::printf("First change after five windows opened, archive: %.1f ms; later ones %.1f ms (median)\n",
                times.front(), median(std::vector<double>(times.begin() + 1, times.end())));
    return 0;
}

// A store change of one incident in an open dashboard of the archive: the time of the loop turns
// that redraw it (the snapshot's decoding is not counted). Goal: 16 ms.
int dashboardUpdate(int runs) {
    bench::ScaledFolder folder(bench::kArchive);
    GuiMaster gui(folder.dir());
    int id = 0;
    gui.open("dashboard", id);
    IncidentProvider& store = *gui.backend->instance(id)->provider();
    Value snapshot = _collectFullState(*gui.master().provider());
    Value& incidents = snapshot["incidents"];
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        Value& changed = incidents[size_t(i) % incidents.size()];
        changed["keyword"] = "Geändert " + std::to_string(i);
        store.updateRemoteData(snapshot);
        double spent = 0;
        // The store tells its screens after the current task: every loop turn until then is the
        // redraw's.
        while (g_main_context_pending(nullptr)) {
            const long long before = g_get_monotonic_time();
            g_main_context_iteration(nullptr, FALSE);
            spent += double(g_get_monotonic_time() - before) / 1000.0;
        }
        times.push_back(spent);
    }
    std::printf("Dashboard of %d incidents, one incident changed: %.1f ms (median of %d; goal <= 16 ms)\n",
                bench::kArchive.incidents, median(times), runs);
    return 0;
}

// The share of one core the program takes over `seconds` of the main loop (user and system time).
double cpuShare(double seconds) {
    auto cpu = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpu();
    const long long start = g_get_monotonic_time();
    bool done = false;
    const guint timer = g_timeout_add(
        guint(seconds * 1000),
        [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &done);
    while (!done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    (void)timer;
    return (cpu() - before) / (double(g_get_monotonic_time() - start) / 1e6);
}

// A wall screen over a day: an alarm monitor (two, as in a hall and a staging room) at rest, and
// while an alarm card glows.
int wallCpu(const bench::Scale& scale) {
    bench::ScaledFolder folder(scale);
    GuiMaster gui(folder.dir());
    int first = 0, second = 0;
    gui.open("alarm_monitor", first);
    IncidentProvider& store = *gui.master().provider();
    cpuShare(2); // settled
    const double oneAtRest = cpuShare(5);
    gui.open("alarm_monitor", second);
    cpuShare(2);
    const double twoAtRest = cpuShare(5);
    // An alarm: a prepared incident with a free unit, launched.
    Incident::Fields f;
    f.id = "wall-cpu-alarm";
    f.incidentNumber = "2099-1";
    f.keyword = "B3 Wohnungsbrand";
    f.address = "Hauptstraße 1";
    f.reporter = "Nachbar";
    f.status = IncidentStatus::dispatched;
    // A card full of units: every tile, call sign and status line is drawn while it glows.
    const std::vector<Unit>& all = store.units();
    f.assignedUnits = std::make_shared<const std::vector<Unit>>(
        all.begin(), all.begin() + long(std::min<size_t>(12, all.size())));
    [](IncidentProvider& p, Incident incident) -> Task<void> {
        co_await p.saveIncident(incident);
        co_await p.activateIncident(incident.id());
    }(store, Incident(f))
                                                      .detach();
    cpuShare(1);
    const double twoGlowing = cpuShare(5);
    gui.backend->close(second);
    cpuShare(1);
    const double oneGlowing = cpuShare(5);
    // A new window while both glow.
    int third = 0;
    const double newWindowMs = gui.open("dashboard", third);
    std::printf("Wall screens, %d units: alarm monitors at rest: one %.1f %% of a core, two %.1f %%; "
                "showing an alarm card: one %.1f %% (goal <= %s), two %.1f %%; a dashboard opened while "
                "one glows: %.0f ms\n",
                scale.units, oneAtRest * 100, twoAtRest * 100, oneGlowing * 100,
                scale.units > 100 ? "10 %" : "5 %", twoGlowing * 100, newWindowMs);
    return 0;
}

// Where a new window's time goes at archive scale, step by step, without a display.
int argumentCosts() {
    bench::ScaledMaster scaled(bench::kArchive);
    IncidentProvider& store = *scaled.master().provider();
    auto time = [](const char* what, const std::function<void()>& step) {
        const long long before = g_get_monotonic_time();
        step();
        std::printf("  %-40s %7.1f ms\n", what, double(g_get_monotonic_time() - before) / 1000.0);
    };
    Value argument;
    std::printf("A new window's argument, archive:\n");
    time("map the state anew (a sub-window's store)",
         [&] { argument = msg::windowArgument("dashboard", _collectFullState(store)); });
    SnapshotPtr snapshot;
    time("make the master's snapshot (launcher)", [&] { snapshot = store.snapshot(); });
    store.setFocusedIncident(store.incidents().front().id());
    time("next snapshot, focus changed (master)", [&] { snapshot = store.snapshot(); });
    IncidentProvider fresh(true, scaled.master().database(), scaled.master().channel());
    time("decode a map into records (window)", [&] { fresh.updateRemoteData(argument["init_state"]); });
    IncidentProvider sharing(true, scaled.master().database(), scaled.master().channel());
    time("take the snapshot (window)", [&] { sharing.receiveSnapshot(snapshot); });
    {
        std::string written;
        time("full state as text (a screen elsewhere)",
             [&] { written = _collectFullState(*snapshot).dump(); });
    }
    // What handing it over as text would cost instead.
    std::string text;
    time("(as text: write it)", [&] { text = argument.dump(); });
    std::printf("  (%.1f MB of text)\n", double(text.size()) / 1e6);
    time("(as text: parse it)", [&] { Value parsed = Value::parse(text); });
    return 0;
}

long residentKb(const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

int memoryOf(const bench::Scale& scale) {
    bench::ScaledFolder folder(scale);
    GuiMaster gui(folder.dir());
    const bool steps = g_getenv("FELDORA_BENCH_STEPS") != nullptr;
    if (steps) {
        malloc_trim(0);
        std::printf("  master alone: %.1f MB (heap in use %.1f MB)\n", double(residentKb()) / 1024.0,
                    double(mallinfo2().uordblks) / 1048576.0);
    }
    for (const char* type :
         {"dashboard", "alarm_monitor", "incident_overview", "tactic_monitor", "settings"}) {
        int id = 0;
        gui.open(type, id);
        if (steps) {
            bench::drainLoop();
            malloc_trim(0);
            std::printf("  + %s: %.1f MB (heap in use %.1f MB)\n", type, double(residentKb()) / 1024.0,
                        double(mallinfo2().uordblks) / 1048576.0);
        }
    }
    // At rest: the program gives freed start-up memory back after a few quiet seconds.
    auto rest = [] {
        const long long until = g_get_monotonic_time() + 4 * G_USEC_PER_SEC;
        bench::runUntil([&] {
            g_usleep(1000);
            return g_get_monotonic_time() > until;
        });
    };
    rest();
    const int goal = scale.incidents > 100 ? 150 : 100;
    std::printf("Memory, master + 5 windows, %s: %.1f MB resident (goal <= %d MB; heap in use %.1f MB)\n",
                scale.name, double(residentKb()) / 1024.0, goal, double(mallinfo2().uordblks) / 1048576.0);
    // The same after the first change, which every window applies from the master's broadcast.
    IncidentProvider& master = *gui.master().provider();
    master.updateUnitFmsStatus(master.units().front().id(), FmsStatus::status3Assigned).detach();
    // Four seconds after the change (on a slow machine every window may still be applying it, or
    // the program not yet quiet for the few seconds after which it gives freed memory back), and
    // once more four seconds later, at rest.
    rest();
    std::printf("  after the first change:  %.1f MB resident (goal <= %d MB)\n",
                double(residentKb()) / 1024.0, goal);
    rest();
    std::printf("  and four seconds later:  %.1f MB resident (goal <= %d MB)\n",
                double(residentKb()) / 1024.0, goal);
    std::fflush(stdout);
    return 0;
}

int memory(const char* self) {
    // Each scale in a fresh process: what one held must not count for the other.
    for (const char* which : {"memory-training", "memory-archive"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", self, which, static_cast<char*>(nullptr));
            _exit(127);
        }
        // Read from outside as well, from the process's status file: the largest resident size
        // seen while it ran (every 20 ms), which includes the windows' opening.
        long largest = 0;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            largest = std::max(largest, residentKb(std::to_string(pid)));
            g_usleep(20000);
        }
        std::printf("  %s, seen from outside: at most %.1f MB resident while it ran\n", which + 7,
                    double(largest) / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

// Rows written straight into the file of a training day: `lines` chronicle lines for the running
// incident (the last one), and its keyword set to `keywordBytes` characters when not 0.
void growRunningIncident(const std::string& documentsDir, int lines, size_t keywordBytes) {
    sqlite3* db = nullptr;
    sqlite3_open((documentsDir + "/Feldora/feldora.db").c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* running = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM incidents WHERE status = 'active' LIMIT 1", -1, &running, nullptr);
    std::string id;
    if (sqlite3_step(running) == SQLITE_ROW) {
        id = reinterpret_cast<const char*>(sqlite3_column_text(running, 0));
    }
    sqlite3_finalize(running);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO timeline_entries (id, incidentId, timestamp, message) VALUES (?, ?, ?, ?)", -1,
        &insert, nullptr);
    const std::int64_t start = DateTime::fromParts(2026, 6, 13, 8, 0, 0).micros();
    for (int i = 0; i < lines; ++i) {
        const std::string entryId = "long-" + std::to_string(i);
        const std::string at = DateTime::fromMicros(start + std::int64_t(i) * 1'000'000).toIsoString();
        const std::string message = "Lagemeldung " + std::to_string(i) + ": Brandbekämpfung läuft.";
        sqlite3_bind_text(insert, 1, entryId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, at.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, message.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (keywordBytes > 0) {
        sqlite3_stmt* keyword = nullptr;
        sqlite3_prepare_v2(db, "UPDATE incidents SET keyword = ? WHERE id = ?", -1, &keyword, nullptr);
        const std::string text(keywordBytes, 'B');
        sqlite3_bind_text(keyword, 1, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(keyword, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(keyword);
        sqlite3_finalize(keyword);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A workspace over a chronicle of 100,000 lines; a dashboard over a 10 MB keyword.
int longTexts(int runs) {
    std::vector<double> chronicle, dashboard, addedMb;
    for (int run = 0; run < runs; ++run) {
        {
            bench::ScaledFolder folder(bench::kTrainingDay);
            growRunningIncident(folder.dir(), 100'000, 0);
            GuiMaster gui(folder.dir());
            int id = 0;
            const long long started = g_get_monotonic_time();
            const double firstFrame = gui.open("incident_workspace", id);
            if (g_getenv("FELDORA_BENCH_STEPS")) {
                std::printf("  first frame %.0f ms\n", firstFrame);
            }
            // Until the newest line is laid out and painted.
            Gtk::Window& w = *gui.backend->window(id);
            auto newestShown = [&] {
                std::vector<Gtk::Widget*> todo{&w};
                while (!todo.empty()) {
                    Gtk::Widget* widget = todo.back();
                    todo.pop_back();
                    if (auto* label = dynamic_cast<Gtk::Label*>(widget);
                        label && label->get_mapped() && label->get_text().find("Lagemeldung 99999:") == 0) {
                        return true;
                    }
                    if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
                        for (Gtk::Widget* child : container->get_children()) {
                            todo.push_back(child);
                        }
                    }
                }
                return false;
            };
            if (g_getenv("FELDORA_BENCH_STEPS")) {
                // The window's store holding the whole chronicle: what remains is the layout.
                IncidentProvider& store = *gui.backend->instance(id)->provider();
                bench::runUntil([&] {
                    for (const Incident& i : store.incidents()) {
                        if (i.timeline().size() >= 100'000) {
                            return true;
                        }
                    }
                    return false;
                });
                std::printf("  chronicle in the window's store %.0f ms\n",
                            double(g_get_monotonic_time() - started) / 1000.0);
            }
            bench::runUntil(newestShown);
            bench::drainLoop();
            chronicle.push_back(double(g_get_monotonic_time() - started) / 1000.0);
        }
        {
            bench::ScaledFolder folder(bench::kTrainingDay);
            growRunningIncident(folder.dir(), 0, 10 * 1024 * 1024);
            GuiMaster gui(folder.dir());
            bench::drainLoop();
            malloc_trim(0);
            const long before = residentKb();
            int id = 0;
            const long long started = g_get_monotonic_time();
            gui.open("dashboard", id);
            bench::drainLoop();
            dashboard.push_back(double(g_get_monotonic_time() - started) / 1000.0);
            addedMb.push_back(double(residentKb() - before) / 1024.0);
        }
    }
    std::printf("Workspace of an incident with 100,000 chronicle lines, until its newest line shows: %.0f ms "
                "(median of %d; goal <= 1000 ms)\n",
                median(chronicle), runs);
    std::printf("Dashboard window over a 10 MB keyword: %.0f ms, %.0f MB more resident (median of %d)\n",
                median(dashboard), median(addedMb), runs);
    return 0;
}

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "all";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
    if (mode != "startup" && mode != "argument-costs") {
        if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) {
            std::fprintf(stderr, "Keine Anzeige: unter Xvfb oder einem Desktop starten.\n");
            return 2;
        }
    }
    g_setenv("FELDORA_AUDIO_SINK", "fakesink", TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    // Windows that look up addresses, weather, radar or map tiles get a closed local port: the
    // benchmark measures the program, not the network.
    for (const char* service : {"FELDORA_GEOCODER_URL", "FELDORA_WEATHER_URL", "FELDORA_RADAR_URL",
                                "FELDORA_RADAR_TILE_URL", "FELDORA_TILE_URL"}) {
        g_setenv(service, "http://127.0.0.1:9", TRUE);
    }
    if (mode.rfind("memory-", 0) == 0 || mode.rfind("windows", 0) == 0 || mode == "all" ||
        mode == "dashboard-update" || mode == "first-broadcast" || mode == "wall-cpu" ||
        mode == "long-texts") {
        Gtk::Main::init_gtkmm_internals();
        gtk_init(&argc, &argv);
    }
    if (mode == "memory-training") {
        return memoryOf(bench::kTrainingDay);
    }
    if (mode == "memory-archive") {
        return memoryOf(bench::kArchive);
    }
    if (mode == "startup") {
        return startup(runs ? runs : 15);
    }
    if (mode == "windows") {
        return windows(runs ? runs : 5, true, true);
    }
    if (mode == "windows-training" || mode == "windows-archive") {
        return windows(runs ? runs : 5, mode == "windows-training", mode == "windows-archive");
    }
    if (mode == "memory") {
        return memory(argv[0]);
    }
    if (mode == "argument-costs") {
        return argumentCosts();
    }
    if (mode == "first-broadcast") {
        return firstBroadcast(runs ? std::max(runs, 2) : 5);
    }
    if (mode == "dashboard-update") {
        return dashboardUpdate(runs ? runs : 10);
    }
    if (mode == "long-texts") {
        return longTexts(runs ? runs : 3);
    }
    if (mode == "wall-cpu") {
        wallCpu(bench::kTrainingDay);
        return wallCpu(bench::kArchive);
    }
    startup(runs ? runs : 15);
    windows(runs ? runs : 5, true, true);
    return memory(argv[0]);
}
