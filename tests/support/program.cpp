/*
 * Runs the program as a child process and drives it from outside, as a user or a screen reader
 * would. ProgramProcess spawns it with folders below a given home and keeps its error output in a
 * temporary log; applicationOf then finds that process in the accessibility tree by its pid. From
 * there findAll and waitFor search downwards, and the Accessible they return is read, clicked or
 * filled. What the tree does not tell, such as stacking order, focus and closing by the window
 * manager, is asked of the X server over a connection opened for each call.
 */
#include "program.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace feldora::test {

namespace {

// Only applicationOf calls this, so a test has to get its first node there before it searches or
// clicks.
void ensureAtspi() {
    static bool done = false;
    if (!done) {
        atspi_init();
        done = true;
    }
}

// Takes over the string and frees it. Null becomes empty, so a failed query looks the same as an
// empty name.
std::string taken(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

} // namespace

ProgramProcess::ProgramProcess(const std::string& home, std::vector<std::string> arguments,
                               const std::string& executable,
                               const std::vector<std::pair<std::string, std::string>>& environment) {
    // A private copy of the environment: the test's own stays unchanged. Each call may move the
    // array, so its result has to be assigned back.
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "HOME", home.c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_CACHE_HOME", (home + "/cache").c_str(), TRUE);
    envp = g_environ_setenv(envp, "FELDORA_AUDIO_SINK", "fakesink", TRUE);
    // The screen reader's view is what these tests read.
    envp = g_environ_unsetenv(envp, "NO_AT_BRIDGE");
    // Applied last, so a caller's pair replaces a default above, even HOME.
    for (const auto& [name, value] : environment) {
        envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    }
    // The array only points into `executable` and `arguments`, which both outlive the spawn, and
    // it must end with a null pointer.
    std::vector<gchar*> argv{const_cast<gchar*>(executable.c_str())};
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    gchar* logName = nullptr;
    const int logFd = g_file_open_tmp("feldora-program-XXXXXX.log", &logName, nullptr);
    logPath_ = logName ? logName : "";
    g_free(logName);
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD the process would not be our own child and waitpid in
    // running() could not collect it. Only standard error is sent to the log file.
    const bool started = g_spawn_async_with_fds(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD,
                                                nullptr, nullptr, &pid_, -1, -1, logFd, &error);
    g_strfreev(envp);
    // The child holds its own copy of the descriptor; ours would otherwise stay open for the rest
    // of the test run.
    if (logFd >= 0) {
        close(logFd);
    }
    if (!started) {
        g_clear_error(&error);
        // A failed start counts as an exit: running() is false at once, and neither kill() nor the
        // destructor signals a pid that was never set.
        exited_ = true;
    }
}

// Kills what still runs and waits up to five seconds to collect it, so that no zombie is left. The
// log file goes too, so log() has to be read before.
ProgramProcess::~ProgramProcess() {
    if (!exited_) {
        ::kill(pid_, SIGKILL);
        waitForExit(5000);
    }
    if (!logPath_.empty()) {
        g_unlink(logPath_.c_str());
    }
}

// Asks without blocking. The call that finds the child ended also collects it, and from then on
// the pid may belong to another process, which is why exited_ guards every later use.
bool ProgramProcess::running() {
    if (exited_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        g_spawn_close_pid(pid_);
    }
    return !exited_;
}

// Looks at the process before the clock, so even a timeout of 0 checks once.
bool ProgramProcess::waitForExit(int timeoutMs) {
    const gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (running()) {
        if (g_get_monotonic_time() > end) {
            return false;
        }
        g_usleep(20000);
    }
    return true;
}

// exited_ changes only when running() is called. A child that ended unnoticed still keeps its pid
// until collected, so the signal cannot reach a stranger.
void ProgramProcess::kill(int signal) {
    if (!exited_) {
        ::kill(pid_, signal);
    }
}

// Reads the file anew on each call, so it also shows what a still running program has written so
// far.
std::string ProgramProcess::log() const {
    gchar* text = nullptr;
    if (logPath_.empty() || !g_file_get_contents(logPath_.c_str(), &text, nullptr, nullptr)) {
        return {};
    }
    return taken(text);
}

std::string Accessible::name() const {
    return object_ ? taken(atspi_accessible_get_name(get(), nullptr)) : "";
}

std::string Accessible::roleName() const {
    return object_ ? taken(atspi_accessible_get_role_name(get(), nullptr)) : "";
}

bool Accessible::has(AtspiStateType state) const {
    if (!object_) {
        return false;
    }
    AtspiStateSet* states = atspi_accessible_get_state_set(get());
    const bool found = states && atspi_state_set_contains(states, state);
    if (states) {
        g_object_unref(states);
    }
    return found;
}

// Gives screen coordinates, or nothing when the node is empty, has no component interface or the
// query fails.
std::optional<AtspiRect> Accessible::extents() const {
    if (!object_) {
        return std::nullopt;
    }
    AtspiComponent* component = atspi_accessible_get_component_iface(get());
    if (!component) {
        return std::nullopt;
    }
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    if (!rect) {
        return std::nullopt;
    }
    AtspiRect out = *rect;
    g_boxed_free(ATSPI_TYPE_RECT, rect);
    return out;
}

// Triggers the node's first action through the accessibility bus. The pointer does not move, so a
// window lying on top does not matter; pointerClick is the way to test that.
bool Accessible::click() const {
    if (!object_) {
        return false;
    }
    AtspiAction* action = atspi_accessible_get_action_iface(get());
    if (!action) {
        return false;
    }
    const bool done = atspi_action_do_action(action, 0, nullptr);
    g_object_unref(action);
    return done;
}

// Clicks the middle: x 100 with width 50 gives 125. True means the click was sent, not that this
// widget received it.
bool Accessible::pointerClick() const {
    const std::optional<AtspiRect> where = extents();
    if (!where || where->width <= 0 || where->height <= 0) {
        return false;
    }
    runCommand("xdotool mousemove " + std::to_string(where->x + where->width / 2) + " " +
               std::to_string(where->y + where->height / 2) + " click 1");
    return true;
}

bool Accessible::setText(const std::string& text) const {
    if (!object_) {
        return false;
    }
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(get());
    if (!editable) {
        return false;
    }
    const bool done = atspi_editable_text_set_text_contents(editable, text.c_str(), nullptr);
    g_object_unref(editable);
    return done;
}

// The tree may change between the count and the fetch; a child that is gone by then is skipped.
std::vector<Accessible> Accessible::children() const {
    std::vector<Accessible> out;
    if (!object_) {
        return out;
    }
    const gint count = atspi_accessible_get_child_count(get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(get(), i, nullptr)) {
            out.emplace_back(child);
        }
    }
    return out;
}

