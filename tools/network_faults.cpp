// Runs a workspace window and a tactical monitor against a local stand-in for every web service
// (geocoder, weather, radar, map tiles) and cycles it through the faults a hostile network shows:
// refused connections, requests that hang, slow answers, garbage with status 200, HTTP 500 and
// answers far over their size limit. After each fault the services answer properly again and the
// tool measures how long the screens take to be well again without anyone touching them.
//
//   feldora_network_faults [--seconds S] [--modes refused,hang,slow,garbage,500,huge]
//
// For each phase it prints the main loop's answer times (the lateness of a 20 ms timer: worst and
// 99th percentile), the recovery times of the incident's pin and of the weather, and the process's
// memory, threads and open files at the start and end of the phase. Needs a display (Xvfb).
// Exit code 0 when every recovery came within its bound (pin 70 s, weather 5 min) and the main loop
// was never blocked longer than 250 ms.
#include "core/database/database_helper.h"
#include "core/protocol/messages.h"
#include "features/incidents/views/operation_workspace_view.h"
#include "features/tactic_monitor/views/tactic_monitor_view.h"
#include "platform/util/log.h"
#include "shell/gtk_window_backend.h"
#include "ui/app_view.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtkmm/main.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace feldora;
using Clock = std::chrono::steady_clock;

namespace {

// The state the server answers in. good is the starting state and the one each phase returns to
// for measuring recovery; the other values each make a phase of their own.
enum class Mode { good, refused, hang, slow, garbage, error500, huge };

// These names do double duty: parseModes compares command line items with them and main prints
// them in the first column, so changing one changes the accepted --modes values too.
const char* nameOf(Mode m) {
    switch (m) {
    case Mode::good:
        return "gut";
    case Mode::refused:
        return "refused";
    case Mode::hang:
        return "hang";
    case Mode::slow:
        return "slow";
    case Mode::garbage:
        return "garbage";
    case Mode::error500:
        return "500";
    case Mode::huge:
        return "huge";
    }
    return "?";
}

std::string tilePng() {
    // Encoded once, on the first call; later tile requests reuse the same bytes, so drawing and
    // compressing do not add to the measured main loop times on every tile.
    static const std::string bytes = [] {
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 256, 256);
        auto cr = Cairo::Context::create(surface);
        cr->set_source_rgb(0.9, 0.9, 0.85);
        cr->paint();
        std::string out;
        surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
            out.append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        });
        return out;
    }();
    return bytes;
}

