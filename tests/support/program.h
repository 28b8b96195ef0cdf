// The real program as a process of its own under the test display, and what a screen reader sees
// of it: its accessible objects read through AT-SPI from this process, found by role and name,
// clicked through their action, their states and places read.
#pragma once

#include <atspi/atspi.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace feldora::test {

class ProgramProcess {
public:
    // Starts the executable with `home` as its home (documents) folder, the test's display (and
    // XAUTHORITY), no sound card and the accessibility bridge on; `environment` adds or replaces
    // variables.
    explicit ProgramProcess(const std::string& home, std::vector<std::string> arguments = {},
                            const std::string& executable = FELDORA_EXE,
                            const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    GPid pid() const { return pid_; }
    // True once the process has ended (waits at most `timeoutMs`).
    bool waitForExit(int timeoutMs);
    bool running();
    void kill(int signal);
    // What it wrote to standard error so far.
    std::string log() const;

private:
    GPid pid_ = 0;
    bool exited_ = false;
    std::string logPath_;
};

// One accessible object of another process (owned reference).
class Accessible {
public:
    Accessible() = default;
    explicit Accessible(AtspiAccessible* object) : object_(object, g_object_unref) {}
    explicit operator bool() const { return static_cast<bool>(object_); }
    AtspiAccessible* get() const { return object_.get(); }

    std::string name() const;
    std::string roleName() const;
    bool has(AtspiStateType state) const;
    // The rectangle on the screen; none without a component.
    std::optional<AtspiRect> extents() const;
    // Runs the object's first action (a button's "click").
    bool click() const;
    // A pointer click at the middle of the object on the screen, as a hand on the mouse does it
    // (for objects without an action, such as a list's rows).
    bool pointerClick() const;
    // Replaces the text of an editable object (a text field), as typing it would.
    bool setText(const std::string& text) const;
    std::vector<Accessible> children() const;

private:
    std::shared_ptr<AtspiAccessible> object_;
};

// The accessible application of a process, once it has registered (waits at most `timeoutMs`).
Accessible applicationOf(GPid pid, int timeoutMs = 15000);
// Every object below `root` (depth first) for which `match` holds; the tree is read afresh.
std::vector<Accessible> findAll(const Accessible& root, const std::function<bool(const Accessible&)>& match);
// Where a master serving screens keeps its certificate, below its home folder.
std::string screenCertificateFile(const std::string& home);
// Starts a master that serves screens at `port` and waits (at most 20 s) until it offers them,
// with a test failure naming its log when it does not.
std::unique_ptr<ProgramProcess> startServingMaster(const std::string& home, int port);

// The first object below `root` with this role name (empty: any) and name, waiting until one is
// there (at most `timeoutMs`).
Accessible waitFor(const Accessible& root, const std::string& role, const std::string& name,
                   int timeoutMs = 10000);

// Starts the prepared incident shown in the overview as a trainer does: "EINSATZ STARTEN", then
// "EINSATZ SCHARF SCHALTEN" in the first-unit dialog. False (with a test failure naming the
// program's log) when a button is not there.
bool launchFromOverview(const Accessible& app, const ProgramProcess& program);

// Asks the top-level X window of `pid` titled `title` to close, as a window manager's close button
// does (WM_DELETE_WINDOW).
bool requestWindowClose(GPid pid, const std::string& title);
// The process whose window is on top of the others on the test display (the topmost viewable
// top-level window that names its process), and the one whose window has the keyboard focus;
// 0 when none does.
GPid topmostWindowOwner();
GPid focusedWindowOwner();

} // namespace feldora::test
