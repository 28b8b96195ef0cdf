#include "ui/feldora_app.h"

#include "core/constants/window_config.h"
#include "ui/widgets/message_page.h"

#include <gdkmm/pixbuf.h>

namespace feldora {

namespace {
constexpr const char* kUnknownType = "Fehler: Unbekannter Fenstertyp geladen.";

std::unique_ptr<Gtk::Widget> notYetAvailable(const std::string& type) {
    return std::make_unique<MessagePage>(WindowConfig::getTitleForType(type),
                                         "Dieser Bildschirm ist in dieser Version noch nicht verfügbar.");
}
} // namespace

FeldoraApp::FeldoraApp(Gtk::Window& window, AppView& view) : window_(window), view_(view) {}

FeldoraApp::~FeldoraApp() = default;

void FeldoraApp::setWindowIcon(const std::string& imagePath) {
    // Throws Glib::Error when the file cannot be read.
    window_.set_icon(Gdk::Pixbuf::create_from_file(imagePath));
}

void FeldoraApp::startApp(ApplicationInstance& instance) {
    if (instance.isSubWindow()) {
        home_ = buildSubWindowHome(instance);
    } else {
        home_ =
            std::make_unique<MessagePage>("Lagoria - Leitstellenverwaltung",
                                          "Der Startbildschirm ist in dieser Version noch nicht verfügbar.");
    }
    view_.setContent(*home_);
}

std::unique_ptr<Gtk::Widget> FeldoraApp::buildSubWindowHome(ApplicationInstance& instance) {
    const Value& args = instance.windowArguments();
    auto it = args.find("type");
    if (it == args.end() || !it->is_string()) {
        return std::make_unique<MessagePage>("", kUnknownType);
    }
    const std::string type = it->get<std::string>();
    for (std::string_view known :
         {WindowType::dashboard, WindowType::incidentWorkspace, WindowType::alarmMonitor,
          WindowType::incidentOverview, WindowType::settings, WindowType::tacticMonitor}) {
        if (type == known) {
            return notYetAvailable(type);
        }
    }
    return std::make_unique<MessagePage>("", kUnknownType);
}

} // namespace feldora