// Waits until the process has registered as a child of the desktop, looking every 100 ms. An empty
// Accessible means it did not appear in time.
Accessible applicationOf(GPid pid, int timeoutMs) {
    ensureAtspi();
    const gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (g_get_monotonic_time() < end) {
        Accessible desktop(atspi_get_desktop(0));
        // Otherwise the library could answer from its cache and miss an application that has just
        // started.
        atspi_accessible_clear_cache(desktop.get());
        for (const Accessible& app : desktop.children()) {
            if (atspi_accessible_get_process_id(app.get(), nullptr) == guint(pid)) {
                return app;
            }
        }
        g_usleep(100000);
    }
    return Accessible();
}

// Tests the root itself and everything below it, depth first, so the matches come in tree order.
std::vector<Accessible> findAll(const Accessible& root, const std::function<bool(const Accessible&)>& match) {
    std::vector<Accessible> found;
    if (!root) {
        return found;
    }
    atspi_accessible_clear_cache(root.get());
    std::vector<Accessible> pending{root};
    while (!pending.empty()) {
        Accessible next = pending.back();
        pending.pop_back();
        if (match(next)) {
            found.push_back(next);
        }
        std::vector<Accessible> children = next.children();
        // Pushed in reverse because the stack is popped from its end: with children A and B, A and
        // all below it are visited before B.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return found;
}

// An empty role matches any role, the name must be equal, and the first match in tree order wins.
// Each round walks the whole tree again, so a large one can overrun the timeout.
Accessible waitFor(const Accessible& root, const std::string& role, const std::string& name, int timeoutMs) {
    const gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (g_get_monotonic_time() < end) {
        std::vector<Accessible> found = findAll(root, [&](const Accessible& a) {
            return a.name() == name && (role.empty() || a.roleName() == role);
        });
        if (!found.empty()) {
            return found.front();
        }
        g_usleep(100000);
    }
    return Accessible();
}

namespace {

// The process a top-level window names (_NET_WM_PID), or 0.
GPid ownerOf(Display* display, Window window) {
    // True means the atom is not created: if no client has ever used it, no window can carry it.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) {
        return 0;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    GPid pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32) {
        // Xlib hands out 32-bit properties as an array of long, 8 bytes each on 64-bit systems, so
        // the cast has to be to unsigned long and not to a 32-bit type.
        pid = GPid(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) {
        XFree(data);
    }
    return pid;
}

} // namespace

GPid topmostWindowOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return 0;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    GPid owner = 0;
    // XQueryTree gives the children from the bottom of the stack to its top.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        // Goes from the top down: a count of 3 visits 2, 1, 0. Hidden windows and those naming no
        // process are passed over, so the answer is the highest visible window with a known owner,
        // or 0.
        for (unsigned i = count; i-- > 0 && owner == 0;) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                owner = ownerOf(display, children[i]);
            }
        }
        if (children) {
            XFree(children);
        }
    }
    XCloseDisplay(display);
    return owner;
}

