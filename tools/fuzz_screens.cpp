// Sends seeded malformed frames and messages to a real master's screen server through a raw
// WebSocket client over loopback (TLS, as a screen on another computer would), and reports whether
// the master kept running and answering and its data stayed as it was.
//
//   feldora_fuzz_screens [--frames N] [--seed S]
//
// Each connection announces itself with the display code (or not at all) and then sends frames
// until the master closes it; a display screen may write nothing, so the master's state must be
// exactly what it was at the start. Exit code 0 only when the master answered to the end, its
// state did not change and its database checked out.
#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "core/protocol/state_snapshot.h"
#include "core/remote/screen_access.h"
#include "core/remote/screen_frames.h"
#include "frame_fuzzer.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"
#include "instances/screen_offer.h"
#include "platform/net/websocket_driver.h"
#include "platform/util/log.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using namespace feldora;

namespace {

bool runLoopUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A tick, so that waiting on the loop wakes up to look at the clock.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ok = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

std::string integrityOf(const std::string& file) {
    sql::Connection c(file);
    auto s = c.prepare("PRAGMA integrity_check");
    s.step();
    return s.text(0);
}

// Opens a raw link to the master; null when it cannot.
std::unique_ptr<WebSocketLink> rawLink(WebSocketDriver& driver, int port) {
    std::unique_ptr<WebSocketLink> link;
    bool done = false;
    driver.connect("127.0.0.1", port, "", remote::kMaxFrameToScreen, [&](WebSocketConnectResult result) {
        link = std::move(result.link);
        done = true;
    });
    runLoopUntil([&] { return done; }, 10000);
    return link;
}

} // namespace

int main(int argc, char** argv) {
    long frames = 100000;
    std::uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) {
            frames = std::atol(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            std::fprintf(stderr, "Aufruf: feldora_fuzz_screens [--frames N] [--seed S]\n");
            return 2;
        }
    }
    // Log lines are the master's answers to bad input: not what this tool reports.
    setLogSink([](std::string_view, void*) {}, nullptr);
    char folder[] = "/tmp/feldora-fuzz-screens-XXXXXX";
    if (!g_mkdtemp(folder)) {
        return 4;
    }
    const std::string code = "WAND2345";
    {
        DatabaseHelper db(folder);
        bool ready = false;
        [](DatabaseHelper& d, std::string c, bool& done) -> Task<void> {
            co_await d.initializeDatabase();
            co_await d.saveSetting(remote::kDisplayCodeKey, c);
            co_await d.saveSetting(remote::kOperatorCodeKey, "TRUPP789");
            done = true;
        }(db, code, ready)
                                                                .detach();
        runLoopUntil([&] { return ready; }, 10000);
    }
    int result = 0;
    long sent = 0;
    long connections = 0;
    long refusedAtTheDoor = 0;
    const auto started = std::chrono::steady_clock::now();
    {
        InstanceServices services;
        services.documentsDir = folder;
        services.servePort = 0;
        services.configDir = std::string(folder) + "/config";
        HeadlessWindowBackend backend(services);
        ApplicationInstance& master = backend.startFirstWindow({});
        if (!runLoopUntil([&] { return master.isStarted() && master.screenOffer()->server(); }, 20000)) {
            std::fprintf(stderr, "Die Leitstelle bietet keine Bildschirme an.\n");
            return 1;
        }
        const int port = master.screenOffer()->server()->port();
        std::string error;
        WebSocketDriver* driver = webSocketDriver(error);
        if (!driver) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const Value before = _collectFullState(*master.provider());
        test::FrameFuzzer fuzzer(seed);
        while (sent < frames && result == 0) {
            std::unique_ptr<WebSocketLink> raw = rawLink(*driver, port);
            if (!raw) {
                std::fprintf(stderr, "Keine Verbindung nach %ld Rahmen.\n", sent);
                result = 2;
                break;
            }
            ++connections;
            bool closed = false;
            bool refused = false;
            raw->setEvents(
                {[&](std::string text) { refused = refused || text.rfind("{\"refused\"", 0) == 0; },
                 [&](std::string) {
                     closed = true;
                 }});
            if (fuzzer.below(4) != 0) {
                raw->send(remote::helloFrame({code, "alarm_monitor", fuzzer.below(2) == 0}));
            }
            for (int i = 0; i < 16 && !closed && sent < frames; ++i, ++sent) {
                raw->send(fuzzer.frame());
                g_main_context_iteration(nullptr, FALSE);
            }
            raw->close("fertig");
            if (!runLoopUntil([&] { return closed; }, 10000)) {
                std::fprintf(stderr, "Verbindung schließt nicht (nach %ld Rahmen).\n", sent);
                result = 2;
            }
            refusedAtTheDoor += refused ? 1 : 0;
            if (connections % 1000 == 0) {
                std::fprintf(stderr, "%ld Rahmen, %ld Verbindungen …\n", sent, connections);
            }
        }
        // Still answering: an honest screen is welcomed (or, after hellos with wrong codes among the
        // frames, told that its address waits: closed with that reason, to try again) and reads
        // the state.
        if (result == 0) {
            std::unique_ptr<WebSocketLink> honest = rawLink(*driver, port);
            std::string first;
            std::string closedWhy;
            if (honest) {
                honest->setEvents({[&](std::string text) {
                                       if (first.empty()) {
                                           first = text;
                                       }
                                   },
                                   [&](std::string why) {
                                       closedWhy = why.empty() ? "?" : why;
                                   }});
                honest->send(remote::helloFrame({code, "alarm_monitor", false}));
                runLoopUntil([&] { return !first.empty() || !closedWhy.empty(); }, 10000);
            }
            const bool paused = first.empty() && closedWhy.find("gesperrt") != std::string::npos;
            if (!paused && first.rfind("{\"welcome\"", 0) != 0 && first.rfind("{\"refused\"", 0) != 0) {
                std::fprintf(stderr, "Die Leitstelle antwortet nicht mehr.\n");
                result = 2;
            }
        }
        if (result == 0 && _collectFullState(*master.provider()) != before) {
            std::fprintf(stderr, "Der Zustand der Leitstelle hat sich geändert.\n");
            result = 3;
        }
    }
    const std::string file = std::string(folder) + "/Feldora/feldora.db";
    if (result == 0) {
        const std::string integrity = integrityOf(file);
        if (integrity != "ok") {
            std::fprintf(stderr, "Datenbank beschädigt: %s\n", integrity.c_str());
            result = 3;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%ld Rahmen über %ld Verbindungen (%ld abgewiesen) in %.1f s: %s\n", sent, connections,
                refusedAtTheDoor, seconds, result == 0 ? "Leitstelle läuft, Daten unverändert" : "FEHLER");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
