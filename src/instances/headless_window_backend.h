// Runs instances of the application logic without any display: windows are bare instances. The
// benchmarks and the protocol tests use it with the real facility and real instances.
#pragma once

#include "instances/application_instance.h"
#include "platform/messaging/window_facility.h"

#include <map>
#include <memory>
#include <string>

namespace feldora {

class HeadlessWindowBackend : public WindowBackend, public AppShell {
public:
    explicit HeadlessWindowBackend(InstanceServices services);
    ~HeadlessWindowBackend() override;

    WindowFacility& facility() { return facility_; }

    // Starts the first window (id 0) with the given start arguments.
    ApplicationInstance& startFirstWindow(std::vector<std::string> startArguments = {});
    ApplicationInstance* instance(int id);
    // Starts window `id` from `start` at once, as a window whose master is elsewhere (a screen on
    // another computer: window 0 is attached to its link).
    ApplicationInstance& adoptWindow(int id, WindowStart start);
    const std::string& title(int id) const;
    bool isShown(int id) const;

    // WindowBackend
    void createWindow(int id, WindowStart start) override;
    void setTitle(int id, const std::string& title) override;
    void show(int id) override;
    void close(int id) override;

    // AppShell
    void setWindowIcon(const std::string& imagePath) override;
    void startApp(ApplicationInstance& instance) override;

    // Services for every window; the master's speech and URL opener go only to window 0.
    InstanceServices& services() { return services_; }

private:
    struct Window {
        std::unique_ptr<ApplicationInstance> instance;
        std::string title;
        bool shown = false;
    };
    ApplicationInstance& start(int id, WindowStart start);

    InstanceServices services_;
    WindowFacility facility_;
    std::map<int, Window> windows_;
};

} // namespace feldora
