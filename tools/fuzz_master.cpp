// Sends seeded malformed messages of every name the master handles through the real window
// facility to a real master (no display), and reports crashes, hangs and the database's integrity.
//
//   feldora_fuzz_master [--messages N] [--seed S] [--chunk C]
//
// The messages run in child processes of C messages each, so that a crash is reported with the
// seed range that caused it and the run goes on. Exit code 0 only when no child crashed or hung
// and every database checked out.
#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "core/protocol/master_handlers.h"
#include "core/protocol/messages.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"
#include "platform/async/task.h"
#include "platform/util/log.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace feldora;

namespace {

// Keys the handlers read, so that many messages get past the first check.
const char* const kKeys[] = {"incidentId", "unitId",  "unitIds", "statusIndex", "message", "remoteIncidentId",
                             "type",       "key",     "value",   "url",         "text",    "id",
                             "name",       "targets", "status",  "keyword",     "address", "init_state"};

// Draws method names and arguments from one seeded engine. The same seed with the same order of
// calls gives the same messages, so an added or moved draw changes all that follow it.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    // Gives 0 to n - 1. n must be positive: zero would divide by zero, and a negative n would
    // become a huge unsigned one.
    int below(int n) { return int(random_() % std::uint64_t(n)); }

    std::string text() {
        static const char* const samples[] = {"",         "u1",        "i1",       "c1",
                                              "l1",       "Florian 1", "2026-001", "dashboard",
                                              "settings", "3",         "-1",       "http://127.0.0.1:9/",
                                              "ÄÖÜ ß",    "\xff\xfe",  "null",     "{\"type\":1}"};
        // One string in four is 0 to 39 random bytes, so zero bytes and broken UTF-8 occur.
        if (below(4) == 0) {
            std::string s;
            for (int i = below(40); i > 0; --i) {
                s.push_back(char(below(256)));
            }
            return s;
        }
        return samples[below(int(std::size(samples)))];
    }

    Value value(int depth) {
        // Cases 7 to 9 nest, so beyond depth 3 only the plain values 0 to 6 are drawn and the
        // recursion ends. A list adds one to the depth, a map two: value(0) to map(1) to value(2)
        // to map(3) to value(4), which is plain.
        switch (below(depth > 3 ? 7 : 10)) {
        case 0:
            return nullptr;
        case 1:
            return below(2) == 0;
        case 2: {
            const long long ints[] = {
                0, 1, 5, 6, -1, std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()};
            return ints[below(7)];
        }
        case 3: {
            const double reals[] = {0.5,
                                    3.7,
                                    -2.0,
                                    1e308,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity()};
            return reals[below(6)];
        }
        case 4:
        case 5:
        case 6:
            return text();
        case 7: {
            Value list = Value::array();
            for (int i = below(5); i > 0; --i) {
                list.push_back(value(depth + 1));
            }
            return list;
        }
        // Cases 8 and 9, so maps come twice as often as lists.
        default:
            return map(depth + 1);
        }
    }

    Value map(int depth) {
        Value m = Value::object();
        for (int i = below(6); i > 0; --i) {
            // The right side of an assignment is evaluated first (C++17), so the value is drawn
            // before its key. About one key in five is free text.
            m[below(5) == 0 ? text() : kKeys[below(int(std::size(kKeys)))]] = value(depth + 1);
        }
        return m;
    }

    // Now and then far deeper than any real message.
    Value deep() {
        Value v = Value::array();
        // Wraps from the inside out: 5000 arrays around the empty one. The loop needs no recursion
        // to build them, and the moves spare copying the whole nest at each level.
        for (int i = 0; i < 5000; ++i) {
            Value outer = Value::array();
            outer.push_back(std::move(v));
            v = std::move(outer);
        }
        return v;
    }

private:
    std::mt19937_64 random_;
};

// Iterates without blocking, so the clock is looked at even when no event arrives. The condition
// is tested before the deadline: one that already holds gives true whatever the timeout.
bool runLoopUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Stops at the first iteration that dispatches nothing; it does not wait for timers that are due
// later.
void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// SQLite answers with the single row "ok" or with rows of problems; the first row is enough to
// tell them apart.
std::string integrityOf(const std::string& file) {
    sql::Connection c(file);
    auto s = c.prepare("PRAGMA integrity_check");
    s.step();
    return s.text(0);
}

