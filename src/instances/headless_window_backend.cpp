#include "instances/headless_window_backend.h"

#include <glib.h>

#include <stdexcept>

namespace feldora {

HeadlessWindowBackend::HeadlessWindowBackend(InstanceServices services)
    : services_(std::move(services)), facility_(*this) {}

HeadlessWindowBackend::~HeadlessWindowBackend() {
    // Instances go before the facility they talk through.
    windows_.clear();
}

// Works on a copy of the services: window 0 keeps speech and the URL opener, window 3 loses both.
// The instance is stored before main() is called, so instance(id) already finds it during
// start-up.
ApplicationInstance& HeadlessWindowBackend::start(int id, WindowStart start) {
    InstanceServices s = services_;
    if (id != 0) {
        s.speech.reset();
        s.openUrl = nullptr;
    }
    Window& w = windows_[id];
    w.instance = std::make_unique<ApplicationInstance>(WindowChannel(facility_, id), std::move(s), *this);
    w.instance->main(std::move(start)).detach();
    return *w.instance;
}

ApplicationInstance& HeadlessWindowBackend::startFirstWindow(std::vector<std::string> startArguments) {
    facility_.windowOpened(0);
    return start(0, WindowStart{std::move(startArguments), nullptr, {}});
}

ApplicationInstance& HeadlessWindowBackend::adoptWindow(int id, WindowStart start) {
    facility_.windowOpened(id);
    return this->start(id, std::move(start));
}

ApplicationInstance* HeadlessWindowBackend::instance(int id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.instance.get();
}

// Throws std::out_of_range for an id without a record, whereas isShown() answers false.
const std::string& HeadlessWindowBackend::title(int id) const {
    return windows_.at(id).title;
}

bool HeadlessWindowBackend::isShown(int id) const {
    auto it = windows_.find(id);
    return it != windows_.end() && it->second.shown;
}

void HeadlessWindowBackend::createWindow(int id, WindowStart start) {
    // The record exists at once, so title(id) works while instance(id) is still null. If the
    // window is no longer open when the task runs, nothing is started.
    windows_[id];
    postToLoop([this, id, pending = std::move(start)]() mutable {
        if (facility_.isOpen(id)) {
            this->start(id, std::move(pending));
        }
    });
}

void HeadlessWindowBackend::setTitle(int id, const std::string& title) {
    windows_[id].title = title;
}

void HeadlessWindowBackend::show(int id) {
    windows_[id].shown = true;
}

void HeadlessWindowBackend::close(int id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) {
        return;
    }
    // Taken down after the current task: the caller may be running inside this instance.
    auto instance = std::shared_ptr<ApplicationInstance>(std::move(it->second.instance));
    // From here instance(id) returns null, although the posted closure still keeps the instance
    // alive.
    windows_.erase(it);
    postToLoop([instance] {});
}

// Only tests that the file is there; ApplicationInstance::setupWindowIcon() catches and logs the
// exception.
void HeadlessWindowBackend::setWindowIcon(const std::string& imagePath) {
    if (!g_file_test(imagePath.c_str(), G_FILE_TEST_IS_REGULAR)) {
        throw std::runtime_error("Datei nicht gefunden: " + imagePath);
    }
}

void HeadlessWindowBackend::startApp(ApplicationInstance&) {
    // No screens without a display.
}

} // namespace feldora
