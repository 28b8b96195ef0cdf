/*
 * Builds databases of a chosen size in temporary folders and runs the application on them without
 * a display. ScaledFolder creates, fills and finally removes the folder; ScaledMaster holds one,
 * starts the master on it and returns once that has started, after which openSubWindows can add
 * windows. No main loop runs by itself: runUntil and drainLoop turn GLib's default context on the
 * calling thread, and detached tasks that wait for the loop advance during those turns.
 */
#include "scale_fixture.h"

#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "core/protocol/messages.h"
#include "core/protocol/state_snapshot.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"

#include <algorithm>

#include <glib.h>

#include <filesystem>

namespace feldora::bench {

void fillDatabase(const std::string& documentsDir, const Scale& scale) {
    {
        // The helper is gone before the plain connection below opens the same file. Nothing turns
        // the loop here, so the tables have to exist by the time detach() returns.
        DatabaseHelper create(documentsDir);
        create.initializeDatabase().detach();
    }
    sql::Connection c(documentsDir + "/Feldora/feldora.db");
    // One transaction for all rows: committing each of the archive's 100,000 entries singly would
    // make the setup far slower.
    sql::Transaction tx(c);
    const std::string stamp = "2025-05-17T14:03:09.120";
    // Must name the same row as the "active" test below: with 60 incidents both mean inc-59.
    const std::string running = "inc-" + std::to_string(scale.incidents - 1);
    // No column list, so the values follow the table's column order; a changed schema needs
    // changes in these statements too.
    auto unit =
        c.prepare("INSERT INTO units VALUES (?, ?, 'HLF 20', ?, ?, ?, NULL, NULL, 'Schleife', 9, 4, 0)");
    for (int i = 0; i < scale.units; ++i) {
        // Units 0 to 3 are assigned to the running incident; the others stay free at the station
        // without an incident.
        bool bound = i < 4;
        unit.bind(1, "unit-" + std::to_string(i))
            .bind(2, "Florian Musterstadt " + std::to_string(i))
            .bind(3, bound ? "status3Assigned" : "status2ReadyStation")
            .bind(4, stamp)
            .bind(5, bound ? std::optional<std::string>(running) : std::nullopt)
            .run();
    }
    auto incident =
        c.prepare("INSERT INTO incidents VALUES (?, ?, 'B3 Wohnungsbrand', 'Hauptstraße 1', 'high', "
                  "'Nachbar', '', ?, NULL, NULL, NULL, NULL, NULL)");
    for (int i = 0; i < scale.incidents; ++i) {
        incident.bind(1, "inc-" + std::to_string(i))
            .bind(2, "2025-" + std::to_string(1000 + i))
            .bind(3, i == scale.incidents - 1 ? "active" : "closed")
            .run();
    }
    auto entry = c.prepare("INSERT INTO timeline_entries VALUES (?, ?, ?, 'Statusänderung: Florian ist jetzt "
                           "Status Einsatzort an')");
    for (int i = 0; i < scale.timelineEntries; ++i) {
        // Entries are dealt out in turn: 1500 / 60 gives 25 per incident, 100,000 / 5,000 gives
        // 20. They share one timestamp, so only the rising ids tell their order. With entries to
        // write, scale.incidents must not be 0.
        entry.bind(1, std::to_string(1700000000000LL + i))
            .bind(2, "inc-" + std::to_string(i % scale.incidents))
            .bind(3, stamp)
            .run();
    }
    // Each loop alarms the same two units, stored as a JSON list, so a scale needs at least two
    // units for both ids to exist.
    auto loop = c.prepare("INSERT INTO alarm_loops VALUES (?, ?, '', '[\"unit-0\",\"unit-1\"]')");
    for (int i = 0; i < scale.alarmLoops; ++i) {
        loop.bind(1, "loop-" + std::to_string(i)).bind(2, "Schleife " + std::to_string(i)).run();
    }
    auto channel = c.prepare("INSERT INTO radio_channels VALUES (?, ?, NULL)");
    for (int i = 0; i < scale.radioChannels; ++i) {
        channel.bind(1, "ch-" + std::to_string(i)).bind(2, "TMO " + std::to_string(300 + i)).run();
    }
    tx.commit();
}

std::string makeTempDir() {
    gchar* dir = g_dir_make_tmp("feldora-bench-XXXXXX", nullptr);
    std::string out = dir;
    g_free(dir);
    return out;
}

void runUntil(const std::function<bool()>& done) {
    // Tested before the first turn, so a condition that already holds costs nothing. There is no
    // time limit: one that never comes true keeps the caller here.
    while (!done()) {
        // Does not block, as `done` may depend on something that wakes no source; the short sleep
        // spares the processor when nothing was ready.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(50);
        }
    }
}

void drainLoop() {
    // Covers only what is ready now; a timer due later is not waited for.
    while (g_main_context_pending(nullptr)) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

void closeWindowsOpenedSince(HeadlessWindowBackend& backend, const std::vector<int>& openBefore) {
    drainLoop();
    for (int id : backend.facility().subWindowIds()) {
        if (std::find(openBefore.begin(), openBefore.end(), id) == openBefore.end()) {
            backend.facility().close(id);
        }
    }
}

std::vector<int> openSubWindows(HeadlessWindowBackend& backend, ApplicationInstance& master,
                                const std::vector<std::string>& types) {
    WindowChannel m(backend.facility(), 0);
    // Windows already open count too: with 2 open and 3 types the wait below ends at exactly 5, so
    // no other window may open or close meanwhile.
    size_t before = backend.facility().subWindowIds().size();
    for (const std::string& type : types) {
        // As the launcher asks: the master hands its snapshot over with the window.
        m.invokeShared(0, "create_window", master.provider()->windowArgument(type)).detach();
    }
    runUntil([&] {
        auto ids = backend.facility().subWindowIds();
        return ids.size() == before + types.size() && std::all_of(ids.begin(), ids.end(), [&](int id) {
                   return backend.instance(id) && backend.instance(id)->isStarted();
               });
    });
    auto ids = backend.facility().subWindowIds();
    // Takes the last ids as the new ones, which relies on the list growing at its end.
    return std::vector<int>(ids.end() - long(types.size()), ids.end());
}

void removeDir(const std::string& dir) {
    std::error_code ec;
    // The error code overload reports failures without throwing, which matters because a
    // destructor calls this.
    std::filesystem::remove_all(dir, ec);
}

ScaledFolder::ScaledFolder(const Scale& scale) : dir_(makeTempDir()) {
    fillDatabase(dir_, scale);
}

ScaledFolder::~ScaledFolder() {
    // Lets work that is still ready finish while its files exist.
    drainLoop();
    removeDir(dir_);
}

ScaledMaster::ScaledMaster(const Scale& scale, const std::function<void(InstanceServices&)>& prepare)
    : folder_(scale) {
    InstanceServices services;
    services.documentsDir = folder_.dir();
    // Runs before the backend receives the services, so that additions take effect; an empty
    // function is skipped.
    if (prepare) {
        prepare(services);
    }
    backend_ = std::make_unique<HeadlessWindowBackend>(services);
    master_ = &backend_->startFirstWindow({});
    runUntil([&] { return master_->isStarted(); });
}

ScaledMaster::~ScaledMaster() {
    drainLoop();
    // Ends the backend while the folder still exists; folder_, declared first, is destroyed last
    // and then deletes it.
    backend_.reset();
}

} // namespace feldora::bench