// One child: `count` messages from `seed`. Exit 0 clean, 2 a hang, 3 a bad database.
int runChunk(std::uint64_t seed, long count) {
    // Must be a writable array: g_mkdtemp replaces the X's in place.
    char folder[] = "/tmp/feldora-fuzz-XXXXXX";
    if (!g_mkdtemp(folder)) {
        return 4;
    }
    InstanceServices services;
    services.documentsDir = folder;
    // Claims success without opening anything, so no message starts a browser through this
    // service.
    services.openUrl = [](const std::string&) {
        return true;
    };
    // Log lines are the master's answers to bad input: not what this tool reports.
    setLogSink([](std::string_view, void*) {}, nullptr);
    int result = 0;
    {
        // Lives only in this block: the backend is destroyed before the integrity check opens the
        // file.
        HeadlessWindowBackend backend(services);
        ApplicationInstance& master = backend.startFirstWindow({});
        runLoopUntil([&] { return master.isStarted(); }, 10000);
        // Something for the messages to find.
        Value incident{{"id", "i1"},         {"incidentNumber", "2026-001"}, {"keyword", "B3"},
                       {"address", "Weg 1"}, {"priority", "high"},           {"reporter", "R"},
                       {"remarks", ""},      {"status", "dispatched"}};
        WindowChannel sender(backend.facility(), 0);
        auto send = [&](const std::string& method, Value argument) {
            bool answered = false;
            // Channel, name and argument are parameters, not captures: they live in the
            // coroutine's frame, while the lambda itself is a temporary that is gone after this
            // statement.
            [](WindowChannel c, std::string m, Value a, bool& done) -> Task<void> {
                try {
                    co_await c.invokeMethod(0, m, std::move(a));
                } catch (...) {
                }
                // Reached after an exception too: an error is an answer, and only silence for five
                // seconds makes send() return false.
                done = true;
            }(sender, method, std::move(argument), answered)
                                                                           .detach();
            return runLoopUntil([&] { return answered; }, 5000);
        };
        send(msg::saveIncident, incident);
        Generator g(seed);
        const std::vector<MasterHandler>& handlers = masterHandlers();
        for (long i = 0; i < count && result == 0; ++i) {
            // About one name in twenty is free text, which mostly names no handler; the others
            // come from the master's own table.
            std::string method =
                g.below(20) == 0 ? g.text() : handlers[size_t(g.below(int(handlers.size())))].method;
            // One argument in 200 is the deep nest. The others may be of any kind, not just the
            // maps that handlers read their keys from.
            Value argument = g.below(200) == 0 ? Value{{"payload", g.deep()}} : g.value(0);
            if (!send(method, std::move(argument))) {
                // With --child the seed is used as it is, so this seed and a count of i + 1 repeat
                // the run up to this message.
                std::fprintf(stderr, "Hänger: Nachricht %ld (%s) aus Startwert %llu\n", i, method.c_str(),
                             static_cast<unsigned long long>(seed));
                result = 2;
            }
            // Windows the messages made are closed again now and then.
            if (i % 200 == 199) {
                // First reached at i = 199, then at 399 and so on, so windows do not pile up over
                // the whole chunk.
                for (int id : backend.facility().subWindowIds()) {
                    backend.facility().close(id);
                }
                drain();
            }
        }
        for (int id : backend.facility().subWindowIds()) {
            backend.facility().close(id);
        }
        drain();
    }
    // Runs what the backend's destruction may have left in the main context.
    drain();
    const std::string file = std::string(folder) + "/Feldora/feldora.db";
    // After a hang the check is skipped, and exit code 2 stands.
    if (result == 0) {
        const std::string integrity = integrityOf(file);
        if (integrity != "ok") {
            std::fprintf(stderr, "Datenbank beschädigt (Startwert %llu): %s\n",
                         static_cast<unsigned long long>(seed), integrity.c_str());
            result = 3;
        }
    }
    // The database and SQLite's two side files, which need not exist. They go first because
    // g_rmdir removes only empty folders.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        g_remove((file + suffix).c_str());
    }
    g_rmdir((std::string(folder) + "/Feldora").c_str());
    g_rmdir(folder);
    return result;
}

} // namespace

// Has two roles: the parent splits the messages into chunks and runs one process after another;
// started with --child, the program is such a process. Options are read in pairs, and an unknown
// pair is skipped.
int main(int argc, char** argv) {
    long messages = 1000000;
    long chunk = 10000;
    std::uint64_t seed = 1;
    bool child = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--messages") == 0) {
            messages = std::atol(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--chunk") == 0) {
            // At least 1, or the loop over the chunks would never advance.
            chunk = std::max(1L, std::atol(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--child") == 0) {
            child = true;
            messages = std::atol(argv[i + 1]);
        }
    }
    if (child) {
        return runChunk(seed, messages);
    }
    long crashes = 0, hangs = 0, broken = 0;
    const auto started = std::chrono::steady_clock::now();
    for (long done = 0, round = 0; done < messages; done += chunk, ++round) {
        // The last chunk takes the rest: 25000 messages in chunks of 10000 make 10000, 10000 and
        // 5000.
        const long count = std::min(chunk, messages - done);
        // Consecutive seeds for the chunks, far from those of the next start seed: seed 1 gives
        // 1000003, 1000004 and so on, seed 2 begins at 2000006.
        const std::uint64_t chunkSeed = seed * 1000003ULL + std::uint64_t(round);
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string countText = std::to_string(count);
            const std::string seedText = std::to_string(chunkSeed);
            // Starts this same program afresh, so a chunk inherits no GLib or master state from
            // the parent. The cast is needed because a variadic call must end with a real null
            // pointer.
            execl("/proc/self/exe", argv[0], "--seed", seedText.c_str(), "--child", countText.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit leaves the output buffers copied from the
            // parent unflushed.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Asked first, because WEXITSTATUS means something only for a child that exited by itself.
        if (WIFSIGNALED(status)) {
            ++crashes;
            std::fprintf(stderr, "ABSTURZ: Signal %d bei Startwert %llu (%ld Nachrichten)\n",
                         WTERMSIG(status), static_cast<unsigned long long>(chunkSeed), count);
        } else if (WEXITSTATUS(status) == 2) {
            ++hangs;
        } else if (WEXITSTATUS(status) != 0) {
            ++broken;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("Nachrichten: %ld, Abstürze: %ld, Hänger: %ld, beschädigte Datenbanken: %ld, Dauer: %.1f s\n",
                messages, crashes, hangs, broken, seconds);
    return crashes == 0 && hangs == 0 && broken == 0 ? 0 : 1;
}