// The stand-in for every service, on one port that it can stop and start listening on.
class FaultServer {
public:
    FaultServer() : server_(soup_server_new(nullptr, nullptr)) {
        // A null path registers the handler for every request, so handle has to tell the services
        // apart itself.
        soup_server_add_handler(server_, nullptr, handle, this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system pick a free port. It is read back below and kept in port_,
        // because the addresses handed out by url() have to stay valid when the server listens
        // again later.
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        listening_ = true;
    }
    ~FaultServer() {
        // Held messages carry a reference of their own, so they are answered and given up before
        // the server goes.
        releaseHeld();
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Switches the fault. The new mode is set first, then the requests left over from a hang are
    // answered, and last the listening socket is closed or reopened if needed. listening_ keeps a
    // repeated mode from closing or opening it twice.
    void setMode(Mode mode) {
        mode_ = mode;
        releaseHeld();
        if (mode == Mode::refused && listening_) {
            soup_server_disconnect(server_);
            listening_ = false;
        } else if (mode != Mode::refused && !listening_) {
            // The same port as before, not a new one: the services' addresses are already in the
            // environment by then, and recovery can only happen if they lead here again.
            soup_server_listen_local(server_, guint(port_), SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
            listening_ = true;
        }
    }

private:
    // Hang, garbage, 500 and huge ignore the path, so all services fail alike. The remaining modes
    // go on to the proper answers, which slow then holds back.
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                       gpointer data) {
        auto* self = static_cast<FaultServer*>(data);
        const std::string p = path;
        switch (self->mode_) {
        case Mode::hang:
            // Without the pause libsoup would send the response as soon as the handler returns.
            // The extra reference keeps the message usable until releaseHeld answers it at the
            // next change of mode.
            soup_server_message_pause(message);
            self->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
            return;
        case Mode::garbage:
            reply(message, 200, "text/html", "<html><body>Bitte im WLAN anmelden</body></html>");
            return;
        case Mode::error500:
            reply(message, 500, "text/plain", "Internal Server Error");
            return;
        case Mode::huge:
            // 3 MiB for every path, even where a few dozen bytes of JSON are expected.
            reply(message, 200, "application/octet-stream", std::string(3 * 1024 * 1024, 'x'));
            return;
        default:
            break;
        }
        // A prefix test: rfind with start position 0 can only match at the very beginning of the
        // path. The coordinates returned here are what can give the incident its pin.
        if (p.rfind("/search", 0) == 0) {
            reply(message, 200, "application/json", R"([{"lat":"51.79","lon":"11.14"}])");
        } else if (p.rfind("/v1/forecast", 0) == 0) {
            reply(message, 200, "application/json",
                  R"({"current":{"temperature_2m":12.5,"wind_speed_10m":7,"weather_code":2}})");
        } else if (p.rfind("/public/weather-maps.json", 0) == 0) {
            reply(message, 200, "application/json", R"({"radar":{"past":[{"path":"/v2/radar/1"}]}})");
        } else {
            // Whatever is none of the three JSON paths counts as a tile, so map and radar tiles
            // share one picture.
            reply(message, 200, "image/png", tilePng());
        }
        if (self->mode_ == Mode::slow) {
            // The answer is already complete; pausing only delays its sending by 3 seconds. The
            // timer owns a reference to the message and drops it after resuming it.
            soup_server_message_pause(message);
            g_timeout_add(
                3000,
                [](gpointer m) -> gboolean {
                    soup_server_message_unpause(static_cast<SoupServerMessage*>(m));
                    g_object_unref(m);
                    return G_SOURCE_REMOVE;
                },
                g_object_ref(message));
        }
    }
    static void reply(SoupServerMessage* message, int status, const char* type, const std::string& body) {
        soup_server_message_set_status(message, guint(status), nullptr);
        // The body is copied because callers pass temporaries, which are gone before libsoup
        // writes the response out.
        soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
    }
    // Ends every hanging request with a 503. The status has to be set before the message resumes,
    // since resuming lets it be sent; the reference taken in handle is dropped last.
    void releaseHeld() {
        for (SoupServerMessage* m : held_) {
            reply(m, 503, "text/plain", "");
            soup_server_message_unpause(m);
            g_object_unref(m);
        }
        held_.clear();
    }

    SoupServer* server_;
    int port_ = 0;
    bool listening_ = false;
    Mode mode_ = Mode::good;
    std::vector<SoupServerMessage*> held_;
};

// ---- the process's resources -------------------------------------------------------------------

struct Resources {
    long rssKiB = 0;
    int threads = 0;
    int openFiles = 0;
};

// Reads the figures from Linux's /proc; a figure that cannot be read stays 0.
Resources resources() {
    Resources r;
    gchar* status = nullptr;
    if (g_file_get_contents("/proc/self/status", &status, nullptr, nullptr)) {
        std::istringstream in(status);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("VmRSS:", 0) == 0) {
                // Skips the 6 characters of the label; atol then passes over the blanks and stops
                // at the unit, so "VmRSS:   45120 kB" gives 45120.
                r.rssKiB = std::atol(line.c_str() + 6);
            } else if (line.rfind("Threads:", 0) == 0) {
                r.threads = std::atoi(line.c_str() + 8);
            }
        }
        g_free(status);
    }
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(dir)) {
            // Leaves out the "." and ".." entries. The descriptor that opendir itself holds is
            // counted, in every reading alike, so differences between readings are not affected.
            r.openFiles += e->d_name[0] != '.';
        }
        closedir(dir);
    }
    return r;
}

// ---- the main loop's answer times ----------------------------------------------------------------

class LoopWatch {
public:
    LoopWatch() {
        last_ = Clock::now();
        id_ = g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<LoopWatch*>(data);
                const auto now = Clock::now();
                // Measured from the previous callback: one that comes 65 ms after the last gives
                // 45 ms, and one that comes early counts as 0. A single long block yields one
                // large sample, not many small ones.
                const double late =
                    std::chrono::duration<double, std::milli>(now - self->last_).count() - 20.0;
                self->samples_.push_back(std::max(0.0, late));
                self->last_ = now;
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    // The timer's callback holds a bare pointer to this object, so the timer must end with it.
    ~LoopWatch() { g_source_remove(id_); }
    void restart() { samples_.clear(); }
    double worst() const {
        return samples_.empty() ? 0 : *std::max_element(samples_.begin(), samples_.end());
    }
    double p99() const {
        if (samples_.empty()) {
            return 0;
        }
        std::vector<double> s = samples_;
        std::sort(s.begin(), s.end());
        // The index is rounded down: 1000 samples give 999 * 0.99 = 989.01, hence element 989 of
        // the sorted copy. The copy leaves samples_ in the order of time.
        return s[size_t(double(s.size() - 1) * 0.99)];
    }

private:
    guint id_ = 0;
    Clock::time_point last_;
    std::vector<double> samples_;
};

// Runs the main loop for the given span, or until the condition holds. It polls without blocking,
// so the deadline and the condition are checked even when no events arrive. Running out of time is
// not reported; callers have to look at the state themselves.
void iterateFor(std::chrono::milliseconds span, const std::function<bool()>& until = {}) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        if (until && until()) {
            return;
        }
        g_usleep(2000);
    }
}

