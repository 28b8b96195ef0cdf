// Alarm monitors without a display for the benchmarks: the program's own alarm watch on a
// window's store, and an alarm monitor on "another computer" (a backend of its own whose window 0
// is a link to the master over loopback, as the program's --connect makes it).
#pragma once

#include "core/remote/screen_link.h"
#include "core/rules/alarm_check.h"
#include "core/store/incident_commands.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"

#include <memory>
#include <string>

namespace feldora::bench {

// What an alarm monitor window does with its store: the program's own alarm watch on every change.
struct MonitorLogic {
    IncidentProvider& store;
    AlarmWatch watch;
    sigc::connection connection;
    MonitorLogic(IncidentProvider& s, WindowChannel c)
        : store(s), watch(c, AlarmCheck::Timers{[](const std::string&, std::function<void()>) {},
                                                [](const std::string&) {
                                                }}) {
        run();
        connection = store.signalChanged().connect([this] { run(); });
    }
    ~MonitorLogic() { connection.disconnect(); }
    void run() { watch.update(store.incidents(), unitsByCallsign(store.units())); }
    bool shows(const std::string& id) const {
        for (const Incident& i : watch.check().displayedAlarms(store.incidents())) {
            if (i.id() == id) {
                return true;
            }
        }
        return false;
    }
};

struct RemoteMonitor {
    // Connects with `code` to the master at 127.0.0.1:`port` and waits until the window runs.
    RemoteMonitor(WebSocketDriver& driver, int port, const std::string& code);
    ~RemoteMonitor();
    RemoteMonitor(const RemoteMonitor&) = delete;
    RemoteMonitor& operator=(const RemoteMonitor&) = delete;

    bool shows(const std::string& incidentId) const { return logic && logic->shows(incidentId); }

    std::string dir;
    std::unique_ptr<HeadlessWindowBackend> backend;
    std::unique_ptr<remote::ScreenLink> link;
    std::unique_ptr<MonitorLogic> logic;
};

} // namespace feldora::bench
