/*
 * Runs window 1 in a backend of its own and passes its traffic both ways: its calls to window 0 go
 * out over the link, and the master's calls come back through the local facility. The constructor
 * turns the main loop until that window has started.
 */
#include "remote_monitor.h"

#include "core/protocol/messages.h"
#include "scale_fixture.h"

namespace feldora::bench {

RemoteMonitor::RemoteMonitor(WebSocketDriver& driver, int port, const std::string& code) {
    dir = makeTempDir();
    InstanceServices services;
    services.documentsDir = dir;
    services.assetDir = FELDORA_SOURCE_ASSETS;
    backend = std::make_unique<HeadlessWindowBackend>(services);
    backend->facility().attachWindowAs(
        0,
        [this](const std::string& method, SharedValue argument, int) -> Task<SharedValue> {
            if (method == msg::triggerAlarmAudio) {
                return readyTask(share(true)); // spoken on this computer; not measured here
            }
            return link->call(method, std::move(argument));
        },
        {});
    remote::ScreenLink::Events events;
    events.welcomed = [this](SharedValue argument) {
        // Window 1 exists only from the welcome on, so the wait below tests the instance for null
        // first.
        backend->adoptWindow(1, WindowStart{{}, std::move(argument), {}});
    };
    events.fromMaster = [this](const std::string& method, SharedValue argument) -> Task<SharedValue> {
        // Answered here, so window 1 never gets the master's settings.
        if (method == msg::syncSettings) {
            return readyTask(share(true));
        }
        return backend->facility().invokeMethod(0, 1, method, std::move(argument));
    };
    link = std::make_unique<remote::ScreenLink>(
        driver, remote::ScreenLink::Target{"127.0.0.1", port, "alarm_monitor", code, ""}, std::move(events));
    link->start();
    runUntil([&] { return backend->instance(1) && backend->instance(1)->isStarted(); });
    logic = std::make_unique<MonitorLogic>(*backend->instance(1)->provider(),
                                           WindowChannel(backend->facility(), 1));
}

RemoteMonitor::~RemoteMonitor() {
    // The logic disconnects from window 1's store and the link's callbacks use the backend, so
    // both go before it.
    logic.reset();
    link.reset();
    backend.reset();
    drainLoop();
    removeDir(dir);
}

} // namespace feldora::bench