// Depth-first search for the first widget of C++ type W, starting with the root itself; null when
// there is none. The dynamic_cast works on the gtkmm wrapper that Glib::wrap returns for the C
// widget.
template <typename W> W* findIn(GtkWidget* root) {
    if (auto* w = dynamic_cast<W*>(Glib::wrap(root))) {
        return w;
    }
    W* found = nullptr;
    if (GTK_IS_CONTAINER(root)) {
        gtk_container_forall(
            GTK_CONTAINER(root),
            [](GtkWidget* child, gpointer data) {
                auto* out = static_cast<W**>(data);
                // gtk_container_forall cannot be stopped early, so after a hit the remaining
                // children are merely skipped.
                if (!*out) {
                    *out = findIn<W>(child);
                }
            },
            &found);
    }
    return found;
}

// Keeps the order and repetitions of the list: "slow,refused,slow" makes three phases. Names that
// match no fault are dropped without a message, and so is the name of good.
std::vector<Mode> parseModes(const std::string& text) {
    std::vector<Mode> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        for (Mode m : {Mode::refused, Mode::hang, Mode::slow, Mode::garbage, Mode::error500, Mode::huge}) {
            if (item == nameOf(m)) {
                out.push_back(m);
            }
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    std::vector<Mode> modes = {Mode::refused, Mode::hang,     Mode::slow,
                               Mode::garbage, Mode::error500, Mode::huge};
    // Options are read in pairs of name and value, so a last name without a value is ignored. For
    // --seconds, text that is no number reads as 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--modes") == 0) {
            modes = parseModes(argv[i + 1]);
        }
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Kein Bildschirm (DISPLAY) für das Werkzeug.\n");
        return 2;
    }
    // GTK was started through its C function, so gtkmm's own type registration has to be done
    // here; Glib::wrap, which findIn relies on, needs it.
    Gtk::Main::init_gtkmm_internals();
    // Only the summary on standard output; the program's log lines are many during faults.
    setLogSink([](std::string_view, void*) {}, nullptr);

    gchar* folder = g_dir_make_tmp("feldora-faults-XXXXXX", nullptr);
    const std::string home = folder ? folder : "/tmp";
    g_free(folder);
    FaultServer server;
    for (const char* name : {"FELDORA_GEOCODER_URL", "FELDORA_WEATHER_URL", "FELDORA_RADAR_URL",
                             "FELDORA_RADAR_TILE_URL", "FELDORA_TILE_URL"}) {
        // TRUE replaces a value that is already set, so an address from the caller's environment
        // does not win over the local server.
        g_setenv(name, server.url().c_str(), TRUE);
    }
    {
        // The id "a" is what the focus call and every workspace window refer to later. The
        // database object lives only in this block and is gone before the backend is given the
        // same folder.
        Incident::Fields f;
        f.id = "a";
        f.incidentNumber = "2026-001";
        f.keyword = "B3 Wohnungsbrand";
        f.address = "Markt 1, Quedlinburg";
        f.priority = IncidentPriority::high;
        f.status = IncidentStatus::active;
        f.assignedUnits = std::make_shared<const std::vector<Unit>>();
        DatabaseHelper db(home);
        Task<void> open = db.initializeDatabase();
        Task<void> save = db.saveIncident(Incident(std::move(f)));
        iterateFor(std::chrono::milliseconds(200));
    }

    auto backend = std::make_unique<GtkWindowBackend>(nullptr);
    backend->setDocumentsDir(home);
    backend->setTileCacheRoot(home + "/tiles");
    auto* masterWindow = new Gtk::Window();
    auto* view = Gtk::manage(new AppView());
    masterWindow->add(*view);
    view->show();
    // The window itself stays hidden until the view reports its first frame.
    view->signalFirstFrame().connect([masterWindow] { masterWindow->present(); });
    backend->adoptFirstWindow(*masterWindow, *view, {});
    iterateFor(std::chrono::seconds(10),
               [&] { return backend->instance(0) && backend->instance(0)->isStarted(); });
    WindowChannel master(backend->facility(), 0);
    Task<Value> focus = master.invokeMethod(0, msg::setFocusedIncident, msg::incidentIdArgument("a"));
    iterateFor(std::chrono::milliseconds(300));

    auto openWindow = [&](Value argument) {
        // The new window is recognised by the list growing beyond this length, and its id is taken
        // from the end of the list. Windows therefore have to be opened one after the other.
        const size_t before = backend->facility().subWindowIds().size();
        Task<Value> created = master.invokeMethod(0, msg::createWindow, std::move(argument));
        iterateFor(std::chrono::seconds(10),
                   [&] { return backend->facility().subWindowIds().size() > before; });
        const int id = backend->facility().subWindowIds().back();
        iterateFor(std::chrono::seconds(10),
                   [&] { return backend->instance(id) && backend->instance(id)->isStarted(); });
        return id;
    };
    Value monitorArgument = Value::object();
    monitorArgument["type"] = std::string(WindowType::tacticMonitor);
    monitorArgument["data"] = Value::object();
    // The monitor stays open through all phases, unlike the workspaces, so the pointer to its view
    // can be used in each of them.
    const int monitorId = openWindow(monitorArgument);
    auto* monitor = findIn<TacticMonitorView>(GTK_WIDGET(backend->window(monitorId)->gobj()));
    if (!monitor || !monitor->feed()) {
        std::fprintf(stderr, "Taktischer Monitor ohne Wetter.\n");
        return 2;
    }

    // Created only now, so that opening the first windows does not count as lateness.
    LoopWatch loop;
    bool allWell = true;
    std::printf("%-8s %-10s %10s %10s %10s %10s  %-22s %-22s\n", "Phase", "", "max ms", "p99 ms", "Pin s",
                "Wetter s", "Start RSS/Thr/FDs", "Ende RSS/Thr/FDs");
    for (Mode mode : modes) {
        // The fault, with a workspace opened during it: its lookup fails from the start.
        const Resources atStart = resources();
        loop.restart();
        server.setMode(mode);
        const int workspaceId = openWindow(msg::workspaceWindowArgument("a"));
        // Asks for the weather now, so that the request falls into the fault whatever the feed's
        // own timing is.
        Task<void> refresh = monitor->feed()->fetchWeather();
        iterateFor(std::chrono::seconds(seconds));
        // Read before the services recover, so that these two values cover the fault alone.
        const double faultWorst = loop.worst(), faultP99 = loop.p99();

        // Back to good: how long until the pin and the weather are there again, untouched.
        server.setMode(Mode::good);
        const auto back = Clock::now();
        auto* workspace = findIn<OperationWorkspaceView>(GTK_WIDGET(backend->window(workspaceId)->gobj()));
        std::optional<double> pin, weather;
        // Longer than the 300 s allowed for the weather, so a slightly late recovery still gets
        // its time printed: 305 s appears in the table but fails the check below.
        iterateFor(std::chrono::seconds(310), [&] {
            const double since = std::chrono::duration<double>(Clock::now() - back).count();
            if (!pin && workspace && workspace->position()) {
                pin = since;
            }
            // If the fault never made the weather unavailable, the first check already succeeds
            // and the time is close to 0.
            if (!weather && !monitor->feed()->weatherUnavailable()) {
                weather = since;
            }
            return pin && weather;
        });
        const Resources atEnd = resources();
        // One failed phase keeps the result false for the rest of the run. A recovery that never
        // came leaves its optional empty, which is tested before the value is read.
        allWell = allWell && pin && *pin <= 70 && weather && *weather <= 300 &&
                  std::max(faultWorst, loop.worst()) <= 250;
        auto text = [](const std::optional<double>& v) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.1f", v ? *v : -1.0);
            return std::string(v ? buf : "—");
        };
        char startText[64], endText[64];
        std::snprintf(startText, sizeof startText, "%ld KiB/%d/%d", atStart.rssKiB, atStart.threads,
                      atStart.openFiles);
        std::snprintf(endText, sizeof endText, "%ld KiB/%d/%d", atEnd.rssKiB, atEnd.threads, atEnd.openFiles);
        std::printf("%-8s %-10s %10.1f %10.1f %10s %10s  %-22s %-22s\n", nameOf(mode), "Störung", faultWorst,
                    faultP99, text(pin).c_str(), text(weather).c_str(), startText, endText);
        std::printf("%-8s %-10s %10.1f %10.1f\n", "", "danach", loop.worst(), loop.p99());
        // A phase can take more than five minutes, so its rows are pushed out at once even when
        // the output goes to a pipe or a file.
        std::fflush(stdout);
        backend->close(workspaceId);
        // Gives the closing time to be worked through before the next phase takes its start
        // reading.
        iterateFor(std::chrono::milliseconds(300));
    }
    for (int id : backend->facility().subWindowIds()) {
        backend->close(id);
    }
    masterWindow->hide();
    iterateFor(std::chrono::milliseconds(300));
    // The backend was given references to the window and its view, so it goes before the window is
    // deleted.
    backend.reset();
    delete masterWindow;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::printf(allWell ? "Alles erholt.\n" : "Nicht alles erholt (siehe oben).\n");
    return allWell ? 0 : 1;
}