GPid focusedWindowOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return 0;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    GPid owner = 0;
    // The focus may be on a child of the top-level window: up to the root's child.
    while (focus != None && focus != PointerRoot && owner == 0) {
        owner = ownerOf(display, focus);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &count)) {
            break;
        }
        if (children) {
            XFree(children);
        }
        // The window just asked was a top-level one; above it is only the root, which belongs to
        // no program under test.
        if (parent == root) {
            break;
        }
        focus = parent;
    }
    XCloseDisplay(display);
    return owner;
}

// Asks the window to close as a window manager does on its close button, so the program can still
// react, for example with a question. True means only that the request was sent.
bool requestWindowClose(GPid pid, const std::string& title) {
    const std::string ids = runCommand("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                       " --name ^" + title + "$");
    if (ids.empty()) {
        return false;
    }
    // Takes the first id if several windows match; with no newline in the output, substr takes all
    // of it.
    const Window window = std::stoul(ids.substr(0, ids.find('\n')));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

// Presses both buttons in this order, waiting up to 15 seconds for each. A missing or unpressed
// button fails the test with the program's log and skips the rest.
bool launchFromOverview(const Accessible& app, const ProgramProcess& program) {
    for (const char* button : {"EINSATZ STARTEN", "EINSATZ SCHARF SCHALTEN"}) {
        Accessible found = waitFor(app, "push button", button, 15000);
        if (!found || !found.click()) {
            ADD_FAILURE() << "\"" << button << "\" nicht gefunden oder nicht gedrückt\n" << program.log();
            return false;
        }
    }
    return true;
}

// Fits the XDG_CONFIG_HOME that ProgramProcess sets, so it holds only for a program started with
// the same home.
std::string screenCertificateFile(const std::string& home) {
    return home + "/config/feldora/screen-certificate.pem";
}

// Returns once the log reports the port as offered, so a client can connect right away. After 20
// seconds without that line the test is marked failed, yet the process is still returned.
std::unique_ptr<ProgramProcess> startServingMaster(const std::string& home, int port) {
    auto master = std::make_unique<ProgramProcess>(
        home, std::vector<std::string>{"--serve", "--port", std::to_string(port)});
    const std::string offered =
        "[Bildschirme] Bildschirme im Netzwerk angeboten an Port " + std::to_string(port);
    EXPECT_TRUE(runLoopUntil([&] { return master->log().find(offered) != std::string::npos; }, 20000))
        << master->log();
    return master;
}

} // namespace feldora::test
