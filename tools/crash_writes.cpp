// Kills a writing master with SIGKILL, again and again, and reports every write that was
// acknowledged before the kill but is missing afterwards (there must be none).
//
//   feldora_crash_writes [--kills N] [--seed S]
//
// A child process runs a real master (no display) on one database file and sends it chronicle
// lines through the window facility as fast as it can; after each answer it tells the parent the
// line's text. The parent kills the child at a random moment, then reads the file with a
// connection of its own and looks for every acknowledged line.
#include "core/database/sqlite.h"
#include "core/protocol/messages.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"
#include "platform/async/task.h"
#include "platform/util/log.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>

using namespace feldora;

namespace {

// The child: writes until it is killed; one line per acknowledged write on `report`.
[[noreturn]] void writeForever(const std::string& folder, int report, int round) {
    setLogSink([](std::string_view, void*) {}, nullptr);
    InstanceServices services;
    services.documentsDir = folder;
    HeadlessWindowBackend backend(services);
    ApplicationInstance& master = backend.startFirstWindow({});
    while (!master.isStarted()) {
        g_main_context_iteration(nullptr, TRUE);
    }
    WindowChannel channel(backend.facility(), 0);
    auto send = [&](const char* method, Value argument) {
        bool done = false;
        Value answer;
        [](WindowChannel c, const char* m, Value a, bool& finished, Value& result) -> Task<void> {
            try {
                result = co_await c.invokeMethod(0, m, std::move(a));
            } catch (...) {
            }
            finished = true;
        }(channel, method, std::move(argument), done, answer)
                                                                                          .detach();
        while (!done) {
            g_main_context_iteration(nullptr, TRUE);
        }
        return answer;
    };
    if (round == 0) {
        send(msg::saveIncident, Value{{"id", "i1"},
                                      {"incidentNumber", "2026-001"},
                                      {"keyword", "B3"},
                                      {"address", "Weg 1"},
                                      {"priority", "high"},
                                      {"reporter", "R"},
                                      {"remarks", ""},
                                      {"status", "active"}});
    }
    for (long n = 0;; ++n) {
        const std::string text = "Runde " + std::to_string(round) + " Zeile " + std::to_string(n);
        if (send(msg::addLogEntry, Value{{"message", text}, {"remoteIncidentId", "i1"}}) == Value(true)) {
            const std::string line = text + "\n";
            if (write(report, line.data(), line.size()) < 0) {
                _exit(1);
            }
        }
    }
}

std::set<std::string> storedLines(const std::string& file) {
    std::set<std::string> lines;
    sql::Connection c(file);
    auto s = c.prepare("SELECT message FROM timeline_entries");
    while (s.step()) {
        lines.insert(s.text(0));
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    int kills = 20;
    std::uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kills") == 0) {
            kills = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        }
    }
    char folder[] = "/tmp/feldora-crash-XXXXXX";
    if (!g_mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string file = std::string(folder) + "/Feldora/feldora.db";
    std::mt19937_64 random(seed);
    std::set<std::string> acknowledged;
    long lost = 0;
    for (int round = 0; round < kills; ++round) {
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("pipe");
            return 2;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            writeForever(folder, fds[1], round);
        }
        close(fds[1]);
        // Kill somewhere between 150 and 650 ms into the writing (the start takes a part of it).
        g_usleep(gulong(150000 + random() % 500000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        std::string pending;
        char buf[4096];
        ssize_t n = 0;
        long thisRound = 0;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            pending.append(buf, size_t(n));
        }
        close(fds[0]);
        for (size_t start = 0, end = 0; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            acknowledged.insert(pending.substr(start, end - start));
            ++thisRound;
        }
        const std::set<std::string> stored = storedLines(file);
        long missing = 0;
        for (const std::string& line : acknowledged) {
            if (!stored.contains(line)) {
                ++missing;
            }
        }
        lost = missing;
        std::printf("Kill %d: %ld bestätigte Schreibvorgänge, verloren bisher: %ld\n", round + 1, thisRound,
                    missing);
    }
    sql::Connection c(file);
    auto s = c.prepare("PRAGMA integrity_check");
    s.step();
    const std::string integrity = s.text(0);
    std::printf("Kills: %d, bestätigte Schreibvorgänge: %zu, verloren: %ld, Integrität: %s\n", kills,
                acknowledged.size(), lost, integrity.c_str());
    for (const char* suffix : {"", "-wal", "-shm"}) {
        g_remove((file + suffix).c_str());
    }
    g_rmdir((std::string(folder) + "/Feldora").c_str());
    g_rmdir(folder);
    return lost == 0 && integrity == "ok" && !acknowledged.empty() ? 0 : 1;
}
